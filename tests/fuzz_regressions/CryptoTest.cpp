// Replays the stored crypto inputs through the fuzz entry, renamed FuzzCrypto.
#define LLVMFuzzerTestOneInput FuzzCrypto
#include "../../fuzz/fuzz_crypto.cpp"
#undef LLVMFuzzerTestOneInput

#include "FeedInputs.h"

TRUCK_FUZZ_REGRESSION_TEST(Crypto, "crypto")
