#pragma once
// Every seed and every input a fuzz target once failed on, fed to the target's own entry:
// the entry traps on a broken invariant, so a reader that regresses fails here, in the
// normal build and under the sanitizers, without a fuzzer.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fuzz_regressions {

using Entry = int (*)(const std::uint8_t*, std::size_t);

// Feeds the files of fuzz/corpus/<name>/ and tests/data/fuzz-regressions/<name>/ (either
// may be missing, not both) and the empty input; answers how many files it fed.
inline std::size_t FeedInputs(const std::string& name, Entry entry)
{
    namespace fs = std::filesystem;
    const fs::path data = TRUCK_TESTDATA_DIR;
    std::size_t fed = 0;
    for (const fs::path& dir : {data / ".." / ".." / "fuzz" / "corpus" / name, data / "fuzz-regressions" / name}) {
        if (!fs::is_directory(dir)) continue;
        for (const auto& file : fs::recursive_directory_iterator(dir)) {
            if (!file.is_regular_file()) continue;
            std::ifstream in(file.path(), std::ios::binary);
            std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            SCOPED_TRACE(file.path().string());
            EXPECT_EQ(entry(bytes.data(), bytes.size()), 0);
            ++fed;
        }
    }
    entry(nullptr, 0);
    return fed;
}

}  // namespace fuzz_regressions

// One test per target: the target's source is compiled into the test, its entry renamed
// Fuzz<Name> so that the entries of all targets link into one program.
#define TRUCK_FUZZ_REGRESSION_TEST(Name, corpus) \
    TEST(FuzzRegressions, Name) { EXPECT_GT(fuzz_regressions::FeedInputs(corpus, &Fuzz##Name), 0u) << "no inputs"; }
