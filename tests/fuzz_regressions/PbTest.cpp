// Replays the stored pb inputs through the fuzz entry, renamed FuzzPb.
#define LLVMFuzzerTestOneInput FuzzPb
#include "../../fuzz/fuzz_pb.cpp"
#undef LLVMFuzzerTestOneInput

#include "FeedInputs.h"

TRUCK_FUZZ_REGRESSION_TEST(Pb, "pb")
