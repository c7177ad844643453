// output_file.cpp -- a file opened as the shell would open it, and written
// in place only where that is safe: a device or FIFO as it is, a regular
// file through a unique temporary beside it and one rename.  The standard
// library has no exclusive create, permission copy or rename-over on both
// systems, so this speaks POSIX and Win32 directly.
#include "output_file.h"

#include "escape.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include "win_error.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace grin {

namespace {

// "PATH: REASON", or "PATH (link to TARGET): REASON" when the file is
// another than the path names.
[[noreturn]] void fail(const std::string &path, const std::string &target, const std::string &reason)
{
    std::string where = printable(path);
    if (!target.empty() && target != path)
        where += " (link to " + printable(target) + ")";
    throw OutputFileError(where + ": " + reason);
}

} // namespace

void write_file_safely(const std::string &path, const std::string &contents)
{
    OutputFile file(path);
    file.write(contents.data(), contents.size());
    file.commit();
}

#if defined(_WIN32)

namespace {

std::string last_error() { return system_message(GetLastError()); }

struct Identity {
    DWORD volume = 0, high = 0, low = 0;
    bool known = false;
};

Identity identity_of(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info))
        return {};
    return {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, true};
}

// The file a symbolic link or junction finally names; any other path as it is.
std::string final_path(HANDLE h, const std::string &path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return path;
    std::vector<char> final(MAX_PATH * 4);
    const DWORD size = GetFinalPathNameByHandleA(h, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    if (size == 0 || size >= final.size())
        fail(path, path, "cannot follow the link: " + last_error());
    return std::string(final.data(), size);
}

void write_all(HANDLE h, const char *at, std::size_t left, const std::string &path, const std::string &target)
{
    while (left > 0) {
        const DWORD chunk = static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, at, chunk, &written, nullptr))
            fail(path, target, "writing failed: " + last_error());
        at += written;
        left -= written;
    }
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

} // namespace

struct OutputFile::System {
    std::string path, target;
    HANDLE device = INVALID_HANDLE_VALUE; // written as it is
    HANDLE temporary = INVALID_HANDLE_VALUE;
    std::string temporary_name;
    bool made = false; // target created for this file: removed unless committed
    bool committed = false;
    Identity identity;
};

OutputFile::OutputFile(const std::string &path) : system_(std::make_unique<System>())
{
    System &s = *system_;
    s.path = s.target = path;
    if (path.empty())
        throw OutputFileError("an empty file name");
    // The file the path names now, wherever the process goes later.
    char full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (length > 0 && length < sizeof full)
        s.target = full;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        fail(path, path, "is a folder");
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
        h = CreateFileA(path.c_str(), GENERIC_WRITE, share_all, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            fail(path, path, "cannot create it: " + last_error());
        s.made = true;
    } else if (h == INVALID_HANDLE_VALUE) {
        fail(path, path, last_error());
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        s.device = h;
        return;
    }
    s.identity = identity_of(h);
    try {
        s.target = final_path(h, s.target);
    } catch (...) {
        CloseHandle(h);
        throw;
    }
    CloseHandle(h);
}

OutputFile::~OutputFile()
{
    System &s = *system_;
    if (s.device != INVALID_HANDLE_VALUE)
        CloseHandle(s.device);
    if (s.temporary != INVALID_HANDLE_VALUE)
        CloseHandle(s.temporary);
    if (s.committed)
        return;
    if (!s.temporary_name.empty())
        DeleteFileA(s.temporary_name.c_str());
    if (s.made)
        DeleteFileA(s.target.c_str());
}

void OutputFile::write(const char *data, std::size_t size)
{
    System &s = *system_;
    if (s.device != INVALID_HANDLE_VALUE) {
        write_all(s.device, data, size, s.path, s.target);
        return;
    }
    if (s.temporary == INVALID_HANDLE_VALUE) {
        // Created exclusively: a name already taken is never opened.
        static unsigned counter = 0;
        for (int attempt = 0; attempt < 100 && s.temporary == INVALID_HANDLE_VALUE; ++attempt) {
            const unsigned long long salt =
                (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^ GetTickCount64() ^
                (static_cast<unsigned long long>(++counter) * 0x9E3779B97F4A7C15ull);
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, ".%016llx", salt);
            s.temporary_name = s.target + suffix;
            s.temporary = CreateFileA(s.temporary_name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            const DWORD code = GetLastError();
            if (s.temporary == INVALID_HANDLE_VALUE && code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
                s.temporary_name.clear();
                fail(s.path, s.target, "cannot create a temporary file beside it: " + system_message(code));
            }
        }
        if (s.temporary == INVALID_HANDLE_VALUE) {
            s.temporary_name.clear();
            fail(s.path, s.target, "cannot create a temporary file beside it: every name tried is taken");
        }
    }
    write_all(s.temporary, data, size, s.path, s.target);
}

void OutputFile::commit()
{
    System &s = *system_;
    if (s.device != INVALID_HANDLE_VALUE) {
        CloseHandle(s.device);
        s.device = INVALID_HANDLE_VALUE;
        s.committed = true;
        return;
    }
    if (s.temporary == INVALID_HANDLE_VALUE)
        write(nullptr, 0); // empty contents: still a temporary to rename
    if (!FlushFileBuffers(s.temporary))
        fail(s.path, s.target, "writing failed: " + last_error());
    CloseHandle(s.temporary);
    s.temporary = INVALID_HANDLE_VALUE;
    if (!MoveFileExA(s.temporary_name.c_str(), s.target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail(s.path, s.target, "cannot replace it: " + last_error());
    s.committed = true;
}

bool OutputFile::is(const std::string &other) const
{
    const System &s = *system_;
    if (!s.identity.known)
        return false;
    HANDLE h = CreateFileA(other.c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const Identity i = identity_of(h);
    CloseHandle(h);
    return i.known && i.volume == s.identity.volume && i.high == s.identity.high && i.low == s.identity.low;
}

const char *OutputFile::standard_stream() const
{
    const Identity &mine = system_->identity;
    if (!mine.known)
        return nullptr;
    for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE h = GetStdHandle(which);
        if (h == INVALID_HANDLE_VALUE || h == nullptr || GetFileType(h) != FILE_TYPE_DISK)
            continue;
        const Identity i = identity_of(h);
        if (i.known && i.volume == mine.volume && i.high == mine.high && i.low == mine.low)
            return which == STD_OUTPUT_HANDLE ? "standard output" : "standard error";
    }
    return nullptr;
}

void remove_unfinished_outputs() {}

#else // POSIX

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

#endif

} // namespace grin
