// Whole-file reads, the atomic write and folders.
#include "platform/files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "support/held_lock.hpp"
#include "support/lookup_pause.hpp"
#include "support/mount_kinds.hpp"
#include "support/read_back.hpp"
#include "support/sandbox.hpp"
#include "support/tree_listing.hpp"
#include "support/without_file_capabilities.hpp"

namespace {

namespace fs = std::filesystem;
using vantora::testing::HeldLock;
using vantora::testing::Sandbox;
namespace files = vantora::files;

const auto* const namespace_of_our_own =
    ::testing::AddGlobalTestEnvironment(new vantora::testing::PrivateMountNamespace);

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string error_of(const auto& result) {
    return result ? "(no error)" : result.error().outermost();
}

std::vector<std::string> temporaries_in(const fs::path& folder) {
    auto names = names_in(folder);
    std::erase_if(names, [](const std::string& name) { return !name.starts_with("."); });
    return names;
}

// Each test writes into a folder of its own inside the sandbox, so listings hold only its files.
class Files : public ::testing::Test {
  protected:
    Sandbox sandbox;
    fs::path folder = sandbox.root() / "work";
    void SetUp() override { fs::create_directories(folder); }
    fs::path write(const std::string& name, const std::string& content) const {
        return sandbox.write(fs::path("work") / name, content);
    }
};
using ReadFile = Files;
using WriteFileAtomic = Files;
using CreateDirs = Files;
using RemoveAll = Files;
using RemoveTree = Files;

TEST_F(ReadFile, GivesEveryByte) {
    const std::string content("a\0b\xFF\ncrlf\r\n", 11);
    const fs::path path = write("f.bin", content);
    EXPECT_EQ(files::read_file(path).value(), content);
    EXPECT_EQ(files::read_file(write("empty", "")).value(), "");
}

TEST_F(ReadFile, ErrorsNameThePathAndTheSystemReason) {
    const fs::path missing = folder / "nope.json";
    EXPECT_EQ(error_of(files::read_file(missing)),
              missing.string() + ": No such file or directory");
    EXPECT_EQ(error_of(files::read_file(folder)), folder.string() + ": Is a directory");
}

TEST_F(WriteFileAtomic, CreatesThenReplacesWholeLeavingNoTemporary) {
    const fs::path target = folder / "config.json";
    ASSERT_TRUE(files::write_file_atomic(target, std::string(10000, 'o')));
    ASSERT_TRUE(files::write_file_atomic(target, "new"));
    EXPECT_EQ(files::read_file(target).value(), "new");
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"config.json"}));
}

TEST_F(WriteFileAtomic, MissingFolderFailsWithPathAndCreatesNothing) {
    const fs::path target = folder / "absent" / "config.json";
    EXPECT_EQ(error_of(files::write_file_atomic(target, "x")),
              target.string() + ": No such file or directory");
    EXPECT_FALSE(fs::exists(target.parent_path()));
}

TEST_F(WriteFileAtomic, FailedRenameKeepsTheTargetAndRemovesTheTemporary) {
    const fs::path target = folder / "busy";
    write("busy/inside", "old");  // a non-empty folder cannot be replaced by a file
    EXPECT_FALSE(files::write_file_atomic(target, "new"));
    EXPECT_EQ(files::read_file(target / "inside").value(), "old");
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"busy"}));
}

// A file size limit makes the write itself fail halfway: the old content must survive.
TEST_F(WriteFileAtomic, FailedWriteKeepsTheOldContent) {
    const fs::path target = write("config.json", "old content");
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto result = files::write_file_atomic(target, std::string(100000, 'n'));
    setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_EQ(error_of(result), target.string() + ": File too large");
    EXPECT_EQ(files::read_file(target).value(), "old content");
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"config.json"}));
}

TEST_F(WriteFileAtomic, ReadersSeeTheWholeOldOrTheWholeNewContent) {
    const fs::path target = folder / "pack.json";
    const std::string short_text(50000, 's'), long_text(300000, 'l');
    ASSERT_TRUE(files::write_file_atomic(target, short_text));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i)
            (void)files::write_file_atomic(target, i % 2 ? short_text : long_text);
        done = true;
    });
    int torn = 0;
    while (!done) {
        auto seen = files::read_file(target);
        if (!seen || (*seen != short_text && *seen != long_text)) ++torn;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}

