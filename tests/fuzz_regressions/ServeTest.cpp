// Replays the stored serve inputs through the fuzz entry, renamed FuzzServe.
#define LLVMFuzzerTestOneInput FuzzServe
#include "../../fuzz/fuzz_serve.cpp"
#undef LLVMFuzzerTestOneInput

#include "FeedInputs.h"

TRUCK_FUZZ_REGRESSION_TEST(Serve, "serve")
