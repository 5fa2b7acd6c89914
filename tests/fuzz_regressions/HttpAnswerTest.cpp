// Replays stored http_answer inputs through the fuzz entry, renamed FuzzHttpAnswer.
#define LLVMFuzzerTestOneInput FuzzHttpAnswer
#include "../../fuzz/fuzz_http_answer.cpp"
#undef LLVMFuzzerTestOneInput

#include "FeedInputs.h"

TRUCK_FUZZ_REGRESSION_TEST(HttpAnswer, "http_answer")
