// plugin_exception.h -- a C++ exception thrown out of a call into the
// plug-in: caught at the call, as the caller of a C interface must, and
// named.  Nothing of ours unwinds because of it.
//
// In a worker the exception ends the process at once, from inside the call,
// so that the parent names it with the call's point like a crash
// (worker.cpp); elsewhere it becomes a PluginThrew.
#ifndef GRINPROBE_PLUGIN_EXCEPTION_H
#define GRINPROBE_PLUGIN_EXCEPTION_H

#include <stdexcept>
#include <string>

namespace grin {

class PluginThrew : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What is done with "the plug-in threw an exception (...)"; must not return.
using ThrowHandler = void (*)(const std::string &what);
void on_plugin_throw(ThrowHandler handler);

// Inside a catch (...): names the exception in flight and hands it on.
[[noreturn]] void plugin_threw();

// call() (a call into the plug-in), with whatever it throws caught here.
template <typename Call>
decltype(auto) call_plugin(Call &&call)
{
    try {
        return call();
    } catch (...) {
        plugin_threw();
    }
}

} // namespace grin

#endif
