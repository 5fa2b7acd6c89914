// Replays the stored png inputs through the fuzz entry, renamed FuzzPng.
#define LLVMFuzzerTestOneInput FuzzPng
#include "../../fuzz/fuzz_png.cpp"
#undef LLVMFuzzerTestOneInput

#include "FeedInputs.h"

TRUCK_FUZZ_REGRESSION_TEST(Png, "png")
