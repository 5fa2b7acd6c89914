// Replays stored update_list inputs through the fuzz entry, renamed FuzzUpdateList.
#define LLVMFuzzerTestOneInput FuzzUpdateList
#include "../../fuzz/fuzz_update_list.cpp"
#undef LLVMFuzzerTestOneInput

#include "FeedInputs.h"

TRUCK_FUZZ_REGRESSION_TEST(UpdateList, "update_list")
