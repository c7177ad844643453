// output_file_win32.cpp -- the output file on Windows: opened as the
// shell would open it, a regular file written through a temporary beside it
// and one rename (output_file.cpp has what the systems share).
#include "output_file.h"
#include "output_file_fail.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <windows.h>

#include "win_error.h"

namespace grin {

using output_file_detail::fail;

namespace {

// Keeps one of two handles to write through. The constructor keeps a non-disk handle open for
// direct writing, but only probes, identifies and closes a disk file. For a disk file the first
// write() creates a temporary next to the resolved target, later calls append to it, and commit()
// flushes, closes and moves it into place. Until committed is set, the destructor deletes the
// temporary and a target the constructor created. Failures leave through fail(), which throws, so
// no caller checks a status.
std::string last_error() { return system_message(GetLastError()); }

// Volume serial number and file index together tell whether two handles are one file, whatever
// paths led there. The numbers mean nothing while known is false, so comparisons test it first.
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
    // GetFileAttributesA reports on the link itself, so the reparse bit shows here although h was
    // opened through the link.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return path;
    std::vector<char> final(MAX_PATH * 4);
    const DWORD size = GetFinalPathNameByHandleA(h, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    // On success the size leaves out the terminator; when the buffer is too small it is the size
    // needed, so a value at or above the capacity means there is no usable path.
    if (size == 0 || size >= final.size())
        fail(path, path, "cannot follow the link: " + last_error());
    return std::string(final.data(), size);
}

void write_all(HANDLE h, const char *at, std::size_t left, const std::string &path, const std::string &target)
{
    while (left > 0) {
        // WriteFile takes a 32-bit count, so a larger size has to be split: 2.5 GiB goes out as 1,
        // 1 and 0.5 GiB when each call writes its whole chunk.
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

// At most one of device and temporary is open. Both are invalid between opening a disk file and
// the first write, which is how write() knows it must create the temporary.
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
    // Tested before the open, which would report a folder only as access denied.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        fail(path, path, "is a folder");
    // OPEN_EXISTING leaves the old contents alone, and asking for GENERIC_WRITE makes a file the
    // user may not write fail here, before any output is produced.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A missing parent folder gives ERROR_PATH_NOT_FOUND instead, so it is reported below and
    // nothing is created.
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
        // CREATE_NEW fails if another process made the file in between, so made is set only for a
        // file created here.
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
    // The temporary is opened without sharing, so it must be closed before DeleteFileA can remove
    // it.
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
            // The counter changes the name on each attempt, even when the process id and tick
            // count stay the same.
            const unsigned long long salt =
                (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^ GetTickCount64() ^
                (static_cast<unsigned long long>(++counter) * 0x9E3779B97F4A7C15ull);
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, ".%016llx", salt);
            s.temporary_name = s.target + suffix;
            s.temporary = CreateFileA(s.temporary_name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            // Only a taken name is worth another attempt; other errors end the loop at once, with
            // the name cleared so that the destructor deletes nothing.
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
    // Flushed before the move, so the target's name does not come to stand for contents still in
    // the cache.
    if (!FlushFileBuffers(s.temporary))
        fail(s.path, s.target, "writing failed: " + last_error());
    // MoveFileExA could not rename the file while this unshared handle was open.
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
    // Zero access asks for metadata only, so an unreadable file can still be compared; backup
    // semantics let a folder open too.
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
        // A process without this stream gets a null handle, and a console or pipe cannot be the
        // disk file being replaced.
        if (h == INVALID_HANDLE_VALUE || h == nullptr || GetFileType(h) != FILE_TYPE_DISK)
            continue;
        const Identity i = identity_of(h);
        if (i.known && i.volume == mine.volume && i.high == mine.high && i.low == mine.low)
            return which == STD_OUTPUT_HANDLE ? "standard output" : "standard error";
    }
    return nullptr;
}

void remove_unfinished_outputs() {}

} // namespace grin
