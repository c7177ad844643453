// handle_stream.cpp -- buffering over the platform's writes and reads.
#include "handle_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace grin {

namespace {
constexpr std::size_t buffer_size = 1 << 16;
}

HandleOutput::HandleOutput(Writer write, bool crlf) : write_(std::move(write)), crlf_(crlf), buffer_(buffer_size)
{
    // The put area spans the whole buffer, so overflow runs only once 65536 bytes are waiting.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

HandleOutput::~HandleOutput() { flush_buffer(); }

// Hands the waiting bytes to write_ in one call. The put area is reset first, so a failed write
// discards them and overflow still finds room afterwards.
bool HandleOutput::flush_buffer()
{
    const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    // With nothing to write, the answer is still false after an earlier failure, so a later sync
    // reports it again.
    if (size == 0)
        return failure_.empty();
    if (!failure_.empty())
        return false; // a stream that failed stays failed
    std::string why;
    bool ok;
    if (crlf_) {
        std::string text;
        text.reserve(size + size / 16);
        // Four bytes "a\nb\n" go out as the six "a\r\nb\r\n"; buffer_ itself is left unchanged.
        for (std::size_t i = 0; i < size; ++i) {
            if (buffer_[i] == '\n')
                text += '\r';
            text += buffer_[i];
        }
        ok = write_(text.data(), text.size(), why);
    } else {
        ok = write_(buffer_.data(), size, why);
    }
    // A non-empty failure_ is what marks the stream as failed, so a writer that gives no reason
    // still needs some text here.
    if (!ok)
        failure_ = why.empty() ? "write failed" : why;
    return ok;
}

HandleOutput::int_type HandleOutput::overflow(int_type c)
{
    if (!flush_buffer())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    // When c is eof this was a flush only, and not_eof turns it into a value that callers do not
    // take for failure.
    return traits_type::not_eof(c);
}

// Copies in pieces as room allows: 100000 bytes into an empty buffer are 65536, a flush, then
// 34464 left waiting. A failed flush returns the short count.
std::streamsize HandleOutput::xsputn(const char *s, std::streamsize n)
{
    std::streamsize done = 0;
    while (done < n) {
        if (pptr() == epptr() && !flush_buffer())
            return done;
        const std::streamsize room = epptr() - pptr();
        const std::streamsize take = std::min(room, n - done);
        std::memcpy(pptr(), s + done, static_cast<std::size_t>(take));
        pbump(static_cast<int>(take));
        done += take;
    }
    return done;
}

int HandleOutput::sync() { return flush_buffer() ? 0 : -1; }

HandleInput::HandleInput(std::intptr_t handle) : handle_(handle), buffer_(buffer_size)
{
    // An empty get area makes the first read call underflow.
    setg(buffer_.data(), buffer_.data(), buffer_.data());
}

HandleInput::int_type HandleInput::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    const long got = read_handle(handle_, buffer_.data(), buffer_.size());
    // A failed read ends the input just as its real end does.
    if (got <= 0)
        return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return traits_type::to_int_type(*gptr());
}

} // namespace grin
