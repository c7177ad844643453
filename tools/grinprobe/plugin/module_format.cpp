// module_format.cpp -- the first bytes of ELF, PE and Mach-O files read by
// hand: their class and machine fields, little-endian.
#include "module_format.h"

#include <cstdint>
#include <fstream>
#include <vector>

namespace grin {

namespace {

// Words a file's leading bytes as a phrase for its format and processor, then sets that phrase
// against what this build can load. foreign_module_problem reads the header, kind_of words it, and
// loadable compares the words with text chosen at compile time. The phrases built in the one and
// tested in the other must therefore agree to the letter, machine names in the tables included. An
// empty phrase stands for a file that was not recognised or could not be read, and it ends as no
// problem to report.
struct Machine {
    unsigned code;
    const char *name;
};

// ELF e_machine values, then PE Machine values.
const Machine elf_machines[] = {{3, "32-bit x86"}, {62, "x86-64"}, {40, "32-bit ARM"}, {183, "64-bit ARM (aarch64)"},
                                {243, "RISC-V"}, {8, "MIPS"}, {20, "32-bit PowerPC"}, {21, "64-bit PowerPC"},
                                {22, "IBM Z"}};
const Machine pe_machines[] = {{0x14c, "32-bit x86"}, {0x8664, "x86-64"}, {0x1c4, "32-bit ARM"}, {0xaa64, "64-bit ARM"}};

template <std::size_t N>
std::string machine_name(const Machine (&table)[N], unsigned code)
{
    // A code missing from the table is still reported by its number: 50 becomes "machine 50".
    for (const Machine &m : table)
        if (m.code == code)
            return m.name;
    return "machine " + std::to_string(code);
}

unsigned little(const std::vector<unsigned char> &b, std::size_t at, int bytes)
{
    unsigned v = 0;
    // Goes from the highest byte down, so 3e 00 reads as 62. A position past the end counts as
    // zero, which lets kind_of ask for four bytes of an empty header.
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | (at + static_cast<std::size_t>(i) < b.size() ? b[at + static_cast<std::size_t>(i)] : 0u);
    return v;
}

// What this program is and loads.
std::string ours()
{
#if defined(__x86_64__) || defined(_M_X64)
    const char *machine = "a 64-bit x86-64 program";
#elif defined(__i386__) || defined(_M_IX86)
    const char *machine = "a 32-bit x86 program";
#elif defined(__aarch64__)
    const char *machine = "a 64-bit ARM program";
#else
    const char *machine = "a program";
#endif
#if defined(_WIN32)
    const char *kind = "Windows DLLs";
#elif defined(__APPLE__)
    const char *kind = "Mach-O libraries";
#else
    const char *kind = "ELF shared libraries";
#endif
    return std::string("this grinprobe is ") + machine + " and loads " + kind + " built for it";
}

// The module's kind and machine as words ("a Windows DLL for x86-64"), or "".
std::string kind_of(const std::vector<unsigned char> &b)
{
    if (b.size() >= 20 && b[0] == 0x7f && b[1] == 'E' && b[2] == 'L' && b[3] == 'F') {
        // A class byte other than 1 or 2 leaves the width out, and the phrase then matches neither
        // ELF prefix in loadable().
        const char *bits = b[4] == 1 ? "32-bit " : b[4] == 2 ? "64-bit " : "";
        return std::string("a ") + bits + "ELF file for " + machine_name(elf_machines, little(b, 18, 2));
    }
    if (b.size() >= 64 && b[0] == 'M' && b[1] == 'Z') {
        const unsigned pe = little(b, 0x3c, 4);
        if (pe + 6 <= b.size() && b[pe] == 'P' && b[pe + 1] == 'E' && b[pe + 2] == 0 && b[pe + 3] == 0)
            return "a Windows DLL for " + machine_name(pe_machines, little(b, pe + 4, 2));
        return "a DOS or Windows program";
    }
    // An empty header reads as 0 here and matches none of the values below, so it falls through to
    // "".
    const unsigned magic = little(b, 0, 4);
    if (magic == 0xfeedfacfu || magic == 0xfeedfaceu || magic == 0xcafebabeu || magic == 0xbebafecau)
        return "a macOS Mach-O file";
    return "";
}

// Whether a module of that description is one this program could load.
bool loadable(const std::string &kind)
{
#if defined(_WIN32)
    const std::string format = "a Windows DLL for ";
#elif defined(__APPLE__)
    const std::string format = "a macOS";
#elif defined(__x86_64__)
    const std::string format = "a 64-bit ELF file for ";
#else
    const std::string format = "a 32-bit ELF file for ";
#endif
#if defined(__x86_64__) || defined(_M_X64)
    const std::string machine = "x86-64";
#elif defined(__i386__) || defined(_M_IX86)
    const std::string machine = "32-bit x86";
#else
    const std::string machine = "";
#endif
    // The second compare runs to the end of kind, so "a 64-bit ELF file for x86-64" must match
    // whole, not just begin alike. It starts at format.size(), which is within kind because the
    // prefix test has already passed.
    return kind.compare(0, format.size(), format) == 0 &&
           (machine.empty() || kind.compare(format.size(), std::string::npos, machine) == 0);
}

} // namespace

std::string foreign_module_problem(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> header(4096);
    in.read(reinterpret_cast<char *>(header.data()), static_cast<std::streamsize>(header.size()));
    // A file shorter than the buffer makes read() fail yet still delivers its bytes; gcount() has
    // their number. It is 0 when the file did not open.
    header.resize(static_cast<std::size_t>(in.gcount()));
    const std::string kind = kind_of(header);
    if (kind.empty() || loadable(kind))
        return "";
    // Starts with a verb because the caller puts the path and a colon in front.
    return "is " + kind + "; " + ours();
}

} // namespace grin
