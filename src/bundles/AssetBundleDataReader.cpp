/*
 * Reads the bundle dependency file, in its text or binary form, into records that can be looked up
 * by full name, short name or asset path. DetectDependencyFileForm inspects the first bytes and
 * rewinds, MakeDependencyFileReader picks the reader for that form, and Read parses the stream,
 * passing each finished record to Store. Analyze comes after Read: it turns the dependency names
 * into pointers to records, so dependList is empty until then. Malformed content throws, whereas
 * an unknown header just leaves the reader without records.
 */
#include "bundles/AssetBundleDataReader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

#include "bundles/HashUtil.h"
#include "engine/core/Errors.h"
#include "engine/core/Text.h"

namespace Tarvo::ABSystem {

namespace {

using engine::FormatException;

constexpr std::uint64_t kLongestName = 255;

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A decimal integer with an optional sign and white space around it.
std::int32_t ParseInt(const std::string& line, const char* what)
{
    std::size_t a = 0, b = line.size();
    while (a < b && IsSpace(line[a])) ++a;
    while (b > a && IsSpace(line[b - 1])) --b;
    std::size_t i = a;
    bool negative = false;
    if (i < b && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
    // Catches an empty or blank line as well as a sign with no digits after it.
    if (i == b) throw FormatException(std::string("dep.all: the ") + what + " '" + line + "' is not a number");
    long long v = 0;
    for (; i < b; ++i) {
        if (line[i] < '0' || line[i] > '9')
            throw FormatException(std::string("dep.all: the ") + what + " '" + line + "' is not a number");
        v = v * 10 + (line[i] - '0');
        // Lets 2147483648 through because "-2147483648" is valid; the check after the sign is
        // applied refuses the positive one. Stopping here also keeps v from overflowing on a long
        // run of digits.
        if (v > static_cast<long long>(INT32_MAX) + 1)
            throw engine::OverflowException("Value was either too large or too small for an Int32.");
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN)
        throw engine::OverflowException("Value was either too large or too small for an Int32.");
    return static_cast<std::int32_t>(v);
}

// Lines of UTF-8 text split at LF, CR or CR LF.
class LineReader {
public:
    explicit LineReader(std::istream& in) : in_(in) {}
    int Peek() { return in_.peek(); }
    int Get() { return in_.get(); }
    // False only when nothing is left to read. An empty line gives true with empty text, and a
    // last line without a line end still counts, so "a\r\nb" gives "a" and then "b".
    bool ReadLine(std::string& line)
    {
        line.clear();
        int c = in_.get();
        if (c == std::char_traits<char>::eof()) return false;
        while (c != std::char_traits<char>::eof()) {
            if (c == '\n') return true;
            if (c == '\r') {
                if (in_.peek() == '\n') in_.get();
                return true;
            }
            line.push_back(static_cast<char>(c));
            c = in_.get();
        }
        return true;
    }
    // Skips one UTF-8 character.
    void SkipChar()
    {
        int c = in_.get();
        if (c == std::char_traits<char>::eof()) return;
        // The lead byte tells how many continuation bytes follow: 0xE2 announces two. The loop
        // stops early at a byte that is not a continuation, and at the end of the stream, where
        // peek's -1 masks to 0xC0.
        int more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
        for (; more > 0 && (in_.peek() & 0xC0) == 0x80; --more) in_.get();
    }

private:
    std::istream& in_;
};

// For lines a record cannot do without: the end of the file throws, but an empty line is accepted
// as a value.
std::string NeedLine(LineReader& r, const char* what)
{
    std::string line;
    if (!r.ReadLine(line)) throw FormatException(std::string("dep.all: the file ends before the ") + what);
    return line;
}

// Binary reading with the checks the class library's binary reader makes.
class BinReader {
public:
    // Needs a seekable stream: the end is measured once and the position put back. From then on
    // pos_ is counted here, so the stream must not be read past this object.
    explicit BinReader(std::istream& in) : in_(in)
    {
        std::streampos here = in.tellg();
        in.seekg(0, std::ios::end);
        length_ = static_cast<std::uint64_t>(in.tellg());
        in.seekg(here);
        pos_ = static_cast<std::uint64_t>(here);
    }
    std::uint64_t position() const { return pos_; }
    std::uint64_t length() const { return length_; }
    std::uint64_t remaining() const { return length_ - pos_; }
    void Bytes(char* out, std::size_t n)
    {
        // Refuses before reading, so a short stream neither moves the position nor fills part of
        // the buffer.
        if (n > remaining()) throw FormatException("dep.all: Unable to read beyond the end of the stream.");
        in_.read(out, static_cast<std::streamsize>(n));
        if (static_cast<std::size_t>(in_.gcount()) != n)
            throw FormatException("dep.all: Unable to read beyond the end of the stream.");
        pos_ += n;
    }
    std::int32_t Int32()
    {
        unsigned char b[4];
        Bytes(reinterpret_cast<char*>(b), 4);
        // Lowest byte first, whatever the machine's own order: 2C 01 00 00 gives 300.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                                         (static_cast<std::uint32_t>(b[2]) << 16) |
                                         (static_cast<std::uint32_t>(b[3]) << 24));
    }
    // The length comes first, seven bits per byte with the lowest group leading, and a set high
    // bit means that another byte follows. AC 02 gives 44 + (2 << 7) = 300. Five bytes are the
    // most a length may take.
    std::string String()
    {
        std::uint32_t length = 0;
        for (int shift = 0;; shift += 7) {
            if (shift == 35)
                throw FormatException("dep.all: Too many bytes in what should have been a 7-bit encoded integer.");
            unsigned char b;
            Bytes(reinterpret_cast<char*>(&b), 1);
            length |= static_cast<std::uint32_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) break;
        }
        if (length > static_cast<std::uint32_t>(INT32_MAX))
            throw FormatException("dep.all: a string of negative length " + std::to_string(static_cast<int>(length)));
        // Checked against what is left before anything is sized for it.
        if (length > remaining()) throw FormatException("dep.all: Unable to read beyond the end of the stream.");
        std::string s(length, '\0');
        if (length) Bytes(s.data(), length);
        return s;
    }

private:
    std::istream& in_;
    std::uint64_t length_ = 0;
    std::uint64_t pos_ = 0;
};

}  // namespace

