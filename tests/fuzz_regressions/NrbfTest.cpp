// Replays the stored nrbf inputs through the fuzz entry, renamed FuzzNrbf.
#define LLVMFuzzerTestOneInput FuzzNrbf
#include "../../fuzz/fuzz_nrbf.cpp"
#undef LLVMFuzzerTestOneInput

#include "FeedInputs.h"

TRUCK_FUZZ_REGRESSION_TEST(Nrbf, "nrbf")
