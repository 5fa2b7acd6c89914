// Replays the stored spline inputs through the fuzz entry, renamed FuzzSpline.
#define LLVMFuzzerTestOneInput FuzzSpline
#include "../../fuzz/fuzz_spline.cpp"
#undef LLVMFuzzerTestOneInput

#include "FeedInputs.h"

TRUCK_FUZZ_REGRESSION_TEST(Spline, "spline")
