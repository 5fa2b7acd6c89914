// Replays stored depfile_binary inputs through the fuzz entry, renamed FuzzDepfileBinary.
#define LLVMFuzzerTestOneInput FuzzDepfileBinary
#include "../../fuzz/fuzz_depfile_binary.cpp"
#undef LLVMFuzzerTestOneInput

#include "FeedInputs.h"

TRUCK_FUZZ_REGRESSION_TEST(DepfileBinary, "depfile_binary")
