/*
 * Loads serialized descriptor sets and compiles their types into flat field tables. Load parses
 * the set and builds each file in the descriptor pool; nothing is compiled then. Message and Enum
 * look a type up by name and compile it on first use, caching the result by descriptor, so later
 * calls return the same pointer. Field and enum value names are interned to ids as types compile.
 * Clearing a name hides it from these lookups while the pool and the compiled tables keep the
 * type.
 */
#include "protocol/PbSchema.h"

#include <google/protobuf/descriptor.pb.h>

#include <algorithm>

#include "protocol/Wire.h"

namespace protocol {

namespace {

// Looks at the type alone, so a packed field gets the wire type of one element, not the
// length-delimited one of its block. Integers, booleans and enums fall through to varint.
std::uint32_t WireTypeOf(gpb::FieldDescriptor::Type t)
{
    using F = gpb::FieldDescriptor;
    switch (t) {
        case F::TYPE_DOUBLE:
        case F::TYPE_FIXED64:
        case F::TYPE_SFIXED64:
            return kFixed64;
        case F::TYPE_FLOAT:
        case F::TYPE_FIXED32:
        case F::TYPE_SFIXED32:
            return kFixed32;
        case F::TYPE_STRING:
        case F::TYPE_BYTES:
        case F::TYPE_MESSAGE:
            return kLengthDelimited;
        case F::TYPE_GROUP:
            return kStartGroup;
        default:
            return kVarint;
    }
}

// Keeps the first error the pool reports and drops the rest.
struct Collector : gpb::DescriptorPool::ErrorCollector {
    std::string text;
    void AddError(const std::string& filename, const std::string& element, const gpb::Message*, ErrorLocation,
                  const std::string& message) override
    {
        if (text.empty()) text = filename + ": " + (element.empty() ? "" : element + ": ") + message;
    }
};

// Where a message's wire form goes wrong, following the message-typed fields of its type;
// nothing when the walk finds no fault.
std::optional<std::size_t> WireFault(std::string_view data, std::size_t base, const gpb::Descriptor* d, int depth)
{
    WireReader r(data, base);
    try {
        while (!r.done()) {
            std::uint32_t number = 0;
            std::uint32_t type = r.Tag(number);
            const gpb::FieldDescriptor* f = d ? d->FindFieldByNumber(static_cast<int>(number)) : nullptr;
            // Past 100 levels a nested message is skipped as plain bytes, which bounds the
            // recursion.
            if (type == kLengthDelimited && f && f->type() == gpb::FieldDescriptor::TYPE_MESSAGE && depth < 100) {
                std::size_t at = r.offset();
                std::string_view inner = r.Bytes();
                // Start of the payload, past its length prefix: with the prefix at 10 and a 5-byte
                // payload, the reader ends at 16, so 10 + (16 - 10 - 5) = 11.
                std::size_t innerBase = at + (r.offset() - at - inner.size());
                if (auto fault = WireFault(inner, innerBase, f->message_type(), depth + 1)) return fault;
            } else {
                r.Skip(type, number);
            }
        }
    } catch (const WireError& e) {
        return e.offset();
    }
    // The framing can be sound although the parse failed; the caller then reports where the file's
    // entry starts.
    return std::nullopt;
}

}  // namespace

// Needs the fields sorted by number, as Compile leaves them. With fields 1, 5 and 9, a search for
// 6 stops at 9, hence the equality check.
const PbField* PbMessage::FindBySearch(std::uint32_t number) const
{
    auto it = std::lower_bound(fields.begin(), fields.end(), number,
                               [](const PbField& f, std::uint32_t n) { return f.number < n; });
    return it != fields.end() && it->number == number ? &*it : nullptr;
}

const PbField* PbMessage::FindByName(std::string_view name) const
{
    for (auto& f : fields)
        if (f.d->name() == name) return &f;
    return nullptr;
}

PbSchema::PbSchema() : pool_(std::make_unique<gpb::DescriptorPool>()) {}
PbSchema::~PbSchema() = default;

// Ids start at 1, like Lua array indexes, so id n is strings_[n - 1]. A known string gets its old
// id back, and new ones are only appended, so ids already handed out keep their meaning.
int PbSchema::Intern(const std::string& s)
{
    auto [it, fresh] = stringIds_.emplace(s, static_cast<int>(strings_.size()) + 1);
    if (fresh) strings_.push_back(s);
    return it->second;
}

// The whole set is parsed before the first file is built, so malformed bytes leave the pool as it
// was. A failure while building keeps the files built before it.
PbLoadResult PbSchema::Load(std::string_view set)
{
    struct Entry {
        gpb::FileDescriptorProto proto;
        std::size_t offset;
    };
    std::vector<Entry> pending;
    WireReader r(set);
    try {
        while (!r.done()) {
            std::size_t at = r.offset();
            std::uint32_t number = 0;
            std::uint32_t type = r.Tag(number);
            // Field 1 of a FileDescriptorSet holds its files; anything else is skipped.
            if (number != 1 || type != kLengthDelimited) {
                r.Skip(type, number);
                continue;
            }
            std::size_t before = r.offset();
            std::string_view bytes = r.Bytes();
            std::size_t body = before + (r.offset() - before - bytes.size());
            Entry e{{}, at};
            if (!e.proto.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
                auto fault = WireFault(bytes, body, gpb::FileDescriptorProto::descriptor(), 0);
                return {false, fault.value_or(at), "a file of the set does not parse"};
            }
            // A file whose name the pool already has is passed over, so the earlier definition
            // stands.
            if (pool_->FindFileByName(e.proto.name())) continue;
            pending.push_back(std::move(e));
        }
    } catch (const WireError& e) {
        return {false, e.offset(), std::string("not a descriptor set: ") + e.what()};
    }

    // Each file once its imports are there, whatever the order of the set.
    while (!pending.empty()) {
        // Each pass builds the files whose imports are all in the pool. If A imports B and comes
        // first, the first pass leaves A and builds B, and the second builds A.
        bool progress = false;
        for (auto it = pending.begin(); it != pending.end();) {
            bool ready = true;
            for (auto& dep : it->proto.dependency()) {
                if (pool_->FindFileByName(dep)) continue;
                bool inSet =
                    std::any_of(pending.begin(), pending.end(), [&](const Entry& e) { return e.proto.name() == dep; });
                // An import neither built nor pending can never be met. That includes the
                // google/protobuf files, as this pool starts empty.
                if (!inSet) return {false, it->offset, it->proto.name() + ": import \"" + dep + "\" was not loaded"};
                ready = false;
            }
            if (!ready) {
                ++it;
                continue;
            }
            Collector errors;
            const gpb::FileDescriptor* file = pool_->BuildFileCollectingErrors(it->proto, &errors);
            if (!file)
                return {false, it->offset, errors.text.empty() ? it->proto.name() + ": invalid file" : errors.text};
            files_.push_back(file);
            for (int i = 0; i < file->message_type_count(); ++i) cleared_.erase(file->message_type(i)->full_name());
            it = pending.erase(it);
            progress = true;
        }
        // Every file left waits for another pending one, or for itself if it imports itself, so a
        // further pass would change nothing.
        if (!progress)
            return {false, pending.front().offset, pending.front().proto.name() + ": its imports form a cycle"};
    }
    return {};
}

const PbMessage* PbSchema::Message(std::string_view name)
{
    std::string full(StripDot(name));
    // Checked by name here only: a field of a cleared type still compiles, since Compile goes by
    // descriptor.
    if (cleared_.count(full)) return nullptr;
    const gpb::Descriptor* d = pool_->FindMessageTypeByName(full);
    return d ? Compile(d) : nullptr;
}

const PbEnum* PbSchema::Enum(std::string_view name)
{
    std::string full(StripDot(name));
    if (cleared_.count(full)) return nullptr;
    const gpb::EnumDescriptor* d = pool_->FindEnumTypeByName(full);
    return d ? CompileEnum(d) : nullptr;
}

void PbSchema::Clear(std::string_view name) { cleared_.emplace(StripDot(name)); }

const PbEnum* PbSchema::CompileEnum(const gpb::EnumDescriptor* d)
{
    auto& slot = enums_[d];
    if (slot) return slot.get();
    slot = std::make_unique<PbEnum>();
    slot->d = d;
    for (int i = 0; i < d->value_count(); ++i) {
        const auto* v = d->value(i);
        slot->nameIdByNumber.emplace(v->number(), Intern(v->name()));  // the first name of an aliased number
        slot->numberByName.emplace(v->name(), v->number());
    }
    // The default is the first value declared, which in proto2 need not be zero.
    if (d->value_count() > 0) slot->defaultNumber = d->value(0)->number();
    return slot.get();
}

const PbMessage* PbSchema::Compile(const gpb::Descriptor* d)
{
    auto& slot = messages_[d];
    if (slot) return slot.get();
    slot = std::make_unique<PbMessage>();
    PbMessage* m = slot.get();  // kept before the fields, so recursive types find it
    m->d = d;
    m->proto3 = d->file()->syntax() == gpb::FileDescriptor::SYNTAX_PROTO3;
    m->mapEntry = d->options().map_entry();
    std::vector<PbField> fields;
    for (int i = 0; i < d->field_count(); ++i) {
        const gpb::FieldDescriptor* fd = d->field(i);
        PbField f;
        f.d = fd;
        f.number = static_cast<std::uint32_t>(fd->number());
        f.type = fd->type();
        f.wireType = WireTypeOf(f.type);
        f.repeated = fd->is_repeated();
        f.packed = fd->is_packed();
        f.map = fd->is_map();
        f.presence = fd->has_presence();
        // Leaves out the synthetic oneof that a proto3 optional field has, so such a field can
        // still count as plain.
        f.oneof = fd->real_containing_oneof();
        f.plain = !f.repeated && !f.oneof && !fd->message_type();
        f.nameId = Intern(fd->name());
        fields.push_back(f);
    }
    // The order serves the binary search, puts the highest number last for the index below, and
    // sets the argument order of pb.pack.
    std::sort(fields.begin(), fields.end(), [](const PbField& a, const PbField& b) { return a.number < b.number; });
    m->fields = std::move(fields);
    // Positions are stored plus one, with 0 for no field: fields 1 and 3 give {0, 1, 0, 2}. From
    // 256 up the index stays empty, which bounds its size.
    if (!m->fields.empty() && m->fields.back().number < 256) {
        m->indexByNumber.assign(m->fields.back().number + 1, 0);
        for (std::size_t i = 0; i < m->fields.size(); ++i)
            m->indexByNumber[m->fields[i].number] = static_cast<int>(i) + 1;
    }
    // Runs once the fields are in their final place. A type that refers back to this one gets its
    // pointer from the cache, and the links still open are set before the outermost call returns.
    for (auto& f : m->fields) {
        if (f.d->message_type()) f.message = Compile(f.d->message_type());
        if (f.d->enum_type()) f.enumType = CompileEnum(f.d->enum_type());
    }
    return m;
}

}  // namespace protocol
