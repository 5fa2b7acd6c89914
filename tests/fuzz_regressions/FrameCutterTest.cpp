// Replays stored frame_cutter inputs through the fuzz entry, renamed FuzzFrameCutter.
#define LLVMFuzzerTestOneInput FuzzFrameCutter
#include "../../fuzz/fuzz_frame_cutter.cpp"
#undef LLVMFuzzerTestOneInput

#include "FeedInputs.h"

TRUCK_FUZZ_REGRESSION_TEST(FrameCutter, "frame_cutter")
