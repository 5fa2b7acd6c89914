// Replays stored stored_settings inputs through the fuzz entry, renamed FuzzStoredSettings.
#define LLVMFuzzerTestOneInput FuzzStoredSettings
#include "../../fuzz/fuzz_stored_settings.cpp"
#undef LLVMFuzzerTestOneInput

#include "FeedInputs.h"

TRUCK_FUZZ_REGRESSION_TEST(StoredSettings, "stored_settings")
