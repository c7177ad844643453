// plugin_output.cpp -- the plug-in's lines, each cut to its two ends.
#include "plugin_output.h"

#include <algorithm>

#include "escape.h"

namespace grin {

// Splits incoming chunks at newlines and writes each line to err_ with a prefix. take() gathers a
// line's pieces in head_ and tail_, which persist between calls, so a line may span several
// chunks; say() prints them and resets for the next. Text after the last newline waits for more
// bytes or flush().
void PluginOutput::add(const std::string &bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find('\n', at);
        take(bytes.data() + at, (end == std::string::npos ? bytes.size() : end) - at);
        if (end == std::string::npos)
            break;
        say();
        at = end + 1;
    }
}

void PluginOutput::flush()
{
    if (!head_.empty() || !tail_.empty())
        say();
}

void PluginOutput::take(const char *bytes, std::size_t size)
{
    // head_ never exceeds line_end_bytes, so the subtraction cannot wrap.
    const std::size_t to_head = std::min(size, line_end_bytes - head_.size());
    head_.append(bytes, to_head);
    tail_.append(bytes + to_head, size - to_head);
    // Trimming only past twice the limit means each erase drops more bytes than it moves.
    if (tail_.size() > 2 * line_end_bytes) {
        left_out_ += tail_.size() - line_end_bytes;
        tail_.erase(0, tail_.size() - line_end_bytes);
    }
}

void PluginOutput::say()
{
    // A 5000-byte line taken at once leaves 2048 in head_ and 2952 in tail_; 904 are cut here.
    if (tail_.size() > line_end_bytes) {
        left_out_ += tail_.size() - line_end_bytes;
        tail_.erase(0, tail_.size() - line_end_bytes);
    }
    std::string &last = tail_.empty() ? head_ : tail_;
    if (!last.empty() && last.back() == '\r')
        last.pop_back();
    err_ << "grinprobe: plug-in output: " << printable(head_);
    if (left_out_ > 0)
        err_ << " [... " << left_out_ << " bytes left out ...] ";
    err_ << printable(tail_) << '\n';
    head_.clear();
    tail_.clear();
    left_out_ = 0;
}

} // namespace grin
