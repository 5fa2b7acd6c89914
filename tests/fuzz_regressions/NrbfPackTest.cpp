// Replays stored nrbf_pack inputs through the fuzz entry, renamed FuzzNrbfPack.
#define LLVMFuzzerTestOneInput FuzzNrbfPack
#include "../../fuzz/fuzz_nrbf_pack.cpp"
#undef LLVMFuzzerTestOneInput

#include "FeedInputs.h"

TRUCK_FUZZ_REGRESSION_TEST(NrbfPack, "nrbf_pack")
