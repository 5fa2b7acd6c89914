/*
 * Keeps a buffer's contents in ordinary memory behind checks of size, alignment and lifetime. The
 * constructors fix the length as count times stride; every SetData overload ends in SetBytes,
 * which overwrites in place and moves the version, and Word reads single values back. After
 * Release, uploads and reads throw through CheckValid.
 */
#include "engine/render/GpuBuffer.h"

namespace engine {

GpuBuffer::GpuBuffer(int count, int stride, GpuBufferType type) : GpuBuffer(count, stride, type, {}) {}

GpuBuffer::GpuBuffer(int count, int stride, GpuBufferType type, std::span<const std::byte> initial)
    : count_(count), stride_(stride), type_(type)
{
    if (count <= 0) throw ArgumentException("GpuBuffer: the count must be positive, not " + std::to_string(count));
    if (stride <= 0 || stride % 4 != 0 || stride > kMaxStride)
        throw ArgumentException("GpuBuffer: the stride must be a multiple of 4 from 4 to " +
                                std::to_string(kMaxStride) + ", not " + std::to_string(stride));
    // Widened before multiplying, as the product can pass the range of int: 2,000,000 elements of
    // 2048 bytes make 4,096,000,000, which is then refused.
    const std::uint64_t total = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(stride);
    if (total > kMaxBytes)
        throw ArgumentException("GpuBuffer: " + std::to_string(total) + " bytes exceed the device's limit");
    if (initial.empty()) {
        bytes_.assign(static_cast<std::size_t>(total), 0);
    } else {
        const auto* first = reinterpret_cast<const std::uint8_t*>(initial.data());
        bytes_.assign(first, first + initial.size());
    }
}

void GpuBuffer::Release()
{
    released_ = true;
    // Swapping with a temporary gives the memory back; clear() would keep the capacity.
    std::vector<std::uint8_t>().swap(bytes_);
}

void GpuBuffer::CheckValid() const
{
    if (released_) throw InvalidOperationException("GpuBuffer: the buffer has been released");
}

void GpuBuffer::SetBytes(std::span<const std::byte> src, std::size_t at)
{
    CheckValid();
    // Comparing with the space left avoids a sum that could wrap. In a 16-byte buffer, 8 bytes fit
    // at 8 but not at 12.
    if (at > bytes_.size() || src.size() > bytes_.size() - at)
        throw ArgumentException("GpuBuffer.SetData: " + std::to_string(src.size()) + " bytes at " + std::to_string(at) +
                                " do not fit a buffer of " + std::to_string(bytes_.size()));
    if (!src.empty()) std::memcpy(bytes_.data() + at, src.data(), src.size());
    ++version_;
}

std::uint32_t GpuBuffer::Word(std::size_t byteOffset) const
{
    CheckValid();
    if (byteOffset % 4 != 0 || byteOffset > bytes_.size() || bytes_.size() - byteOffset < 4)
        throw ArgumentException("GpuBuffer: no word at byte " + std::to_string(byteOffset));
    const std::uint8_t* p = bytes_.data() + byteOffset;
    // Built by shifts, so the host's byte order doesn't matter: bytes 1, 2, 0, 0 give 513.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace engine