std::string ExportTypeName(std::int32_t value)
{
    switch (value) {
        case 1:
            return "Asset";
        case 2:
            return "Root";
        case 3:
            return "RootAsset";
        case 4:
            return "Standalone";
    }
    return std::to_string(value);
}

const std::string& AssetBundleData::lookupName() const
{
    // Comparing the source text as well as the flag refreshes the name after debugName has been
    // reassigned. The const method writes its cache, so concurrent calls on one record need a
    // lock.
    if (!lookupValid_ || lookupSource_ != debugName) {
        lookupSource_ = debugName;
        lookupName_ = HashUtil::ConvertToABName(engine::ToLowerInvariant(debugName));
        lookupValid_ = true;
    }
    return lookupName_;
}

AssetBundleDataReader::~AssetBundleDataReader()
{
    // After Analyze, records that depend on each other hold shared pointers in a circle and would
    // never be freed; emptying the lists breaks it.
    for (auto& [name, record] : infoMap) record->dependList.clear();
}

void AssetBundleDataReader::Store(AssetBundleDataPtr record)
{
    // The two maps treat repeats differently: a short name keeps the first full name it was given,
    // while a full name takes the latest record. order_ lists each full name once, at its first
    // position.
    shortName2FullName.emplace(record->shortName, record->fullName);
    auto [it, added] = infoMap.try_emplace(record->fullName, record);
    if (added)
        order_.push_back(record->fullName);
    else
        it->second = std::move(record);  // a later record replaces the earlier in its place
}

