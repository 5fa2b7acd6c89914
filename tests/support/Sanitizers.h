#pragma once
// What the sanitizers change for a test: their allocators keep freed memory aside (and the
// thread sanitizer grows its shadow), so a process's resident size no longer shows what it
// holds; their allocators count instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TRUCK_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TRUCK_SANITIZER_ALLOCATOR 1
#endif
#endif

#ifdef TRUCK_SANITIZER_ALLOCATOR
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

#include <cstddef>

namespace sanitizers {

#ifdef TRUCK_SANITIZER_ALLOCATOR
inline constexpr bool kResidentSizeMeansWhatIsHeld = false;
#else
inline constexpr bool kResidentSizeMeansWhatIsHeld = true;
#endif

// Bytes the program's allocator has handed out and not had back.
inline std::size_t HeapInUse()
{
#ifdef TRUCK_SANITIZER_ALLOCATOR
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

}  // namespace sanitizers
