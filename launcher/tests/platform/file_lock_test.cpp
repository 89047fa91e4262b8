// The exclusive lock that launchers on one data folder share.
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "support/sandbox.hpp"

namespace {

namespace fs = std::filesystem;
namespace files = vantora::files;

// What another process would meet: a fresh open of the file, tried without waiting.
bool held_elsewhere(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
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

TEST(LockExclusive, FailsWithThePathWhereTheFileCannotBeCreated) {
    vantora::testing::Sandbox sandbox;
    const fs::path path = sandbox.root() / "absent" / "runtime.lock";
    const auto lock = files::lock_exclusive(path);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().outermost(),
              "verrouillage de " + path.string() + " impossible : No such file or directory");
}

}  // namespace
