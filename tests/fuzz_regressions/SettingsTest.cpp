// Replays the stored settings inputs through the fuzz entry, renamed FuzzSettings.
#define LLVMFuzzerTestOneInput FuzzSettings
#include "../../fuzz/fuzz_settings.cpp"
#undef LLVMFuzzerTestOneInput

#include "FeedInputs.h"

TRUCK_FUZZ_REGRESSION_TEST(Settings, "settings")
