// output_file_posix.cpp -- the output file on POSIX: opened as the
// shell would open it, a regular file written through a temporary beside it
// and one rename (output_file.cpp has what the systems share).
#include "output_file.h"
#include "output_file_fail.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace grin {

using output_file_detail::fail;

namespace {

std::string reason() { return std::strerror(errno); }

// What a signal handler removes: the unfinished files' names, in storage
// fixed in advance (a handler may not allocate).
struct Unfinished {
    std::atomic<bool> used{false};
    char name[4096];
};
Unfinished unfinished[4];

Unfinished *remember(const std::string &name)
{
    if (name.size() >= sizeof unfinished[0].name)
        return nullptr;
    for (Unfinished &u : unfinished) {
        bool free = false;
        if (!u.used.load() && u.used.compare_exchange_strong(free, true)) {
            std::memcpy(u.name, name.c_str(), name.size() + 1);
            return &u;
        }
    }
    return nullptr;
}

void forget(Unfinished *&u)
{
    if (u)
        u->used.store(false);
    u = nullptr;
}

// The path of the file open on fd, as the system followed the links to it.
std::string path_of(int fd, const std::string &path)
{
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    for (std::size_t size = 256; size <= (1u << 16); size *= 2) {
        std::vector<char> text(size);
        const ssize_t n = readlink(link.c_str(), text.data(), size);
        if (n < 0)
            break;
        if (static_cast<std::size_t>(n) < size && text[0] == '/')
            return std::string(text.data(), static_cast<std::size_t>(n));
    }
    // No /proc: the path itself, when it is no link.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        return path;
    fail(path, path, "cannot tell where the link leads");
}

void write_all(int fd, const char *at, std::size_t left, const std::string &path, const std::string &target)
{
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(path, target, "writing failed: " + reason());
        at += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::string open_failure(int error)
{
    return error == EISDIR ? "is a folder" : std::strerror(error);
}

} // namespace

struct OutputFile::System {
    std::string path, target;
    bool device = false;      // written as it is, through fd
    bool fifo_waits = false;  // a FIFO with no reader yet: opened at the first write
    int fd = -1;              // the device's, or the temporary's
    std::string temporary;
    Unfinished *unfinished_temporary = nullptr, *unfinished_made = nullptr;
    bool made = false;        // target created for this file: removed unless committed
    bool committed = false;
    struct stat identity {};
};

OutputFile::OutputFile(const std::string &path) : system_(std::make_unique<System>())
{
    System &s = *system_;
    s.path = s.target = path;
    if (path.empty())
        throw OutputFileError("an empty file name");
    // As `>` opens it, but neither truncating nor waiting for a FIFO's reader.
    int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENXIO && stat(path.c_str(), &s.identity) == 0 && S_ISFIFO(s.identity.st_mode)) {
        s.device = s.fifo_waits = true;
        return;
    }
    if (fd < 0 && errno == ENOENT) {
        // New: made now, empty, as `>` would make it (through a link to
        // nothing, its target); replaced at commit, removed without one.
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0)
            fail(path, "", "cannot create it: " + reason());
        s.made = true;
    } else if (fd < 0) {
        fail(path, "", open_failure(errno));
    }
    fstat(fd, &s.identity);
    if (!S_ISREG(s.identity.st_mode)) {
        s.device = true;
        s.fd = fd;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return;
    }
    try {
        s.target = path_of(fd, path);
    } catch (...) {
        close(fd);
        if (s.made)
            unlink(path.c_str());
        throw;
    }
    close(fd);
    if (s.made)
        s.unfinished_made = remember(s.target);
}

OutputFile::~OutputFile()
{
    System &s = *system_;
    if (s.fd >= 0)
        close(s.fd);
    if (!s.committed) {
        if (!s.temporary.empty())
            unlink(s.temporary.c_str());
        struct stat st;
        // The file made for this one, if it is still that file.
        if (s.made && stat(s.target.c_str(), &st) == 0 && st.st_ino == s.identity.st_ino &&
            st.st_dev == s.identity.st_dev)
            unlink(s.target.c_str());
    }
    forget(s.unfinished_temporary);
    forget(s.unfinished_made);
}

void OutputFile::write(const char *data, std::size_t size)
{
    System &s = *system_;
    if (s.device && s.fifo_waits) {
        s.fd = open(s.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (s.fd < 0)
            fail(s.path, "", "cannot open: " + reason());
        s.fifo_waits = false;
    }
    if (!s.device && s.fd < 0) {
        std::string pattern = s.target + ".XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        s.fd = mkstemp(name.data());
        if (s.fd < 0)
            fail(s.path, s.target, "cannot create a temporary file beside it: " + reason());
        s.temporary = name.data();
        s.unfinished_temporary = remember(s.temporary);
        fcntl(s.fd, F_SETFD, FD_CLOEXEC);
        // The old file's permissions (the one made for this file has the umask's).
        if (fchmod(s.fd, s.identity.st_mode & 07777) != 0)
            fail(s.path, s.target, "cannot set the permissions: " + reason());
        if (fchown(s.fd, s.identity.st_uid, s.identity.st_gid) != 0) {
            // Only root or the group's members may keep another owner; not an error.
        }
    }
    write_all(s.fd, data, size, s.path, s.target);
}

void OutputFile::commit()
{
    System &s = *system_;
    if (s.device) {
        if (s.fifo_waits)
            write(nullptr, 0); // opened for its reader, then closed: an empty file
        const int fd = s.fd;
        s.fd = -1;
        if (close(fd) != 0)
            fail(s.path, "", "writing failed: " + reason());
        s.committed = true;
        return;
    }
    if (s.fd < 0)
        write(nullptr, 0); // empty contents: still a temporary to rename
    const int fd = s.fd;
    s.fd = -1;
    if (fsync(fd) != 0) {
        const std::string why = reason();
        close(fd);
        fail(s.path, s.target, "writing failed: " + why);
    }
    if (close(fd) != 0)
        fail(s.path, s.target, "writing failed: " + reason());
    if (rename(s.temporary.c_str(), s.target.c_str()) != 0)
        fail(s.path, s.target, "cannot replace it: " + reason());
    s.committed = true;
}

bool OutputFile::is(const std::string &other) const
{
    struct stat st;
    return stat(other.c_str(), &st) == 0 && st.st_dev == system_->identity.st_dev &&
           st.st_ino == system_->identity.st_ino;
}

const char *OutputFile::standard_stream() const
{
    const System &s = *system_;
    if (s.device)
        return nullptr; // written as it is, never replaced
    for (const int fd : {1, 2}) {
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_dev == s.identity.st_dev && st.st_ino == s.identity.st_ino)
            return fd == 1 ? "standard output" : "standard error";
    }
    return nullptr;
}

void remove_unfinished_outputs()
{
    for (Unfinished &u : unfinished)
        if (u.used.load())
            unlink(u.name);
}

} // namespace grin
