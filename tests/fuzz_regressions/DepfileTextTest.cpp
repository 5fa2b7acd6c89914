// Replays stored depfile_text inputs through the fuzz entry, renamed FuzzDepfileText.
#define LLVMFuzzerTestOneInput FuzzDepfileText
#include "../../fuzz/fuzz_depfile_text.cpp"
#undef LLVMFuzzerTestOneInput

#include "FeedInputs.h"

TRUCK_FUZZ_REGRESSION_TEST(DepfileText, "depfile_text")
