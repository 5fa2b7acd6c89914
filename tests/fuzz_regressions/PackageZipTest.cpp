// Replays stored package_zip inputs through the fuzz entry, renamed FuzzPackageZip.
#define LLVMFuzzerTestOneInput FuzzPackageZip
#include "../../fuzz/fuzz_package_zip.cpp"
#undef LLVMFuzzerTestOneInput

#include "FeedInputs.h"

TRUCK_FUZZ_REGRESSION_TEST(PackageZip, "package_zip")
