// Whole-file reads and atomic writes over POSIX calls, so errors carry errno's own message.
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/descriptor.hpp"
#include "platform/file_identity.hpp"

namespace vantora::files {

namespace {

std::unexpected<Error> system_failure(const fs::path& path, int error_number) {
    return fail("{}: {}", path.string(), std::strerror(error_number));
}

std::unexpected<Error> system_failure(const fs::path& path, const std::error_code& ec) {
    return fail("{}: {}", path.string(), ec.message());
}

// Writes everything, going on after partial writes and interruptions; errno on failure, else 0.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// The temporaries of a target named NAME are named ".NAME.tmp-<process id>-<counter>".
constexpr std::string_view temporary_mark = ".tmp-";

// A name beside the target that no other writer in this or another process uses: the process
// id plus a counter, and O_EXCL in case an old leftover has the same name.
fs::path temporary_name(const fs::path& target) {
    static std::atomic<unsigned long> counter{0};
    return target.parent_path() / fmt::format(".{}{}{}-{}", target.filename().string(),
                                              temporary_mark, ::getpid(), counter++);
}

bool is_number(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The name of the target whose temporary `entry` is, if it has exactly that form.
std::optional<std::string_view> target_of_temporary(std::string_view entry) {
    if (!entry.starts_with('.')) return std::nullopt;
    const auto mark = entry.rfind(temporary_mark);
    if (mark == std::string_view::npos || mark < 2) return std::nullopt;
    const std::string_view counters = entry.substr(mark + temporary_mark.size());
    const auto dash = counters.find('-');
    if (dash == std::string_view::npos || !is_number(counters.substr(0, dash)) ||
        !is_number(counters.substr(dash + 1)))
        return std::nullopt;
    return entry.substr(1, mark - 1);
}

// True while `path` is the regular file open at `fd`.
bool names_open_file(const fs::path& path, int fd) {
    struct stat open_file {};
    struct stat named {};
    return ::fstat(fd, &open_file) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           S_ISREG(named.st_mode) && open_file.st_dev == named.st_dev &&
           open_file.st_ino == named.st_ino;
}

// A writer holds an exclusive lock on its temporary from before its first byte until after the
// rename, and the kernel drops the locks of a process that ended however it ended. So a
// temporary whose lock can be taken has no writer, in this process or another: it is what a
// stopped write left, and is removed. True when it is gone or cannot be looked at; false while a
// writer holds it.
bool clear_if_stopped(const fs::path& temporary) {
    Descriptor fd(
        ::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return true;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
    // Checked once locked: the name may have gone to a new file since it was opened.
    if (names_open_file(temporary, fd.get())) ::unlink(temporary.c_str());
    return true;
}

// Clears what stopped writers left in each folder this process writes into. A folder is listed
// once, at the first write there: a listing per write would cost more than writing a small file,
// and a stopped writer's leftovers are there from the start (those of a launcher that stops while
// this one runs, the next start clears). That listing removes every unlocked temporary, whatever
// its target: names carry versions (mods, asset indexes), so an old name may never be written
// again. The temporaries a live writer held then stay candidates, by target name, for the next
// write of their target.
class StoppedTemporaries {
  public:
    void clear_for(const fs::path& target) {
        const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        std::lock_guard lock(mutex_);
        auto [listed, first] = by_folder_.try_emplace(folder);
        ByTarget& held = listed->second;
        if (first) {
            for (auto& [name, temporaries] : list(folder)) {
                if (clear_stopped(folder, temporaries)) held.emplace(name, std::move(temporaries));
            }
            return;
        }
        const auto found = held.find(target.filename().string());
        if (found != held.end() && !clear_stopped(folder, found->second)) held.erase(found);
    }

  private:
    using ByTarget = std::map<std::string, std::vector<std::string>, std::less<>>;

    // Removes the stopped writers' temporaries from the list; true while some are still held.
    static bool clear_stopped(const fs::path& folder, std::vector<std::string>& temporaries) {
        std::erase_if(temporaries,
                      [&](const std::string& name) { return clear_if_stopped(folder / name); });
        return !temporaries.empty();
    }

    // Links and other kinds of file are never taken for a temporary.
    static ByTarget list(const fs::path& folder) {
        ByTarget found;
        const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
        if (!listing) return found;
        while (const dirent* entry = ::readdir(listing.get())) {
            if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
            if (const auto target = target_of_temporary(entry->d_name))
                found[std::string(*target)].emplace_back(entry->d_name);
        }
        return found;
    }

    std::mutex mutex_;
    // The temporaries still held at the last look, by folder and target name.
    std::map<fs::path, ByTarget> by_folder_;
};

void clear_stopped_temporaries(const fs::path& target) {
    // Never destroyed: a task may still write while the process ends.
    static auto* const stopped = new StoppedTemporaries;
    stopped->clear_for(target);
}

struct Temporary {
    fs::path path;
    Descriptor fd;
};

// Creates a temporary of `target` for this writer alone and locks it. Between the creation and
// the lock, a clearer may lock the new file first and remove it: a writer whose file no longer
// stands at its name gives it up and takes another name.
Result<Temporary> create_temporary(const fs::path& target, mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path path = temporary_name(target);
        Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            return system_failure(target, errno);
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) continue;
            const int error_number = errno;
            ::unlink(path.c_str());
            return system_failure(target, error_number);
        }
        if (names_open_file(path, fd.get())) return Temporary{std::move(path), std::move(fd)};
    }
    return system_failure(target, EEXIST);
}

}  // namespace

