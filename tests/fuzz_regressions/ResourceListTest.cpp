// Replays stored resource_list inputs through the fuzz entry, renamed FuzzResourceList.
#define LLVMFuzzerTestOneInput FuzzResourceList
#include "../../fuzz/fuzz_resource_list.cpp"
#undef LLVMFuzzerTestOneInput

#include "FeedInputs.h"

TRUCK_FUZZ_REGRESSION_TEST(ResourceList, "resource_list")
