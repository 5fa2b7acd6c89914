// Replays the stored pack inputs through the fuzz entry, renamed FuzzPack.
#define LLVMFuzzerTestOneInput FuzzPack
#include "../../fuzz/fuzz_pack.cpp"
#undef LLVMFuzzerTestOneInput

#include "FeedInputs.h"

TRUCK_FUZZ_REGRESSION_TEST(Pack, "pack")