TEST_F(WriteFileAtomic, ConcurrentWritersUseDistinctTemporaries) {
    const fs::path target = folder / "shared.json";
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (char c = 'a'; c < 'a' + 8; ++c)
        writers.emplace_back([&, c] {
            for (int i = 0; i < 50; ++i)
                if (!files::write_file_atomic(target, std::string(20000, c))) ++failures;
        });
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(failures, 0);
    const std::string final_text = files::read_file(target).value();
    EXPECT_EQ(final_text, std::string(20000, final_text.front()));
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"shared.json"}));
}

// A stopped writer leaves its temporary unlocked; the first write into a folder clears every such
// temporary there, whatever its target. A locked one is a live writer's (another thread's here: its
// own description) and stays until a write of its target finds it released.
TEST_F(WriteFileAtomic, FirstWriteIntoAFolderClearsEveryUnlockedTemporaryThere) {
    const fs::path target = write("config.json", "old");
    // Unlocked temporaries of this target and of others ("other.json", ".config.json",
    // "config.jsonx", "onfig.json").
    for (const char* stale :
         {".config.json.tmp-4242-0", ".config.json.tmp-1-17", ".other.json.tmp-4242-0",
          "..config.json.tmp-1-2", ".config.jsonx.tmp-1-2", ".onfig.json.tmp-1-2"})
        write(stale, std::string(5000, 'p'));
    // Named like temporaries, though not of the form of any target (nor of an empty name).
    const std::vector<std::string> lookalikes = {
        ".config.json.bak",    ".config.json.tmp-",        ".config.json.tmp--2",
        ".config.json.tmp-1-", ".config.json.tmp-1-2.bak", ".config.json.tmp-1-2x",
        ".config.json.tmp-12", ".config.json.tmp-a-2",     "config.json.tmp-1-2",
        ".tmp-4242-171",       "..tmp-4242-171",
    };
    for (const auto& name : lookalikes) write(name, "kept");
    const fs::path outside = write("outside", "kept");
    fs::create_symlink(outside, folder / ".config.json.tmp-7-7");
    write(".config.json.tmp-8-8/inside", "kept");
    const fs::path live = write(".config.json.tmp-9-9", "being written");
    const HeldLock writer(live);
    ASSERT_TRUE(writer.acquire(LOCK_EX));
    const fs::path other_live = write(".other.json.tmp-9-10", "being written");
    std::optional<HeldLock> other_writer(std::in_place, other_live);
    ASSERT_TRUE(other_writer->acquire(LOCK_EX));

    ASSERT_TRUE(files::write_file_atomic(target, "new"));

    auto expected = lookalikes;
    expected.insert(expected.end(),
                    {".config.json.tmp-7-7", ".config.json.tmp-8-8", ".config.json.tmp-9-9",
                     ".other.json.tmp-9-10", "config.json", "outside"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(folder), expected);
    EXPECT_EQ(files::read_file(target).value(), "new");
    EXPECT_EQ(files::read_file(live).value(), "being written");
    EXPECT_EQ(files::read_file(other_live).value(), "being written");
    EXPECT_EQ(files::read_file(folder / ".config.json.tmp-8-8/inside").value(), "kept");
    EXPECT_EQ(files::read_file(outside).value(), "kept");

    other_writer.reset();
    ASSERT_TRUE(files::write_file_atomic(folder / "other.json", "other"));
    EXPECT_FALSE(fs::exists(other_live));
    EXPECT_EQ(files::read_file(folder / "other.json").value(), "other");
}

// Another process stopped in the middle of a write is alive: its temporary stays. Killed, it
// leaves the temporary behind, and the next write of the target clears it.
TEST_F(WriteFileAtomic, AnotherProcessesTemporaryStaysUntilItDies) {
    const fs::path target = folder / "client.jar";
    const std::string content(16 << 20, 'j');
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        for (;;) (void)files::write_file_atomic(target, content);

    // Stopped while it writes the bytes, not between two writes.
    bool caught = false;
    for (int attempt = 0; attempt < 20000 && !caught; ++attempt) {
        if (temporaries_in(folder).empty()) {
            ::usleep(200);
            continue;
        }
        ::kill(child, SIGSTOP);
        int status = 0;
        ::waitpid(child, &status, WUNTRACED);
        const auto held = temporaries_in(folder);
        std::error_code ec;
        caught = held.size() == 1 && fs::file_size(folder / held.front(), ec) > 0;
        if (!caught) ::kill(child, SIGCONT);
    }
    const auto held = temporaries_in(folder);
    EXPECT_TRUE(caught);
    EXPECT_TRUE(files::write_file_atomic(target, "from the test"));
    EXPECT_EQ(temporaries_in(folder), held);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(temporaries_in(folder), held);
    ASSERT_TRUE(files::write_file_atomic(target, "again"));
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"client.jar"}));
    EXPECT_EQ(files::read_file(target).value(), "again");
}

