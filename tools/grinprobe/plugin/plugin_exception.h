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
#if defined(__GLIBCXX__) && !defined(_WIN32)
#include <cxxabi.h>
#endif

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

// call() (a call into the plug-in), with whatever it throws caught here;
// but a thread's end (pthread_exit unwinds as a "forced unwind") goes on,
// as it must.
template <typename Call>
decltype(auto) catch_plugin_throw(Call &&call)
{
    try {
        return call();
#if defined(__GLIBCXX__) && !defined(_WIN32)
    } catch (abi::__forced_unwind &) {
        throw;
#endif
    } catch (...) {
        plugin_threw();
    }
}

} // namespace grin

#endif
