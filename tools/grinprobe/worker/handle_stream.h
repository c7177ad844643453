// handle_stream.h -- stream buffers of the worker's own, which the plug-in
// cannot reach: its standard input over a descriptor (POSIX) or a handle
// (Windows); its standard output and error over a writer (frames on the
// channel, written out by the parent).  64 KiB a write or a read; an
// output's line ends become CR LF on Windows, as its text streams write them.
#ifndef GRINPROBE_HANDLE_STREAM_H
#define GRINPROBE_HANDLE_STREAM_H

#include <cstdint>
#include <functional>
#include <streambuf>
#include <string>
#include <vector>

namespace grin {

// The platform's writes and reads (worker_ends_posix.cpp, worker_ends_win32.cpp).
// write_handle writes all or fails with the reason; read_handle gives the
// count read, 0 at the end, -1 on failure.
bool write_handle(std::intptr_t handle, const char *data, std::size_t size, std::string &why);
long read_handle(std::intptr_t handle, char *data, std::size_t size);

// Line ends as the platform's text streams write them.
#if defined(_WIN32)
inline constexpr bool text_line_ends_crlf = true;
#else
inline constexpr bool text_line_ends_crlf = false;
#endif

class HandleOutput : public std::streambuf {
public:
    // Writes all of a piece, or fails with the reason.
    using Writer = std::function<bool(const char *data, std::size_t size, std::string &why)>;
    HandleOutput(Writer write, bool crlf);
    ~HandleOutput() override;
    // Why the last write failed, or "".
    const std::string &failure() const { return failure_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char *s, std::streamsize n) override;
    int sync() override;

private:
    bool flush_buffer();

    Writer write_;
    bool crlf_;
    std::vector<char> buffer_;
    std::string failure_;
};

class HandleInput : public std::streambuf {
public:
    explicit HandleInput(std::intptr_t handle);

protected:
    int_type underflow() override;

private:
    std::intptr_t handle_;
    std::vector<char> buffer_;
};

} // namespace grin

#endif