Result<std::string> read_file(const fs::path& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return system_failure(path, errno);
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return system_failure(path, errno);
        }
        if (got == 0) return content;
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes) {
    return write_file_atomic(path, bytes, std::nullopt);
}

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes,
                               std::optional<fs::perms> mode) {
    clear_stopped_temporaries(path);
    auto created = create_temporary(path, mode ? static_cast<mode_t>(*mode) : mode_t{0666});
    if (!created) return std::unexpected(std::move(created.error()));
    const auto& [temporary, fd] = *created;

    auto abandon = [&](int error_number) {
        ::unlink(temporary.c_str());
        return system_failure(path, error_number);
    };
    // A given mode holds from the first byte; otherwise a replaced file keeps its permissions
    // (an executable stays executable).
    struct stat existing {};
    if (mode) {
        if (::fchmod(fd.get(), static_cast<mode_t>(*mode)) != 0) return abandon(errno);
    } else if (::stat(path.c_str(), &existing) == 0 &&
               ::fchmod(fd.get(), existing.st_mode & 07777) != 0) {
        return abandon(errno);
    }
    if (const int error_number = write_all(fd.get(), bytes)) return abandon(error_number);
    // No fsync: readers need the old or the new content, not durability across a crash, and an
    // installation writes thousands of files. A write error that shows only at a close (NFS)
    // must stop the rename, yet the lock must last until after it: a duplicate is closed.
    const int duplicate = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) return abandon(errno);
    if (const int error_number = Descriptor(duplicate).close()) return abandon(error_number);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return abandon(errno);
    return {};
}

Result<void> create_dirs(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return system_failure(path, ec);
    // create_directories reports success for an existing file of that name.
    if (!fs::is_directory(path, ec)) return system_failure(path, ENOTDIR);
    return {};
}

Result<void> create_dir(const fs::path& path) {
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return system_failure(path, errno);
    struct stat created {};
    if (::lstat(path.c_str(), &created) != 0) return system_failure(path, errno);
    if (!S_ISDIR(created.st_mode)) return system_failure(path, ENOTDIR);
    return {};
}

Result<void> remove_all(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return system_failure(path, ec);
    return {};
}

Result<bool> same_mount(const fs::path& first, const fs::path& second) {
    const auto identity_of = [](const fs::path& path) -> Result<FileIdentity> {
        const Descriptor fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
        if (fd.get() < 0) return system_failure(path, errno);
        const auto status = file_status(fd.get(), "");
        if (!status) return system_failure(path, status.error());
        return status->identity;
    };
    const auto first_identity = identity_of(first);
    if (!first_identity) return std::unexpected(first_identity.error());
    const auto second_identity = identity_of(second);
    if (!second_identity) return std::unexpected(second_identity.error());
    return first_identity->device == second_identity->device &&
           first_identity->mount == second_identity->mount;
}

Result<fs::path> create_unique_dir(const fs::path& parent, std::string_view prefix) {
    std::string name = (parent / fmt::format("{}XXXXXX", prefix)).string();
    if (::mkdtemp(name.data()) == nullptr) return system_failure(parent, errno);
    return fs::path(name);
}

Result<void> rename(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec)
        return fail("déplacement de {} vers {} impossible : {}", from.string(), to.string(),
                    ec.message());
    return {};
}

}  // namespace vantora::files
