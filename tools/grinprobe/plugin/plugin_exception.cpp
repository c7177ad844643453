// plugin_exception.cpp -- the exception in flight put into words.
#include "plugin_exception.h"

#include <atomic>
#include <exception>

#include "escape.h"

namespace grin {

namespace {

std::atomic<ThrowHandler> handler{nullptr};

// "(bad coefficient)" for a std::exception, its what(); the rest unnamed.
std::string what_was_thrown()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return "the plug-in threw an exception (" + printable(e.what()) + ")";
    } catch (...) {
        return "the plug-in threw an exception (not a std::exception)";
    }
}

} // namespace

void on_plugin_throw(ThrowHandler h) { handler.store(h); }

void plugin_threw()
{
    const std::string what = what_was_thrown();
    if (const ThrowHandler h = handler.load())
        h(what);
    throw PluginThrew(what);
}

} // namespace grin
