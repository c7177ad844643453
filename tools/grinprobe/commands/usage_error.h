// usage_error.h -- a mistake in grinprobe's arguments.
#ifndef GRINPROBE_USAGE_ERROR_H
#define GRINPROBE_USAGE_ERROR_H

#include <stdexcept>
#include <string>

#include "invocation.h"

namespace grin {

// A mistake in the arguments.  The message names the option or argument
// and what was expected; `command` picks the usage shown after it.
class UsageError : public std::runtime_error {
public:
    UsageError(Command command, const std::string &message)
        : std::runtime_error(message), command_(command)
    {
    }
    Command command() const { return command_; }

private:
    Command command_;
};

} // namespace grin

#endif
