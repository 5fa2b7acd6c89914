// Replays stored socket_dispatch inputs through the fuzz entry, renamed FuzzSocketDispatch.
#define LLVMFuzzerTestOneInput FuzzSocketDispatch
#include "../../fuzz/fuzz_socket_dispatch.cpp"
#undef LLVMFuzzerTestOneInput

#include "FeedInputs.h"

TRUCK_FUZZ_REGRESSION_TEST(SocketDispatch, "socket_dispatch")
