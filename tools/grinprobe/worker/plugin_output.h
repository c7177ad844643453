// plugin_output.h -- what the plug-in writes to its standard output and
// error, relayed to ours a line at a time, each line marked as the
// plug-in's.  A line is kept to its first and last line_end_bytes, with how
// much was left out between them, so that relaying costs one look at each
// byte and memory stays bounded however much the plug-in writes without a
// newline.
#ifndef GRINPROBE_PLUGIN_OUTPUT_H
#define GRINPROBE_PLUGIN_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace grin {

class PluginOutput {
public:
    explicit PluginOutput(std::ostream &err) : err_(err) {}
    ~PluginOutput() { flush(); }
    void add(const std::string &bytes);
    void flush(); // a last line without its newline

    static constexpr std::size_t line_end_bytes = 2048;

private:
    void take(const char *bytes, std::size_t size);
    void say();

    std::ostream &err_;
    std::string head_, tail_; // the line's first bytes, and the last ones after them
    std::uint64_t left_out_ = 0;
};

} // namespace grin

#endif
