// Replays the stored sproto inputs through the fuzz entry, renamed FuzzSproto.
#define LLVMFuzzerTestOneInput FuzzSproto
#include "../../fuzz/fuzz_sproto.cpp"
#undef LLVMFuzzerTestOneInput

#include "FeedInputs.h"

TRUCK_FUZZ_REGRESSION_TEST(Sproto, "sproto")
