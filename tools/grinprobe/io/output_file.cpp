// output_file.cpp -- a file written in place only where that is safe: a
// link's target, a device or FIFO as it is, and a regular file through a
// unique temporary beside it and one rename.  The standard library has no
// exclusive create, permission copy or rename-over on both systems, so this
// speaks POSIX and Win32 directly.
#include "output_file.h"

#include "escape.h"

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

// "PATH: REASON", or "PATH (link to TARGET): REASON" when a link was followed.
[[noreturn]] void fail(const std::string &path, const std::string &target, const std::string &reason)
{
    std::string where = printable(path);
    if (target != path)
        where += " (link to " + printable(target) + ")";
    throw OutputFileError(where + ": " + reason);
}

#if defined(_WIN32)

std::string last_error() { return system_message(GetLastError()); }

// The file a symbolic link or junction finally names; any other path as it is.
std::string resolve_links(const std::string &path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return path;
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        fail(path, path, "cannot follow the link: " + last_error());
    std::vector<char> final(MAX_PATH * 4);
    const DWORD size = GetFinalPathNameByHandleA(h, final.data(), static_cast<DWORD>(final.size()),
                                                 FILE_NAME_NORMALIZED);
    const std::string why = last_error();
    CloseHandle(h);
    if (size == 0 || size >= final.size())
        fail(path, path, "cannot follow the link: " + why);
    return std::string(final.data(), size);
}

void write_all(HANDLE h, const std::string &contents, const std::string &path,
               const std::string &target)
{
    const char *at = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const DWORD chunk = static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, at, chunk, &written, nullptr))
            fail(path, target, "writing failed: " + last_error());
        at += written;
        left -= written;
    }
}

// A device (NUL, CON, a pipe) opened as it exists; INVALID_HANDLE_VALUE for
// a file on disk or one that does not exist yet.
HANDLE open_device(const std::string &target)
{
    HANDLE h = CreateFileA(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_DISK)
        return h;
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    return INVALID_HANDLE_VALUE;
}

// The temporary, created exclusively: a name already taken is never opened.
HANDLE create_temporary(const std::string &path, const std::string &target, std::string &name)
{
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned long long salt =
            (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^ GetTickCount64() ^
            (static_cast<unsigned long long>(++counter) * 0x9E3779B97F4A7C15ull);
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%016llx", salt);
        name = target + suffix;
        HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return h;
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
            fail(path, target, "cannot create a temporary file beside it: " + system_message(code));
    }
    fail(path, target, "cannot create a temporary file beside it: every name tried is taken");
}

} // namespace

void write_file_safely(const std::string &path, const std::string &contents)
{
    if (path.empty())
        throw OutputFileError("an empty file name");
    const std::string target = resolve_links(path);
    const DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        fail(path, target, "is a folder");

    if (HANDLE device = open_device(target); device != INVALID_HANDLE_VALUE) {
        try {
            write_all(device, contents, path, target);
        } catch (...) {
            CloseHandle(device);
            throw;
        }
        CloseHandle(device);
        return;
    }

    std::string temporary;
    HANDLE h = create_temporary(path, target, temporary);
    try {
        write_all(h, contents, path, target);
        if (!FlushFileBuffers(h))
            fail(path, target, "writing failed: " + last_error());
    } catch (...) {
        CloseHandle(h);
        DeleteFileA(temporary.c_str());
        throw;
    }
    CloseHandle(h);
    if (!MoveFileExA(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const std::string why = last_error();
        DeleteFileA(temporary.c_str());
        fail(path, target, "cannot replace it: " + why);
    }
}

#else // POSIX

std::string reason() { return std::strerror(errno); }

std::string folder_of(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string read_link(const std::string &link, const std::string &path)
{
    for (std::size_t size = 256;; size *= 2) {
        std::vector<char> text(size);
        const ssize_t n = readlink(link.c_str(), text.data(), size);
        if (n < 0)
            fail(path, link, "cannot read the link: " + reason());
        if (static_cast<std::size_t>(n) < size)
            return std::string(text.data(), static_cast<std::size_t>(n));
    }
}

// Follows symbolic links, a relative one from the folder it lies in, as
// open() would; at most 40 of them, the kernel's own limit.  A link to
// nothing names the file to create.
std::string resolve_links(const std::string &path)
{
    std::string p = path;
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        const std::string to = read_link(p, path);
        p = (!to.empty() && to[0] == '/') ? to : folder_of(p) + "/" + to;
    }
    fail(path, p, "too many levels of symbolic links");
}

void write_all(int fd, const std::string &contents, const std::string &path,
               const std::string &target)
{
    const char *at = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const ssize_t n = write(fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(path, target, "writing failed: " + reason());
        at += n;
        left -= static_cast<std::size_t>(n);
    }
}

// A device or FIFO: written as it is, never replaced (a FIFO waits for its reader).
void write_directly(const std::string &path, const std::string &target, const std::string &contents)
{
    const int fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        fail(path, target, "cannot open: " + reason());
    try {
        write_all(fd, contents, path, target);
    } catch (...) {
        close(fd);
        throw;
    }
    if (close(fd) != 0)
        fail(path, target, "writing failed: " + reason());
}

mode_t new_file_mode()
{
    // What open(..., 0666) would give: the umask can only be read by setting it.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A regular file, or none yet: a temporary of a unique name beside it,
// with its permissions (and owner, where allowed), renamed over it.
void write_by_rename(const std::string &path, const std::string &target,
                     const std::string &contents, const struct stat *old)
{
    std::string pattern = target + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
        fail(path, target, "cannot create a temporary file beside it: " + reason());
    const std::string temporary = name.data();
    try {
        if (fchmod(fd, old ? old->st_mode & 07777 : new_file_mode()) != 0)
            fail(path, target, "cannot set the permissions: " + reason());
        if (old && fchown(fd, old->st_uid, old->st_gid) != 0) {
            // Only root or the group's members may keep another owner; not an error.
        }
        write_all(fd, contents, path, target);
        if (fsync(fd) != 0)
            fail(path, target, "writing failed: " + reason());
    } catch (...) {
        close(fd);
        unlink(temporary.c_str());
        throw;
    }
    if (close(fd) != 0) {
        const std::string why = reason();
        unlink(temporary.c_str());
        fail(path, target, "writing failed: " + why);
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        const std::string why = reason();
        unlink(temporary.c_str());
        fail(path, target, "cannot replace it: " + why);
    }
}

} // namespace

void write_file_safely(const std::string &path, const std::string &contents)
{
    if (path.empty())
        throw OutputFileError("an empty file name");
    const std::string target = resolve_links(path);
    struct stat st;
    if (stat(target.c_str(), &st) != 0) {
        if (errno != ENOENT)
            fail(path, target, reason());
        write_by_rename(path, target, contents, nullptr);
    } else if (S_ISDIR(st.st_mode)) {
        fail(path, target, "is a folder");
    } else if (S_ISREG(st.st_mode)) {
        write_by_rename(path, target, contents, &st);
    } else {
        write_directly(path, target, contents);
    }
}

#endif

} // namespace grin
