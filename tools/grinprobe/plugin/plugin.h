// plugin.h -- loading a GRIN plug-in by path, the way a host does.
//
// A plug-in of this kind is a shared library that exports two C functions
// by name: the type query "tolmumrtype" and an evaluator named like the
// module file's stem (tolm_udg_sph.dll -> "tolm_udg_sph").
#ifndef GRINPROBE_PLUGIN_H
#define GRINPROBE_PLUGIN_H

#include <array>
#include <stdexcept>
#include <string>

#if defined(_WIN32) && defined(__i386__)
#define GRIN_CDECL __cdecl
#else
#define GRIN_CDECL
#endif

namespace grin {

extern "C" {
typedef char *(GRIN_CDECL *TypeQueryFn)(char *type);
typedef void(GRIN_CDECL *EvaluatorFn)(void *reserved, const double *n0, const double *coef,
                                      const double *xyz, double *n, double *ngradn);
}

// The tag a GRIN plug-in writes: "GRN" and a zero byte.
inline constexpr std::array<char, 4> grin_type_tag = {'G', 'R', 'N', '\0'};

class PluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file name without its folder and its last extension.
std::string module_stem(const std::string &path);

// What is wrong when the type query and the evaluator moved the stack
// pointer by these many bytes across a cdecl call; "" when neither did.
std::string stack_change_problem(long type_query_change, long evaluator_change);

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

} // namespace grin

#endif // GRINPROBE_PLUGIN_H
