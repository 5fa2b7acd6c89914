/*
 * Prints an object graph as JSON text, depth first from its root. Emit writes a simple value
 * whole, but for a class instance or array it only writes the opening and pushes a frame; Drain
 * then advances the topmost frame one member or element at a time until the stack is empty.
 * Keeping that stack on the heap means deep nesting does not use up the call stack. Text gathers
 * in one buffer that is passed to the stream in large pieces, with a last flush at the end of Run.
 */
#include "engine/nrbf/JsonDump.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace engine::nrbf {

namespace {

void AppendEscaped(std::string& out, std::string_view s)
{
    out.push_back('"');
    for (char ch : s) {
        // Made unsigned because a plain char may be signed: the bytes of a multi-byte UTF-8
        // character would then be negative, pass the test for control characters and be escaped
        // instead of copied.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\f':
                out.append("\\f");
                break;
            default:
                if (c < 0x20) {
                    static const char* hex = "0123456789abcdef";
                    out.append("\\u00");
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 15]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

void AppendCodePoint(std::string& out, std::uint32_t cp)
{
    // Encodes as UTF-8 by size: 0x20AC takes the three-byte branch and becomes E2 82 AC. The bytes
    // then go through AppendEscaped, so a quote or control character is escaped like any in a
    // string.
    std::string s;
    if (cp < 0x80) {
        s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        s.push_back(static_cast<char>(0xC0 | cp >> 6));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        s.push_back(static_cast<char>(0xE0 | cp >> 12));
        s.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xF0 | cp >> 18));
        s.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    AppendEscaped(out, s);
}

template <class T>
void AppendNumber(std::string& out, T v)
{
    // Large enough for each type used here: a 64-bit integer needs at most 20 characters and the
    // shortest form of a double at most 24.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

template <class F>
void AppendFloat(std::string& out, F v)
{
    // JSON has no number literals for NaN or the infinities, so they are written as strings.
    if (std::isnan(v)) {
        out.append("\"NaN\"");
    } else if (std::isinf(v)) {
        out.append(v > 0 ? "\"Infinity\"" : "\"-Infinity\"");
    } else {
        AppendNumber(out, v);  // shortest text that reads back to the same value
    }
}

class JsonPrinter {
public:
    // One flag per object, sized here, so the graph must not gain objects while it is printed.
    JsonPrinter(const Graph& g, std::ostream& os) : g_(g), os_(os), seen_(g.objectCount(), false) {}

    void Run()
    {
        if (!g_.root()) {
            out_.append("null");
        } else {
            // Pushes the first frame for Drain to work on. A root that is a string object is
            // written whole here, and Drain finds nothing to do.
            Emit(Value::ObjectRef(*g_.root()));
            Drain();
        }
        out_.push_back('\n');
        Flush();
    }

private:
    struct Frame {
        std::uint32_t object;
        std::uint32_t slot = 0;     // next stored slot
        std::uint64_t element = 0;  // next element (arrays)
        std::uint64_t runLeft = 0;  // nulls left of the current run (arrays)
    };

    void Emit(const Value& v)
    {
        switch (v.kind) {
            // Drain unfolds the null runs of arrays itself, so a run that gets here prints as a
            // single null.
            case ValueKind::Null:
            case ValueKind::NullRun:
            case ValueKind::Reference:
                out_.append("null");
                return;
            case ValueKind::String:
                AppendEscaped(out_, g_.str(v.index));
                return;
            case ValueKind::Primitive:
                EmitPrimitive(v);
                return;
            case ValueKind::Object:
                break;
        }
        const Object& o = g_.object(v.index);
        if (o.kind == ObjectKind::String) {
            AppendEscaped(out_, g_.StringOf(o));
            return;
        }
        // The flag is set before any member is printed, so an object that leads back to itself
        // ends in a $ref instead of looping. String objects returned above and are written out in
        // full each time.
        if (seen_[v.index]) {
            out_.append("{\"$ref\":");
            AppendNumber(out_, o.id);
            out_.push_back('}');
            return;
        }
        seen_[v.index] = true;
        if (o.kind == ObjectKind::Class) {
            out_.append("{\"$class\":");
            AppendEscaped(out_, g_.classOf(o).name);
            out_.append(",\"$id\":");
            AppendNumber(out_, o.id);
        } else {
            const ArrayInfo& a = g_.arrayOf(o);
            out_.push_back('[');
            // Opens one more bracket for each further rank, so a 2 by 3 array starts with "[[". An
            // empty array stays "[]" whatever its rank; Drain tests the same condition when
            // closing, which keeps the brackets balanced.
            if (a.length > 0)
                for (std::size_t k = 1; k < a.lengths.size(); ++k) out_.push_back('[');
        }
        // May move the stack's storage, which invalidates any Frame reference the caller holds.
        stack_.push_back({v.index});
    }

    void EmitPrimitive(const Value& v)
    {
        switch (v.type) {
            case PrimitiveType::Boolean:
                out_.append(v.AsBoolean() ? "true" : "false");
                return;
            case PrimitiveType::Byte:
            case PrimitiveType::UInt16:
            case PrimitiveType::UInt32:
            case PrimitiveType::UInt64:
                AppendNumber(out_, g_.UInt64(v));
                return;
            case PrimitiveType::SByte:
            case PrimitiveType::Int16:
            case PrimitiveType::Int32:
            case PrimitiveType::Int64:
            case PrimitiveType::TimeSpan:
                AppendNumber(out_, g_.Int64(v));
                return;
            case PrimitiveType::Single:
                AppendFloat(out_, v.AsSingle());
                return;
            case PrimitiveType::Double:
                AppendFloat(out_, g_.Double(v));
                return;
            case PrimitiveType::Char:
                AppendCodePoint(out_, v.index);
                return;
            case PrimitiveType::Decimal:
                // Copied as stored, without quotes, so no digits are lost by going through a
                // floating-point type.
                out_.append(g_.str(v.index));
                return;
            case PrimitiveType::DateTime: {
                // The kind is the top two bits of the value, so it ranges from 0 to 3 and needs
                // four entries.
                static const char* kinds[] = {"Unspecified", "Utc", "Local", "Local"};
                out_.append("{\"ticks\":");
                AppendNumber(out_, g_.Ticks(v));
                out_.append(",\"kind\":\"");
                out_.append(kinds[g_.DateTimeKind(v)]);
                out_.append("\"}");
                return;
            }
            default:
                out_.append("null");
                return;
        }
    }

    void Drain()
    {
        while (!stack_.empty()) {
            // A threshold, not a cap: the buffer is checked once per step, and a single long
            // string can take it well past 65536 bytes.
            if (out_.size() > 1 << 16) Flush();
            Frame& f = stack_.back();
            const Object& o = g_.object(f.object);
            if (o.kind == ObjectKind::Class) {
                if (f.slot == g_.SlotCount(o)) {
                    out_.push_back('}');
                    stack_.pop_back();
                    continue;
                }
                const std::uint32_t i = f.slot++;
                // A comma can always come first, because Emit has already written $class and $id
                // into this object.
                out_.push_back(',');
                AppendEscaped(out_, g_.classOf(o).memberNames[i]);
                out_.push_back(':');
                Emit(g_.slots(o)[i]);  // may push: f is not used after this
                continue;
            }
            const ArrayInfo& a = g_.arrayOf(o);
            if (f.element == a.length) {
                if (a.length > 0)
                    for (std::size_t k = 1; k < a.lengths.size(); ++k) out_.push_back(']');
                out_.push_back(']');
                stack_.pop_back();
                continue;
            }
            if (f.element > 0) Separate(a, f.element);
            // Advanced before anything is emitted, since Emit may push a frame and leave f
            // dangling.
            ++f.element;
            if (f.runLeft > 0) {
                --f.runLeft;
                out_.append("null");
                continue;
            }
            // The slot moves on only once a run is used up, so it falls behind the element count:
            // after a run of three nulls, element has grown by 3 and slot by 1.
            const Value& v = g_.slots(o)[f.slot++];
            if (v.kind == ValueKind::NullRun) {
                // The first null of the run is written now; the branch above writes the others,
                // one per pass, so that each gets its own separator.
                f.runLeft = v.RunLength() - 1;
                out_.append("null");
                continue;
            }
            Emit(v);
        }
    }

    // Between elements of a rectangular array: close and reopen the inner brackets of
    // every rank whose row ends here.
    void Separate(const ArrayInfo& a, std::uint64_t element)
    {
        // With lengths {2, 3} the only stride is 3, so element 3 gets "],[" and the others a plain
        // comma. With {2, 2, 2} the strides are 2 and 4, and element 4 gets "]],[[". Rank 0 is
        // left out because its bracket closes only at the end of the array.
        std::size_t closes = 0;
        std::uint64_t stride = 1;
        for (std::size_t k = a.lengths.size(); k-- > 1;) {
            stride *= static_cast<std::uint64_t>(a.lengths[k]);
            if (element % stride == 0) ++closes;
        }
        out_.append(closes, ']');
        out_.push_back(',');
        out_.append(closes, '[');
    }

    void Flush()
    {
        os_.write(out_.data(), static_cast<std::streamsize>(out_.size()));
        out_.clear();
    }

    const Graph& g_;
    std::ostream& os_;
    std::vector<bool> seen_;
    std::vector<Frame> stack_;
    std::string out_;
};

}  // namespace

void WriteJson(const Graph& graph, std::ostream& out) { JsonPrinter(graph, out).Run(); }

}  // namespace engine::nrbf
