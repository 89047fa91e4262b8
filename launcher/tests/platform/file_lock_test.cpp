// The exclusive lock that launchers on one data folder share.
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "support/held_lock.hpp"
#include "support/sandbox.hpp"

namespace {

namespace fs = std::filesystem;
namespace files = vantora::files;

// What another process would meet: a fresh open of the file, tried without waiting.
bool held_elsewhere(const fs::path& path) {
    // This is a fresh open, so its open file description is separate and contends with the lock
    // even from within this process.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    // With LOCK_NB, a held lock makes flock fail with EWOULDBLOCK, and any other failure counts as
    // not held. If the lock was free, this call takes it and close releases it.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

TEST(LockExclusive, IsHeldUntilItsLastOwnerEndsAndTheFileStays) {
    vantora::testing::Sandbox sandbox;
    const fs::path path = sandbox.root() / "runtime.lock";
    {
        auto lock = files::lock_exclusive(path);
        ASSERT_TRUE(lock) << lock.error().chain_text();
        EXPECT_TRUE(held_elsewhere(path));
        { const files::ExclusiveLock moved = std::move(*lock); }
        EXPECT_FALSE(held_elsewhere(path));
        // Taken again at once once free.
        ASSERT_TRUE(files::lock_exclusive(path));
    }
    EXPECT_FALSE(held_elsewhere(path));
    EXPECT_TRUE(fs::exists(path));
}

TEST(TryLockExclusive, TakesAFreeLockAndGivesNothingWhileAnotherHoldsIt) {
    vantora::testing::Sandbox sandbox;
    const fs::path path = sandbox.root() / "runtime.lock";
    {
        // It is wrapped in an optional so that reset() ends the other holder partway through the
        // test.
        std::optional<vantora::testing::HeldLock> other(path);
        ASSERT_TRUE(other->acquire(LOCK_EX | LOCK_NB));
        const auto refused = files::try_lock_exclusive(path);
        ASSERT_TRUE(refused) << refused.error().chain_text();
        // A busy lock is a successful result holding an empty value. Errors are kept for real
        // failures, such as a missing folder.
        EXPECT_FALSE(*refused);
        other.reset();

        auto lock = files::try_lock_exclusive(path);
        ASSERT_TRUE(lock) << lock.error().chain_text();
        ASSERT_TRUE(*lock);
        EXPECT_TRUE(held_elsewhere(path));
        // A second taker in this process, through a descriptor of its own, is refused too.
        const auto second = files::try_lock_exclusive(path);
        ASSERT_TRUE(second) << second.error().chain_text();
        EXPECT_FALSE(*second);
    }
    EXPECT_FALSE(held_elsewhere(path));
    EXPECT_TRUE(fs::exists(path));
}

TEST(LockExclusive, BothFormsFailWithThePathWhereTheFileCannotBeCreated) {
    vantora::testing::Sandbox sandbox;
    const fs::path path = sandbox.root() / "absent" / "runtime.lock";
    // The file cannot be created because its folder is absent. Both forms give the path and the
    // system's reason in the same message.
    const std::string message =
        "verrouillage de " + path.string() + " impossible : No such file or directory";
    const auto waiting = files::lock_exclusive(path);
    ASSERT_FALSE(waiting);
    EXPECT_EQ(waiting.error().outermost(), message);
    const auto at_once = files::try_lock_exclusive(path);
    ASSERT_FALSE(at_once);
    EXPECT_EQ(at_once.error().outermost(), message);
}

}  // namespace