void AssetBundleDataReader::Read(std::istream& stream)
{
    LineReader r(stream);
    // A byte-order mark is not part of the text.
    if (stream.peek() == 0xEF) {
        char bom[3];
        stream.read(bom, 3);
        if (!(stream.gcount() == 3 && static_cast<unsigned char>(bom[1]) == 0xBB &&
              static_cast<unsigned char>(bom[2]) == 0xBF)) {
            // Not a whole mark, so the bytes taken are given back. A short read leaves failure
            // flags that would make the seek fail, hence the clear first.
            stream.clear();
            stream.seekg(-stream.gcount(), std::ios::cur);
        }
    }
    char header[4];
    stream.read(header, 4);
    if (stream.gcount() != 4 || std::memcmp(header, "ABDT", 4) != 0) return;
    // The header line's end. Taking exactly two characters, as the format was first read,
    // would swallow the first character of the first record after a one-character line
    // end; any line end is taken whole instead.
    int c = r.Peek();
    if (c == '\r') {
        r.Get();
        if (r.Peek() == '\n') r.Get();
    } else if (c == '\n') {
        r.Get();
    } else {
        // With no line end after the header, two characters are skipped in its place, counted as
        // UTF-8 characters and not as bytes.
        r.SkipChar();
        r.SkipChar();
    }
    std::string line;
    // An empty debug name ends the list just as the end of the file does. A record is six lines,
    // from debug name to dependency count, then one line per dependency and a separator.
    while (r.ReadLine(line) && !line.empty()) {
        auto d = std::make_shared<AssetBundleData>();
        d->debugName = line;
        d->fullName = NeedLine(r, "full name");
        d->shortName = NeedLine(r, "short name");
        d->hash = NeedLine(r, "hash");
        d->compositeType = static_cast<AssetBundleExportType>(ParseInt(NeedLine(r, "type"), "type"));
        std::int32_t n = ParseInt(NeedLine(r, "dependency count"), "dependency count");
        if (n < 0) throw engine::OverflowException("Arithmetic operation resulted in an overflow.");
        for (std::int32_t i = 0; i < n; ++i) d->dependencies.push_back(NeedLine(r, "dependency"));
        std::string separator;
        // The separator's content is ignored, and the last record may lack it.
        r.ReadLine(separator);
        Store(std::move(d));
    }
}

void AssetBundleDataBinaryReader::Read(std::istream& stream)
{
    BinReader r(stream);
    // A stream too short for a header, or with another one, leaves the reader empty without an
    // error. One to three bytes after a valid header do throw, when the count is read.
    if (r.remaining() < 4) return;
    char header[4];
    r.Bytes(header, 4);
    if (std::memcmp(header, "ABDB", 4) != 0) return;
    if (r.remaining() == 0) return;  // a header alone describes no bundle
    std::int32_t count = r.Int32();
    if (count < 0) throw engine::OverflowException("Arithmetic operation resulted in an overflow.");
    // Each entry takes at least its length byte: a count the rest of the stream cannot
    // hold is refused before the table is sized.
    if (static_cast<std::uint64_t>(count) > r.remaining())
        throw FormatException("dep.all: the string table of " + std::to_string(count) +
                              " entries is longer than the file");
    std::vector<std::string> table;
    for (std::int32_t i = 0; i < count; ++i) table.push_back(r.String());
    // Records name table entries by four-byte index, so a few bytes can name a long text
    // many times. What an index means is a bundle's full name, the name of the bundle's
    // file on the device, of at most kLongestName bytes (the file systems' limit on a name):
    // the records cannot mean more text than that for each four bytes they hold. A file
    // that names more is an amplification, not a description, and is refused before the
    // copies are made.
    const std::uint64_t budget = r.remaining() / 4 * kLongestName;
    std::uint64_t copied = 0;
    auto at = [&](std::int32_t index) -> const std::string& {
        if (index < 0 || index >= count)
            throw FormatException("dep.all: the string-table index " + std::to_string(index) + " is out of range");
        const std::string& s = table[static_cast<std::size_t>(index)];
        // Counts each use, not each distinct entry, since every use makes another copy. Strings
        // written inside the records are not counted: they take up their own bytes in the file.
        copied += s.size();
        if (copied > budget) throw FormatException("dep.all: the records name more text than the file could mean");
        return s;
    };
    // Records run to the exact end of the stream with no count or end mark, so leftover bytes are
    // read as another record and throw if it is incomplete.
    while (r.position() < r.length()) {
        auto d = std::make_shared<AssetBundleData>();
        d->debugName = r.String();
        d->fullName = at(r.Int32());
        d->shortName = r.String();
        d->hash = r.String();
        d->compositeType = static_cast<AssetBundleExportType>(r.Int32());
        std::int32_t n = r.Int32();
        if (n < 0) throw engine::OverflowException("Arithmetic operation resulted in an overflow.");
        // Each dependency takes a four-byte index, so this bounds the reserve below by what the
        // stream can still hold.
        if (static_cast<std::uint64_t>(n) > r.remaining() / 4)
            throw FormatException("dep.all: Unable to read beyond the end of the stream.");
        d->dependencies.reserve(static_cast<std::size_t>(n));
        for (std::int32_t i = 0; i < n; ++i) d->dependencies.push_back(at(r.Int32()));
        Store(std::move(d));
    }
}

