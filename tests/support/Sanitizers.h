#pragma once
// What the address sanitizer changes for a test: freed memory waits in its quarantine, so
// a process's resident size no longer shows what it holds; its allocator counts instead.
#if defined(__SANITIZE_ADDRESS__)
#define TRUCK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRUCK_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef TRUCK_ADDRESS_SANITIZER
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

#include <cstddef>

namespace sanitizers {

#ifdef TRUCK_ADDRESS_SANITIZER
inline constexpr bool kResidentSizeMeansWhatIsHeld = false;
#else
inline constexpr bool kResidentSizeMeansWhatIsHeld = true;
#endif

// Bytes the program's allocator has handed out and not had back.
inline std::size_t HeapInUse()
{
#ifdef TRUCK_ADDRESS_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

}  // namespace sanitizers
