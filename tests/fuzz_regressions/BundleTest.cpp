// Replays the stored bundle inputs through the fuzz entry, renamed FuzzBundle.
#define LLVMFuzzerTestOneInput FuzzBundle
#include "../../fuzz/fuzz_bundle.cpp"
#undef LLVMFuzzerTestOneInput

#include "FeedInputs.h"

TRUCK_FUZZ_REGRESSION_TEST(Bundle, "bundle")
