#pragma once
// The schema of the sproto protocol format and its struct reader. A binary schema (what
// sprotoparser writes) is itself a sproto message of this meta-type:
//   .type { .field { name 0 : string  buildin 1 : integer  type 2 : integer  tag 3 : integer
//                    array 4 : boolean  key 5 : integer }
//           name 0 : string  fields 1 : *field }
//   .protocol { name 0 : string  tag 1 : integer  request 2 : integer  response 3 : integer
//               confirm 4 : boolean }
//   .group { type 0 : *type  protocol 1 : *protocol }
// buildin: 0 integer, 1 boolean, 2 string, 3 double; without it, type is the index of a
// struct type. With buildin integer, type is the fixed-point scale (100 for integer(2)); with
// buildin string, type 1 means binary. key is the tag of the main key of a map-like array.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

struct SprotoError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One struct on the wire: a 16-bit field-word count, the field words, then the data part
// (each value a 32-bit size and its bytes). Sizes are checked against what is left.
struct SprotoStruct {
    struct Field {
        int tag;
        bool inWord;          // the value is in the field word
        std::uint32_t value;  // when inWord
        std::string_view data;
    };
    std::vector<Field> fields;
    std::size_t used = 0;  // header, words and data part

    static SprotoStruct Read(std::string_view bytes);
    const Field* Find(int tag) const;
};

enum class SpType { Integer, Boolean, String, Double, Struct };

struct SprotoType;

struct SprotoField {
    std::string name;
    int tag = 0;
    SpType type = SpType::Integer;
    bool array = false;
    bool binary = false;
    std::int64_t decimal = 0;  // the fixed-point scale, 0 for a plain integer
    int key = -1;              // the main key's tag of a map-like array
    int structIndex = -1;
    const SprotoType* st = nullptr;
    int keyIndex = -1;  // the main key's field index in st
};

struct SprotoType {
    std::string name;
    std::vector<SprotoField> fields;  // ascending tags
    const SprotoField* FindByTag(int tag) const;
};

struct SprotoProtocol {
    std::string name;
    int tag = 0;
    const SprotoType* request = nullptr;
    const SprotoType* response = nullptr;
    bool confirm = false;  // "response nil": answered, with no content
};

class SprotoSchema {
public:
    // Throws SprotoError for a binary schema that does not read as one.
    static std::shared_ptr<const SprotoSchema> Parse(std::string_view bin);

    const SprotoType* Type(std::string_view name) const;
    const SprotoProtocol* Protocol(std::string_view name) const;
    const SprotoProtocol* Protocol(int tag) const;
    const std::vector<SprotoType>& types() const { return types_; }
    const std::vector<SprotoProtocol>& protocols() const { return protocols_; }

private:
    std::vector<SprotoType> types_;
    std::vector<SprotoProtocol> protocols_;
};

// The format's zero packing: 8-byte groups as a bit mask of their non-zero bytes and those
// bytes; runs of dense groups are copied after 0xFF and a group count.
std::string SprotoPack(std::string_view in);
// Throws SprotoError for packed bytes that end in the middle of a group.
std::string SprotoUnpack(std::string_view in);

}  // namespace protocol
