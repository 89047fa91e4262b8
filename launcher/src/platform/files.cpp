// Whole-file reads and atomic writes over POSIX calls, so errors carry errno's own message.
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace vantora::files {

namespace {

std::unexpected<Error> system_failure(const fs::path& path, int error_number) {
    return fail("{}: {}", path.string(), std::strerror(error_number));
}

std::unexpected<Error> system_failure(const fs::path& path, const std::error_code& ec) {
    return fail("{}: {}", path.string(), ec.message());
}

// Closes on scope exit; the descriptor stays owned by this guard alone.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }
    // Closes now; the errno of a failed close, else 0.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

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

// A name beside the target that no other writer in this or another process uses: the process
// id plus a counter, and O_EXCL in case an old leftover has the same name.
fs::path temporary_name(const fs::path& target) {
    static std::atomic<unsigned long> counter{0};
    return target.parent_path() /
           fmt::format(".{}.tmp-{}-{}", target.filename().string(), ::getpid(), counter++);
}

// Gives every folder of the tree, links not followed, its owner's permissions. What cannot be
// listed or changed is left for the removal to report.
void make_folders_writable(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path, ec))) return;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    // Each folder is changed when the iterator meets it, before it is entered.
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (it->symlink_status(entry_ec).type() == fs::file_type::directory)
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, entry_ec);
    }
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
    fs::path temporary;
    int fd_number = -1;
    for (int attempt = 0; attempt < 100 && fd_number < 0; ++attempt) {
        temporary = temporary_name(path);
        const auto create_mode = mode ? static_cast<mode_t>(*mode) : mode_t{0666};
        fd_number = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
        if (fd_number < 0 && errno != EEXIST) return system_failure(path, errno);
    }
    if (fd_number < 0) return system_failure(path, EEXIST);
    Descriptor fd(fd_number);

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
    // installation writes thousands of files.
    if (const int error_number = fd.close()) return abandon(error_number);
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

Result<void> remove_all(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return system_failure(path, ec);
    return {};
}

Result<void> remove_all_making_writable(const fs::path& path) {
    make_folders_writable(path);
    return files::remove_all(path);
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