TEST_F(WriteFileAtomic, ReplacedFileKeepsItsPermissions) {
    const fs::path tool = sandbox.write_script("work/tool", "exit 0");
    ASSERT_TRUE(files::write_file_atomic(tool, "#!/bin/sh\nexit 1\n"));
    EXPECT_EQ(fs::status(tool).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

    const mode_t mask = ::umask(022);
    ::umask(mask);
    const fs::path fresh = folder / "fresh";
    ASSERT_TRUE(files::write_file_atomic(fresh, "x"));
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(CreateDirs, CreatesParentsAndAcceptsAnExistingFolder) {
    const fs::path deep = folder / "a" / "b" / "c";
    ASSERT_TRUE(files::create_dirs(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(files::create_dirs(deep));
}

TEST_F(CreateDirs, RefusesWhereAFileStands) {
    const fs::path file = write("plain", "x");
    EXPECT_EQ(error_of(files::create_dirs(file)), file.string() + ": Not a directory");
    EXPECT_FALSE(files::create_dirs(file / "below"));
}

// A folder made in its parent is a real one there: a link in its place, even to a folder, is
// refused, so that nothing made inside lands elsewhere.
TEST_F(CreateDirs, AFolderInItsParentIsARealFolderNeverALink) {
    write("elsewhere/kept", "x");
    write("plain", "y");
    fs::create_directory(folder / "existing");
    fs::create_directory_symlink(folder / "elsewhere", folder / "link");
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {"fresh", ""},
        {"existing", ""},
        {"link", "Not a directory"},
        {"plain", "Not a directory"},
        {"absent/below", "No such file or directory"},
    };
    for (const auto& [name, reason] : cases) {
        const fs::path path = folder / name;
        const auto created = files::create_dir(path);
        if (reason.empty()) {
            EXPECT_TRUE(created) << error_of(created);
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(path))) << name;
        } else {
            EXPECT_EQ(error_of(created), path.string() + ": " + reason);
        }
    }
    EXPECT_EQ(names_in(folder / "elsewhere"), std::vector<std::string>{"kept"});
}

TEST_F(CreateDirs, AUniqueFolderHasANameOfItsOwn) {
    const auto first = files::create_unique_dir(folder, "install-");
    const auto second = files::create_unique_dir(folder, "install-");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    for (const auto& created : {*first, *second}) {
        EXPECT_TRUE(fs::is_directory(created));
        EXPECT_EQ(created.parent_path(), folder);
        EXPECT_TRUE(created.filename().string().starts_with("install-")) << created;
    }
    const fs::path absent = folder / "absent";
    EXPECT_EQ(error_of(files::create_unique_dir(absent, "install-")),
              absent.string() + ": No such file or directory");
}

TEST_F(RemoveAll, RemovesATreeAndAcceptsAMissingPath) {
    write("tree/a/b.txt", "x");
    write("tree/c.txt", "y");
    ASSERT_TRUE(files::remove_all(folder / "tree"));
    EXPECT_FALSE(fs::exists(folder / "tree"));
    EXPECT_TRUE(files::remove_all(folder / "tree"));
}

// A user who is not root cannot empty a read-only folder: the folders of the tree are made
// writable first, but never a folder that a link in it points to.
TEST_F(RemoveTree, MakesTheTreesReadOnlyFoldersWritableFirst) {
    write("tree/locked/deeper/file", "x");
    write("tree/locked/file", "y");
    write("outside/kept", "z");
    fs::create_directory_symlink(folder / "outside", folder / "tree/locked/link");
    const auto read_only = fs::perms::owner_read | fs::perms::owner_exec;
    fs::permissions(folder / "outside", read_only);
    fs::permissions(folder / "tree/locked/deeper", read_only);
    fs::permissions(folder / "tree/locked", fs::perms::none);

    const vantora::testing::WithoutFileCapabilities as_a_user;
    ASSERT_TRUE(as_a_user.dropped()) << as_a_user.problem();
    EXPECT_FALSE(files::remove_all(folder / "tree"));
    ASSERT_TRUE(files::remove_tree(folder / "tree"));
    EXPECT_FALSE(fs::exists(folder / "tree"));
    EXPECT_EQ(fs::status(folder / "outside").permissions() & fs::perms::all, read_only);
    EXPECT_TRUE(fs::exists(folder / "outside/kept"));
}

// Links are removed as links, wherever they stand and whatever they point at: a folder of the
// user's beside the tree keeps all it holds and its permissions, while the tree's read-only
// folders are still cleared for a user who is not root.
TEST_F(RemoveTree, RemovesLinksAsLinksAndNeverWhatTheyPointAt) {
    struct Case {
        std::string title;
        fs::path removed;                                  // below `folder`
        std::vector<std::pair<fs::path, fs::path>> links;  // below `folder`, and their targets
    };
    const std::vector<Case> cases = {
        {"the tree itself a link to the user's folder", "link", {{"link", "mine"}}},
        {"a link to the user's folder", "tree", {{"tree/locked/link", folder / "mine"}}},
        {"a link to a file of the user's", "tree", {{"tree/locked/notes", folder / "mine/notes"}}},
        {"a link to the folder that holds the tree", "tree", {{"tree/locked/up", "../.."}}},
        {"a link to nowhere", "tree", {{"tree/gone", "missing"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        write("mine/notes", "the user's");
        write("mine/photos/cat.jpg", "meow");
        fs::permissions(folder / "mine/photos", fs::perms::owner_read | fs::perms::owner_exec);
        write("tree/locked/deeper/file", "x");
        write("tree/\xff\xfe not UTF-8", "y");  // names on disk are bytes
        for (const auto& [name, target] : c.links) fs::create_symlink(target, folder / name);
        fs::permissions(folder / "tree/locked/deeper", fs::perms::owner_read);
        fs::permissions(folder / "tree/locked", fs::perms::none);
        const auto mine = vantora::testing::tree_listing(folder / "mine");

        std::optional<vantora::testing::WithoutFileCapabilities> as_a_user(std::in_place);
        ASSERT_TRUE(as_a_user->dropped()) << as_a_user->problem();
        const auto removed = files::remove_tree(folder / c.removed);
        as_a_user.reset();
        EXPECT_TRUE(removed) << error_of(removed);
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / c.removed)));
        EXPECT_EQ(vantora::testing::tree_listing(folder / "mine"), mine);
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
}

// A process of the same user that swaps a read-only folder of the tree for a hard link to a
// file outside it, right after the removal has looked at that folder, never has that file's
// mode changed: a mode is changed only on the very folder that was looked at.
TEST_F(RemoveTree, AFolderSwappedForAHardLinkNeverHasTheLinkedFileChanged) {
    write("tree/locked/file", "x");
    fs::permissions(folder / "tree/locked", fs::perms::owner_read | fs::perms::owner_exec);
    const fs::path secret = write("secret", "the user's");
    fs::create_hard_link(secret, folder / "bait");
    const auto mode_of = [](const fs::path& path) {
        return fmt::format("{:04o}", static_cast<unsigned>(fs::status(path).permissions()));
    };
    const std::string secret_mode = mode_of(secret);

    const auto run = vantora::testing::run_pausing_after_lookup(
        "locked",
        [&] {
            ASSERT_EQ(::renameat2(AT_FDCWD, (folder / "tree/locked").c_str(), AT_FDCWD,
                                  (folder / "bait").c_str(), RENAME_EXCHANGE),
                      0)
                << std::strerror(errno);
        },
        [&] { return error_of(files::remove_tree(folder / "tree")); });
    ASSERT_EQ(run.problem, "");
    ASSERT_TRUE(run.paused);
    EXPECT_EQ(run.output,
              "dossier " + (folder / "tree/locked").string() + " remplacé pendant la suppression");
    EXPECT_EQ(mode_of(secret), secret_mode);
    EXPECT_EQ(vantora::testing::slurp(secret), "the user's");
}

// No mount point is entered, whatever its device: a disk mounted in the tree, or a folder of
// the user's bound there (a bind of a folder of the same disk has the tree's device number), in
// the tree or at the tree's own name, stays with all it holds. The rest goes, and the failure
// names what stayed and why.
TEST_F(RemoveTree, LeavesEveryMountThereWithAllItHolds) {
    struct Kind {
        const vantora::testing::MountKind& mount;
        std::string reason;
    };
    const std::vector<Kind> kinds = {
        {vantora::testing::own_disk, "autre système de fichiers"},
        {vantora::testing::same_disk_bind, "point de montage"},
        {vantora::testing::read_only_bind, "point de montage"},
        {vantora::testing::other_disk_bind, "autre système de fichiers"},
    };
    struct Place {
        std::string title;
        fs::path mounted;            // below `folder`
        std::vector<fs::path> gone;  // files below `folder`, off the mount
    };
    const std::vector<Place> places = {
        {"inside", "tree/a/mount", {"tree/a/beside", "tree/b/file"}},
        {"at the tree's name", "tree", {}},
    };
    for (const auto& kind : kinds) {
        for (const auto& place : places) {
            SCOPED_TRACE(kind.mount.title + ", " + place.title);
            {
                const vantora::testing::MountOfKind mount(kind.mount, folder / place.mounted,
                                                          sandbox.root() / "aside");
                if (!mount.mounted()) GTEST_SKIP() << mount.problem();
                for (const auto& off_mount : place.gone) write(off_mount, "x");
                sandbox.write(mount.shown() / "photos/cat.jpg", "meow");
                sandbox.write(mount.shown() / "notes", "the user's");
                const auto shown = vantora::testing::tree_listing(folder / place.mounted);

                EXPECT_EQ(error_of(files::remove_tree(folder / "tree")),
                          "dossier " + (folder / place.mounted).string() +
                              " laissé en place : " + kind.reason);
                EXPECT_EQ(vantora::testing::tree_listing(folder / place.mounted), shown);
                for (const auto& off_mount : place.gone)
                    EXPECT_FALSE(fs::exists(folder / off_mount)) << off_mount;
            }
            fs::remove_all(sandbox.root() / "aside");
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
    }
}

// What will not go stays, with a message that names it, and the rest of the tree goes; nothing
// outside the tree is changed to make it go.
TEST_F(RemoveTree, WhatWillNotGoIsNamedAndTheRestGoes) {
    constexpr uid_t another_user = 54321;
    write("tree/theirs/file", "x");
    write("tree/mine/file", "y");
    fs::permissions(folder / "tree/theirs", fs::perms::owner_all);
    ASSERT_EQ(::chown((folder / "tree/theirs").c_str(), another_user, another_user), 0);
    write("held/tree/file", "z");
    const auto read_only = fs::perms::owner_read | fs::perms::owner_exec;
    fs::permissions(folder / "held", read_only);

    {
        const vantora::testing::WithoutFileCapabilities as_a_user;
        ASSERT_TRUE(as_a_user.dropped()) << as_a_user.problem();
        EXPECT_EQ(
            error_of(files::remove_tree(folder / "tree")),
            "dossier " + (folder / "tree/theirs").string() + " illisible : Permission denied");
        EXPECT_EQ(error_of(files::remove_tree(folder / "held/tree")),
                  "suppression de " + (folder / "held/tree").string() +
                      " impossible : Permission denied");
    }
    EXPECT_EQ(names_in(folder / "tree"), std::vector<std::string>{"theirs"});
    EXPECT_TRUE(fs::exists(folder / "tree/theirs/file"));
    EXPECT_TRUE(fs::is_empty(folder / "held/tree"));
    EXPECT_EQ(fs::status(folder / "held").permissions() & fs::perms::all, read_only);
}

// `depth` folders named "d", each in the one before, below `top`, each holding a file and every
// `read_only_every`-th one read-only, as an archive may leave folders. Each is made relative to
// the one above it: no path could name the deepest ones.
void make_chain(const fs::path& top, int depth, int read_only_every) {
    fs::create_directories(top);
    int above = ::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(above, 0) << std::strerror(errno);
    for (int level = 1; level <= depth; ++level) {
        const mode_t mode = level % read_only_every == 0 ? 0500 : 0755;
        ASSERT_EQ(::mkdirat(above, "d", 0755), 0) << level << ": " << std::strerror(errno);
        const int below = ::openat(above, "d", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(above);
        above = below;
        ASSERT_GE(above, 0) << level << ": " << std::strerror(errno);
        const int file = ::openat(above, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0) << level << ": " << std::strerror(errno);
        ::close(file);
        ASSERT_EQ(::fchmodat(above, ".", mode, 0), 0) << level << ": " << std::strerror(errno);
    }
    ::close(above);
}

// A tree goes whole whatever its depth, read-only folders included, for a user who is not root,
// however few descriptors the process may still open.
TEST_F(RemoveTree, ATreeOfAnyDepthGoesWhole) {
    struct Case {
        std::string title;
        int depth;
        std::optional<rlim_t> descriptors;  // a lower soft limit of open descriptors
    };
    const std::vector<Case> cases = {
        {"deeper than the descriptors the process may open", 3000, 64},
        {"100,000 folders deep", 100'000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        make_chain(folder / "tree", c.depth, 1000);
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit lower = saved;
        if (c.descriptors) lower.rlim_cur = *c.descriptors;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lower), 0);
        std::optional<vantora::testing::WithoutFileCapabilities> as_a_user(std::in_place);
        ASSERT_TRUE(as_a_user->dropped()) << as_a_user->problem();
        const auto removed = files::remove_tree(folder / "tree");
        as_a_user.reset();
        ::setrlimit(RLIMIT_NOFILE, &saved);
        EXPECT_TRUE(removed) << error_of(removed).substr(0, 200);  // its path may be that deep
        EXPECT_FALSE(fs::exists(folder / "tree"));
        // What a failure left, with every descriptor: no recursive removal could take it.
        if (fs::exists(folder / "tree")) (void)files::remove_tree(folder / "tree");
    }
}

// A folder that moves out of the tree while the removal works far below it stops the removal
// when it comes back up: what then lies above that folder is not the tree, and nothing there
// is removed.
TEST_F(RemoveTree, AFolderMovedOutDuringTheRemovalStopsItThere) {
    constexpr int depth = 1000;
    constexpr int moved_level = 10;
    make_chain(folder / "tree", depth, depth);
    fs::path moved = folder / "tree";
    fs::path bottom = folder / "tree";
    for (int level = 1; level <= depth; ++level) {
        if (level <= moved_level) moved /= "d";
        bottom /= "d";
    }
    sandbox.write(bottom / "bottom", "far below");
    write("elsewhere/f", "the user's");

    const auto run = vantora::testing::run_pausing_after_lookup(
        "bottom",
        [&] {
            ASSERT_EQ(::rename(moved.c_str(), (folder / "elsewhere/d").c_str()), 0)
                << std::strerror(errno);
        },
        [&] { return error_of(files::remove_tree(folder / "tree")); });
    ASSERT_EQ(run.problem, "");
    ASSERT_TRUE(run.paused);
    EXPECT_EQ(run.output, "suppression arrêtée : dossier " + moved.string() +
                              " déplacé pendant la suppression");
    EXPECT_TRUE(fs::is_directory(folder / "elsewhere/d"));
    EXPECT_EQ(vantora::testing::slurp(folder / "elsewhere/f"), "the user's");
    EXPECT_TRUE(fs::is_directory(moved.parent_path()));
}

TEST_F(RemoveTree, AMissingPathIsAlreadyRemovedAndANameOfNoEntryOfItsOwnIsRefused) {
    EXPECT_TRUE(files::remove_tree(folder / "absent"));
    EXPECT_TRUE(files::remove_tree(folder / "absent/below"));
    write("kept", "x");
    // Each names the folder `folder` or its parent, which the removal would empty.
    for (const fs::path& refused : {folder / ".", folder / "..", folder / ""}) {
        EXPECT_EQ(error_of(files::remove_tree(refused)),
                  "suppression de " + refused.string() + " impossible : Invalid argument");
    }
    EXPECT_TRUE(fs::exists(folder / "kept"));
}

}  // namespace