AssetBundleDataPtr AssetBundleDataReader::GetAssetBundleInfo(const std::string& fullName) const
{
    auto it = infoMap.find(fullName);
    return it == infoMap.end() ? nullptr : it->second;
}

const std::string* AssetBundleDataReader::GetFullName(const std::string& shortName) const
{
    auto it = shortName2FullName.find(shortName);
    return it == shortName2FullName.end() ? nullptr : &it->second;
}

AssetBundleDataPtr AssetBundleDataReader::GetAssetBundleInfoByShortName(const std::string& name) const
{
    // Only the part after the last slash is looked up: "ui/icons/a.ab" searches for "a.ab".
    auto slash = name.rfind('/');
    std::string shortName = slash == std::string::npos ? name : name.substr(slash + 1);
    const std::string* full = GetFullName(shortName);
    return full ? GetAssetBundleInfo(*full) : nullptr;
}

AssetBundleDataPtr AssetBundleDataReader::GetAssetBundleDataByAssetPath(const std::string& abName) const
{
    // A linear search in file order, so the first of several equal names wins. abName must already
    // be in the form lookupName gives, as it is compared unchanged.
    for (auto& full : order_) {
        auto& d = infoMap.at(full);
        if (d->lookupName() == abName) return d;
    }
    return nullptr;
}

void AssetBundleDataReader::Analyze()
{
    for (auto& full : order_) Analyze(infoMap.at(full));
}

void AssetBundleDataReader::Analyze(const AssetBundleDataPtr& record)
{
    if (!record || record->isAnalyzed) return;
    // Set before the recursion, not after: with A needing B and B needing A, the second visit to A
    // returns at once instead of recursing for ever.
    record->isAnalyzed = true;
    record->dependList.assign(record->dependencies.size(), nullptr);
    for (std::size_t i = 0; i < record->dependencies.size(); ++i) {
        // Slot i always belongs to dependencies[i]. A name with no record leaves a null pointer
        // there, which users of dependList must expect.
        record->dependList[i] = GetAssetBundleInfo(record->dependencies[i]);
        Analyze(record->dependList[i]);
    }
}

// Leaves the stream cleared and at its start, whatever the answer, so that a reader can begin from
// the first byte. A file of four bytes or fewer counts as None.
DependencyFileForm DetectDependencyFileForm(std::istream& stream)
{
    stream.clear();
    stream.seekg(0, std::ios::end);
    const auto length = static_cast<std::int64_t>(stream.tellg());
    stream.seekg(0);
    if (!stream || length <= 4) {
        stream.clear();
        stream.seekg(0);
        return DependencyFileForm::None;
    }
    // Seven bytes: room for a three-byte mark and the four-letter header.
    char head[7] = {};
    stream.read(head, sizeof head);
    const auto got = static_cast<std::size_t>(stream.gcount());
    stream.clear();
    stream.seekg(0);
    // Characters as a UTF-8 reader gives them: a byte-order mark is not one.
    const std::size_t at = got >= 3 && std::memcmp(head, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    if (got < at + 3 || std::memcmp(head + at, "ABD", 3) != 0) return DependencyFileForm::None;
    if (got >= at + 4 && head[at + 3] == 'T') return DependencyFileForm::Text;
    // Binary is recognised only without a mark in front, because the binary reader compares the
    // very first four bytes.
    if (at == 0 && head[3] == 'B') return DependencyFileForm::Binary;
    return DependencyFileForm::Unrecognised;
}

std::unique_ptr<AssetBundleDataReader> MakeDependencyFileReader(DependencyFileForm form)
{
    switch (form) {
        case DependencyFileForm::None:
            return nullptr;
        case DependencyFileForm::Text:
            return std::make_unique<AssetBundleDataReader>();
        case DependencyFileForm::Binary:
        // The binary reader's own header check then turns the file down, so the caller gets a
        // reader without records, not the null pointer that None gives.
        case DependencyFileForm::Unrecognised:
            return std::make_unique<AssetBundleDataBinaryReader>();
    }
    return nullptr;
}

}  // namespace Tarvo::ABSystem
