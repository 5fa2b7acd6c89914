#pragma once
// The message types scripts load as serialized FileDescriptorSets: the descriptors are
// built by libprotobuf's DescriptorPool (which checks names, imports and types), and each
// message type is compiled once, on first use, into the flat field table the codecs walk.
// Every name the codecs hand to Lua (field names, enum value names) has a number here, so
// the Lua side can keep the strings in one array and push them without hashing.
#include <google/protobuf/descriptor.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace protocol {

namespace gpb = google::protobuf;

struct PbEnum {
    const gpb::EnumDescriptor* d = nullptr;
    std::unordered_map<int, int> nameIdByNumber;
    std::unordered_map<std::string, int> numberByName;
    int defaultNumber = 0;
};

struct PbMessage;

struct PbField {
    const gpb::FieldDescriptor* d = nullptr;
    std::uint32_t number = 0;
    gpb::FieldDescriptor::Type type{};
    std::uint32_t wireType = 0;  // of one element
    bool repeated = false;
    bool packed = false;  // written packed
    bool map = false;
    bool presence = true;  // false for proto3 scalars, whose default value is not written
    bool plain = false;    // a single scalar outside any oneof: its value is simply set on decode
    int nameId = 0;
    const PbMessage* message = nullptr;  // message, group and map entry types
    const PbEnum* enumType = nullptr;
    const gpb::OneofDescriptor* oneof = nullptr;  // the oneof it is a member of (not a proto3 optional's)
};

struct PbMessage {
    const gpb::Descriptor* d = nullptr;
    std::vector<PbField> fields;     // by field number
    std::vector<int> indexByNumber;  // field index + 1 by number, when the numbers are small
    bool proto3 = false;
    bool mapEntry = false;

    const PbField* FindByNumber(std::uint32_t number) const
    {
        if (number < indexByNumber.size()) {
            int i = indexByNumber[number];
            return i ? &fields[static_cast<std::size_t>(i - 1)] : nullptr;
        }
        if (!indexByNumber.empty()) return nullptr;  // the table reaches the highest number
        return FindBySearch(number);
    }
    const PbField* FindByName(std::string_view name) const;

private:
    const PbField* FindBySearch(std::uint32_t number) const;
};

// The outcome of a load: false with the byte offset of the fault in the set and why.
struct PbLoadResult {
    bool ok = true;
    std::size_t offset = 0;
    std::string error;
};

class PbSchema {
public:
    PbSchema();
    ~PbSchema();

    // Adds the files of a serialized FileDescriptorSet; files already loaded under the
    // same name are kept as they are. Imports may come in any order, or from an earlier load.
    PbLoadResult Load(std::string_view set);

    // A message or enum type by full name, with or without the leading dot; nullptr when
    // there is none (or it was cleared).
    const PbMessage* Message(std::string_view name);
    const PbEnum* Enum(std::string_view name);
    const PbMessage* Compile(const gpb::Descriptor* d);
    const PbEnum* CompileEnum(const gpb::EnumDescriptor* d);
    // Forgets one type: it is no longer found by name.
    void Clear(std::string_view name);

    const gpb::DescriptorPool& pool() const { return *pool_; }
    // Every loaded file, in load order.
    const std::vector<const gpb::FileDescriptor*>& files() const { return files_; }
    bool Cleared(const std::string& fullName) const { return cleared_.count(fullName) != 0; }

    // The strings behind the ids, in id order.
    const std::vector<std::string>& strings() const { return strings_; }
    int Intern(const std::string& s);

private:
    std::unique_ptr<gpb::DescriptorPool> pool_;
    std::vector<const gpb::FileDescriptor*> files_;
    std::unordered_map<const gpb::Descriptor*, std::unique_ptr<PbMessage>> messages_;
    std::unordered_map<const gpb::EnumDescriptor*, std::unique_ptr<PbEnum>> enums_;
    std::set<std::string> cleared_;
    std::vector<std::string> strings_;
    std::unordered_map<std::string, int> stringIds_;
};

// The type names scripts write: ".pkg.Msg" or "pkg.Msg" name the same type.
inline std::string_view StripDot(std::string_view name)
{
    if (!name.empty() && name.front() == '.') name.remove_prefix(1);
    return name;
}

}  // namespace protocol
