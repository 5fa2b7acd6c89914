// Replays stored version_bin inputs through the fuzz entry, renamed FuzzVersionBin.
#define LLVMFuzzerTestOneInput FuzzVersionBin
#include "../../fuzz/fuzz_version_bin.cpp"
#undef LLVMFuzzerTestOneInput

#include "FeedInputs.h"

TRUCK_FUZZ_REGRESSION_TEST(VersionBin, "version_bin")
