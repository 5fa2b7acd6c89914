#pragma once
// A GPU buffer: `count` elements of `stride` bytes. Nothing runs on a GPU here, but the
// bytes are real: what is uploaded is kept exactly as a device would receive it, so that
// draws can read their arguments from it and tests can read back what a shader would see.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/Object.h"

namespace engine {

// What a buffer may be bound as; the values are those of the graphics API's flags.
enum class GpuBufferType : int {
    Default = 0,
    Raw = 1,
    Append = 2,
    Counter = 4,
    Constant = 8,
    Structured = 16,
    IndirectArguments = 256,
};

class GpuBuffer : public Object {
public:
    // The device's limits: an element of at most 2048 bytes, a multiple of 4, and at most
    // 2 GiB in all.
    static constexpr int kMaxStride = 2048;
    static constexpr std::uint64_t kMaxBytes = 0x7fffffffull;

    // Throws ArgumentException for a count or stride out of those limits. The memory
    // starts zeroed.
    GpuBuffer(int count, int stride, GpuBufferType type = GpuBufferType::Default);
    // A buffer of one element per value, holding the values' bytes from the start (not
    // zeroed first: large uploads are made this way). The same limits apply.
    template <class T>
    GpuBuffer(std::span<const T> values, GpuBufferType type = GpuBufferType::Default)
        : GpuBuffer(static_cast<int>(values.size()), static_cast<int>(sizeof(T)), type, std::as_bytes(values))
    {
        static_assert(std::is_trivially_copyable_v<T>);
    }

    int count() const { return count_; }
    int stride() const { return stride_; }
    GpuBufferType type() const { return type_; }
    // False once released.
    bool IsValid() const { return !released_; }
    // Frees the memory; any later upload or read throws InvalidOperationException.
    void Release();

    // Uploads the values' bytes from the start of the buffer; more than the buffer holds
    // is an ArgumentException.
    template <class T>
    void SetData(std::span<const T> values)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        SetBytes(std::as_bytes(values), 0);
    }
    template <class T>
    void SetData(const std::vector<T>& values)
    {
        SetData(std::span<const T>(values));
    }
    // Uploads `count` values of `values` from `valuesStart` into the buffer at element
    // `bufferStart`, where elements are the values' own size.
    template <class T>
    void SetData(std::span<const T> values, int valuesStart, int bufferStart, int count)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (valuesStart < 0 || bufferStart < 0 || count < 0 ||
            static_cast<std::size_t>(valuesStart) + static_cast<std::size_t>(count) > values.size())
            throw ArgumentException("GpuBuffer.SetData: the range lies outside the values");
        SetBytes(std::as_bytes(values.subspan(static_cast<std::size_t>(valuesStart), static_cast<std::size_t>(count))),
                 static_cast<std::size_t>(bufferStart) * sizeof(T));
    }

    // Reads the buffer back as values of T (its bytes must be a whole number of them).
    template <class T>
    std::vector<T> GetData() const
    {
        static_assert(std::is_trivially_copyable_v<T>);
        CheckValid();
        if (bytes_.size() % sizeof(T) != 0)
            throw ArgumentException("GpuBuffer.GetData: the buffer is not a whole number of values");
        std::vector<T> out(bytes_.size() / sizeof(T));
        if (!bytes_.empty()) std::memcpy(out.data(), bytes_.data(), bytes_.size());
        return out;
    }
    // The buffer's memory as the device holds it (empty once released).
    std::span<const std::uint8_t> bytes() const { return bytes_; }
    // The little-endian 32-bit word at a byte offset (a multiple of 4 inside the buffer),
    // as indirect draws read their arguments.
    std::uint32_t Word(std::size_t byteOffset) const;
    // Moves with every upload: a device keeps its copy until it moves.
    std::uint64_t version() const { return version_; }

    std::string TypeName() const override { return "GpuBuffer"; }

private:
    GpuBuffer(int count, int stride, GpuBufferType type, std::span<const std::byte> initial);
    void CheckValid() const;
    void SetBytes(std::span<const std::byte> src, std::size_t at);

    int count_;
    int stride_;
    GpuBufferType type_;
    bool released_ = false;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t version_ = 0;
};

}  // namespace engine
