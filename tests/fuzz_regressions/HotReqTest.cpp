// Replays the stored hotreq inputs through the fuzz entry, renamed FuzzHotReq.
#define LLVMFuzzerTestOneInput FuzzHotReq
#include "../../fuzz/fuzz_hotreq.cpp"
#undef LLVMFuzzerTestOneInput

#include "FeedInputs.h"

TRUCK_FUZZ_REGRESSION_TEST(HotReq, "hotreq")
