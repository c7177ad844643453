// plugin.cpp -- dlopen / LoadLibrary behind one small class.
#include "plugin.h"
#include "error_report.h"

#include "call_board.h"
#include "escape.h"
#include "evaluation.h"
#include "fp_keeper.h"
#include "module_format.h"
#include "plugin_exception.h"
#include "progress.h"
#include "stack_probe.h"

#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>

#include "win_error.h"
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace grin {

namespace {

#if defined(_WIN32)
void *open_module(const std::string &path, std::string &error)
{
    // A bare file name means the file here, not a search of the system folders.
    char full[MAX_PATH * 4];
    const DWORD len = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    const char *name = (len > 0 && len < sizeof full) ? full : path.c_str();
    // "Module not found" would not say whether the file or a DLL it needs is missing.
    if (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) {
        error = "no such file";
        return nullptr;
    }
    HMODULE module = LoadLibraryExA(name, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        error = system_message(GetLastError());
    return reinterpret_cast<void *>(module);
}

void *find_symbol(void *handle, const char *name)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void close_module(void *handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

// An exported function lies in executable memory; exported data does not.
template <typename F>
bool is_code(F function)
{
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void *>(function), &info, sizeof info) == 0)
        return true; // cannot tell: let the call decide
    const DWORD executable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return (info.Protect & executable) != 0;
}
#else
void *open_module(const std::string &path, std::string &error)
{
    // dlopen searches the library path for a name without a slash; a host
    // given a path means that file.
    const std::string name = path.find('/') == std::string::npos ? "./" + path : path;
    void *handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        error = why ? why : "dlopen failed";
        // glibc starts with the name it was given; the caller names the file.
        if (error.compare(0, name.size() + 2, name + ": ") == 0)
            error.erase(0, name.size() + 2);
    }
    return handle;
}

void *find_symbol(void *handle, const char *name) { return dlsym(handle, name); }

void close_module(void *handle) { dlclose(handle); }

// The symbol table says whether an exported name is a function or data.
template <typename F>
bool is_code(F function)
{
    Dl_info info;
    void *entry = nullptr;
    if (!dladdr1(reinterpret_cast<void *>(function), &info, &entry, RTLD_DL_SYMENT) || !entry)
        return true; // cannot tell: let the call decide
    const int type = ELF64_ST_TYPE(static_cast<const ElfW(Sym) *>(entry)->st_info);
    return type != STT_OBJECT && type != STT_TLS && type != STT_COMMON;
}
#endif

// ".so", ".dll": the file name's last extension, dot included.
std::string module_suffix(const std::string &path)
{
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash + 2))
        return "";
    return path.substr(dot);
}

} // namespace

std::string module_stem(const std::string &path)
{
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

Plugin::Plugin(const std::string &path) : path_(path), evaluator_name_(module_stem(path))
{
    std::string error;
    {
        const PluginCall call; // the module's constructors run here
        handle_ = catch_plugin_throw([&] { return open_module(path, error); });
        keep_fp_after_call("while loading");
    }
    if (!handle_) {
        // The loader's words for a module of another machine mislead.
        const std::string foreign = foreign_module_problem(path);
        throw PluginError(printable(path) + ": " + (foreign.empty() ? printable(error) : foreign));
    }

    type_query_ = reinterpret_cast<TypeQueryFn>(find_symbol(handle_, "tolmumrtype"));
    evaluator_ = reinterpret_cast<EvaluatorFn>(find_symbol(handle_, evaluator_name_.c_str()));
    const char *missing = !type_query_ ? "tolmumrtype" : !evaluator_ ? evaluator_name_.c_str() : nullptr;
    const char *data = !missing && !is_code(type_query_) ? "tolmumrtype"
                       : !missing && !is_code(evaluator_) ? evaluator_name_.c_str()
                                                          : nullptr;
    if (data) {
        const std::string what = printable(path) + ": " + quoted(data) +
                                 " is exported as data, not as a function (a variable or table of that name?); "
                                 "calling it would run its bytes";
        {
            const PluginCall call;
            close_module(handle_);
        }
        handle_ = nullptr;
        throw PluginError(what);
    }
    if (missing) {
        // The usual causes: C++ name mangling, a stdcall decoration, a
        // file renamed after the build.
        const std::string what = printable(path) + ": no exported function " + quoted(missing) +
                                 " (exported names are case-sensitive and undecorated; in C++ declare them "
                                 "extern \"C\"; the evaluator must be named like the file: " +
                                 quoted(evaluator_name_ + module_suffix(path)) + " exports " +
                                 quoted(evaluator_name_) + ")";
        {
            const PluginCall call;
            close_module(handle_);
        }
        handle_ = nullptr;
        throw PluginError(what);
    }
}

Plugin::~Plugin()
{
    if (!handle_)
        return;
    progress_phase("while unloading the plug-in");
    const PluginCall call; // the module's destructors run here
    close_module(handle_);
}

std::array<char, 4> Plugin::type_tag() const
{
    // Room to spare on both sides, so a plug-in that writes outside its
    // four bytes cannot overrun our stack; what it wrote there is not our tag.
    char buffer[256];
    std::memset(buffer, 0, sizeof buffer);
    char *const type = buffer + 96;
    query_type(type_query_, type);
    return {type[0], type[1], type[2], type[3]};
}

void Plugin::require_grin() const
{
    const std::array<char, 4> tag = type_tag();
    if (tag != grin_type_tag)
        throw PluginError(printable(path_) + ": type tag is \"" + escape_bytes(tag.data(), tag.size()) +
                          "\", expected \"GRN\\x00\"");
}

std::string Plugin::calling_convention_problem() const
{
    return grin::calling_convention_problem(type_query_, evaluator_, sample_profile);
}

void Plugin::require_cdecl() const
{
    const std::string problem = calling_convention_problem();
    if (!problem.empty())
        throw PluginError(printable(path_) + ": " + problem);
}

std::unique_ptr<Plugin> open_plugin(const std::string &path, bool check_convention)
{
    progress_phase("while loading the plug-in");
    auto plugin = std::make_unique<Plugin>(path);
    progress_phase("in the type query");
    plugin->require_grin();
    if (check_convention) {
        progress_phase("in the calling-convention probe");
        plugin->require_cdecl();
    }
    return plugin;
}

std::string plugin_error_message(const PluginError &e)
{
    return error_text("loading plug-in", e.what());
}

} // namespace grin
