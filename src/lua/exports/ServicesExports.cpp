// ByteBuffer: the socket messages' payload builder and reader.
#include "lua/exports/Exports.h"
#include "script/Class.h"
#include "shell/services/ByteBuffer.h"

namespace LuaFramework::exports {

// Registers ByteBuffer for scripts, which fill one with the typed Write calls or wrap existing
// bytes and take them apart with the Read calls. WriteBytes and WriteBuffer go through lambdas
// that accept a span of bytes.
void ExportServices()
{
    using B = ByteBuffer;
    using Span = std::span<const std::uint8_t>;
    script::Describe<B>("LuaFramework.ByteBuffer", [](script::Class<B>& c) {
        // Without arguments a script gets a new buffer to write into; with a LuaByteBuffer it gets
        // one built from those bytes. Both are held by shared_ptr, so a script and C++ code can
        // share one buffer, as NetworkManager's AddEvent does.
        c.Constructor(script::Overloads([] { return std::make_shared<B>(); },
                                        [](script::LuaByteBuffer bytes) { return std::make_shared<B>(bytes.buffer); }))
            .Method("WriteByte", &B::WriteByte)
            .Method("WriteShort", &B::WriteShort)
            .Method("WriteInt", &B::WriteInt)
            .Method("WriteLong", &B::WriteLong)
            .Method("WriteFloat", &B::WriteFloat)
            .Method("WriteDouble", &B::WriteDouble)
            .Method("WriteString", &B::WriteString)
            .Method("WriteBytes", [](B& b, Span s) { b.WriteBytes(s); })
            .Method("WriteBuffer", [](B& b, Span s) { b.WriteBuffer(s); })
            .Method("ReadByte", &B::ReadByte)
            .Method("ReadShort", &B::ReadShort)
            .Method("ReadInt", &B::ReadInt)
            .Method("ReadLong", &B::ReadLong)
            .Method("ReadFloat", &B::ReadFloat)
            .Method("ReadDouble", &B::ReadDouble)
            .Method("ReadString", &B::ReadString)
            .Method("ReadBytes", &B::ReadBytes)
            .Method("ReadBuffer", &B::ReadBuffer)
            .Method("ToBytes", &B::ToBytes)
            .Method("Flush", &B::Flush)
            .Method("Close", &B::Close);
    });
}

}  // namespace LuaFramework::exports
