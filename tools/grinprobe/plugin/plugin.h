// plugin.h -- loading a GRIN plug-in by path, the way a host does.
//
// A plug-in of this kind is a shared library that exports two C functions
// by name: the type query "tolmumrtype" and an evaluator named like the
// module file's stem (tolm_udg_sph.dll -> "tolm_udg_sph").
#ifndef GRINPROBE_PLUGIN_H
#define GRINPROBE_PLUGIN_H

#include <array>
#include <memory>
#include <stdexcept>
#include <string>

#include "plugin_abi.h"

namespace grin {

class PluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file name without its folder and its last extension.
std::string module_stem(const std::string &path);

// A loaded module and its two entry points.  The constructor throws
// PluginError naming the file and what was wrong with it.
class Plugin {
public:
    explicit Plugin(const std::string &path);
    ~Plugin();
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    const std::string &path() const { return path_; }
    const std::string &evaluator_name() const { return evaluator_name_; }
    TypeQueryFn type_query() const { return type_query_; }
    EvaluatorFn evaluator() const { return evaluator_; }

    // The four bytes the type query writes.
    std::array<char, 4> type_tag() const;

    // Throws PluginError unless the type tag is "GRN".
    void require_grin() const;

    // On 32-bit Windows, what is wrong with how the two functions return
    // ("... it is __stdcall"), or "" when both are cdecl, as a host calls
    // them; calls each once (the evaluator at the origin of the sample
    // profile).  Elsewhere there is one convention: always "".
    std::string calling_convention_problem() const;

    // Throws PluginError when calling_convention_problem() is not "".
    void require_cdecl() const;

private:
    std::string path_;
    std::string evaluator_name_;
    void *handle_ = nullptr;
    TypeQueryFn type_query_ = nullptr;
    EvaluatorFn evaluator_ = nullptr;
};

// The one way a command opens its plug-in: loaded, its type tag checked
// and, with check_convention, its calling convention (a command other than check
// would print numbers from a corrupted stack), each step named to the
// progress listener first.  Throws PluginError.
std::unique_ptr<Plugin> open_plugin(const std::string &path, bool check_convention);

// "grinprobe: error: loading plug-in: WHY", the one message for a refused plug-in.
std::string plugin_error_message(const PluginError &e);

} // namespace grin

#endif // GRINPROBE_PLUGIN_H
