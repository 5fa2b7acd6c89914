#pragma once
// Readers of the dependency file "dep.all": the base reader takes the text form ("ABDT"),
// the binary reader the binary form ("ABDB"). Both fill the same two indexes, full name
// -> description (in the order full names first appeared) and short name -> full name
// (the first record with a short name wins).
//
// A wrong header leaves the reader empty. A malformed record (a number line that is not
// a decimal integer, a string-table index out of range, a stream that ends inside a
// record) throws engine::FormatException; the records read before it stay.
#include <istream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bundles/AssetBundleData.h"

namespace Tarvo::ABSystem {

class AssetBundleDataReader {
public:
    // Breaks the links Analyze made: a dependency file with a cycle would otherwise keep
    // its records alive for ever.
    virtual ~AssetBundleDataReader();

    // Reads the whole stream from its current position.
    virtual void Read(std::istream& stream);

    AssetBundleDataPtr GetAssetBundleInfo(const std::string& fullName) const;
    // Null when no record has the short name.
    const std::string* GetFullName(const std::string& shortName) const;
    // The part after the last "/" as a short name.
    AssetBundleDataPtr GetAssetBundleInfoByShortName(const std::string& name) const;
    // The first record (in iteration order) whose lower-cased debug name converts to
    // abName, an already converted lookup name.
    AssetBundleDataPtr GetAssetBundleDataByAssetPath(const std::string& abName) const;

    void Analyze();
    void Analyze(const AssetBundleDataPtr& record);

    // Full names in iteration order, and the count of records.
    const std::vector<std::string>& fullNames() const { return order_; }
    std::size_t size() const { return order_.size(); }

    std::unordered_map<std::string, AssetBundleDataPtr> infoMap;
    std::unordered_map<std::string, std::string> shortName2FullName;

protected:
    void Store(AssetBundleDataPtr record);

private:
    std::vector<std::string> order_;
};

class AssetBundleDataBinaryReader : public AssetBundleDataReader {
public:
    void Read(std::istream& stream) override;
};

// The form of a dependency file, told from its first bytes the way the bundle manager tells
// it: a file of more than 4 bytes whose first characters (past a UTF-8 byte-order mark) are
// "ABD" is one; "ABDT" is the text form, and any other fourth character takes the binary
// reader, which reads only "ABDB" at the very start.
enum class DependencyFileForm {
    None,          // not a dependency file: 4 bytes or fewer, or no "ABD"
    Text,          // "ABDT"
    Binary,        // "ABDB", without a byte-order mark
    Unrecognised,  // any other "ABD": the binary reader reads nothing of it
};

// Looks at the whole stream's length and its first bytes; leaves the stream at its start
// with its state cleared.
DependencyFileForm DetectDependencyFileForm(std::istream& stream);
// The reader the bundle manager takes for a form (the binary one for Unrecognised); null for None.
std::unique_ptr<AssetBundleDataReader> MakeDependencyFileReader(DependencyFileForm form);

}  // namespace Tarvo::ABSystem
