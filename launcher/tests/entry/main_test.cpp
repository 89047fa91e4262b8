// The process entry's argument scan and the shared state it builds.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/app_state.hpp"
#include "entry/entry_args.hpp"

namespace vantora {
namespace {

// One scan case; its title becomes the test name suffix, so it may hold only letters, digits and
// underscores.
struct ScanCase {
    const char* title;
    std::vector<std::string> args;
    bool selftest;
};

class WantsSelftest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(WantsSelftest, MatchesTheWholeArgumentOnly) {
    EXPECT_EQ(wants_selftest(GetParam().args), GetParam().selftest);
}

// These cases require an exact whole-argument match. Argument zero counts and a repeated flag
// still counts. A different case, a suffix, a trailing space, a single hyphen or the flag inside a
// path does not count.
INSTANTIATE_TEST_SUITE_P(
    Args, WantsSelftest,
    ::testing::Values(ScanCase{"program_only", {"/usr/bin/vantora-launcher"}, false},
                      ScanCase{"no_arguments_at_all", {}, false},
                      ScanCase{"after_the_program", {"vantora-launcher", "--selftest"}, true},
                      ScanCase{"as_argument_zero", {"--selftest"}, true},
                      ScanCase{"among_others", {"prog", "--verbose", "--selftest", "x"}, true},
                      ScanCase{"twice", {"prog", "--selftest", "--selftest"}, true},
                      ScanCase{"other_case", {"prog", "--SelfTest"}, false},
                      ScanCase{"suffix", {"prog", "--selftest=1"}, false},
                      ScanCase{"trailing_space", {"prog", "--selftest "}, false},
                      ScanCase{"single_hyphen", {"prog", "-selftest"}, false},
                      ScanCase{"inside_a_path", {"/tmp/--selftest/prog"}, false}),
    [](const auto& param_info) { return std::string(param_info.param.title); });

// Reserving an id that is already held fails, releasing frees it for reuse, and other ids are
// unaffected.
TEST(RunningIds, RefusesAnIdUntilItIsReleased) {
    RunningIds ids;
    EXPECT_FALSE(ids.contains("kelvar"));
    EXPECT_TRUE(ids.reserve("kelvar"));
    EXPECT_FALSE(ids.reserve("kelvar"));
    EXPECT_TRUE(ids.reserve("torvane"));
    EXPECT_TRUE(ids.contains("kelvar"));
    ids.release("kelvar");
    EXPECT_FALSE(ids.contains("kelvar"));
    EXPECT_TRUE(ids.contains("torvane"));
    EXPECT_TRUE(ids.reserve("kelvar"));
    // Releasing an id that was never reserved must not throw or crash.
    ids.release("never-reserved");
}

// Runs fifty rounds of eight threads reserving the same id. In each round exactly one reserve may
// return true, which a separate check and insert would break.
TEST(RunningIds, OneReservationWinsAmongRacingThreads) {
    for (int round = 0; round < 50; ++round) {
        RunningIds ids;
        std::atomic<int> winners = 0;
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] { winners += ids.reserve("kelvar") ? 1 : 0; });
        for (auto& thread : threads) thread.join();
        ASSERT_EQ(winners, 1);
    }
}

// A later replace overwrites every field of the session, and clear returns the slot to empty.
TEST(SessionSlot, StartsEmptyIsReplacedAndCleared) {
    SessionSlot slot;
    EXPECT_FALSE(slot.copy().has_value());
    slot.replace({"Steve", "uuid-1", "token-1"});
    slot.replace({"Alex", "uuid-2", "token-2"});
    auto copy = slot.copy();
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->name, "Alex");
    EXPECT_EQ(copy->uuid, "uuid-2");
    EXPECT_EQ(copy->access_token, "token-2");
    slot.clear();
    EXPECT_FALSE(slot.copy().has_value());
}

}  // namespace
}  // namespace vantora
