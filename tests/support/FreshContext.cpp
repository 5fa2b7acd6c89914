// Every test case ends its engine context, so the next one starts with a fresh world,
// registries, settings and system singletons: the same in one process as in a process
// per case.
#include <gtest/gtest.h>

#include "engine/core/Context.h"

namespace {
class FreshContext : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { engine::Context::Reset(); }
};

[[maybe_unused]] const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshContext);
    return true;
}();
}  // namespace
