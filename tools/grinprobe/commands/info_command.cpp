// info_command.cpp -- info: the plug-in's path, evaluator and type tag.
#include "info_command.h"

#include <cstdio>
#include <string>

#include "command.h"
#include "cli_table.h"
#include "command_output.h"
#include "escape.h"
#include "json_output.h"
#include "table.h"

namespace grin {

// Shows what a loaded plug-in reports about itself, as CSV, JSON or text, and registers the
// command that does so. The descriptor's lambda passes the invocation's format and the output
// stream to print_info, then returns ok; info_entry supplies the help. The type tag is four raw
// bytes, so each format chooses its own way to show them.
void print_info(const Plugin &plugin, Format format, std::ostream &out)
{
    const std::array<char, 4> tag = plugin.type_tag();
    // The tag is an array with no promised terminator, so its length goes along with the pointer.
    const std::string tag_text = escape_bytes(tag.data(), tag.size());
    switch (format) {
    case Format::csv:
        print_csv_row({"path", "evaluator", "type_tag"}, out);
        print_csv_row({plugin.path(), plugin.evaluator_name(), tag_text}, out);
        break;
    case Format::json: {
        Json doc = document_head(plugin);
        // Built with an explicit length, so a zero byte in the tag does not cut the string short.
        doc["type_tag"] = std::string(tag.data(), tag.size());
        write_json(out, doc);
        break;
    }
    case Format::text: {
        std::string bytes;
        for (const char c : tag) {
            char hex[4];
            // Without the cast a byte of 0x80 or more could be a negative char, widen to FFFFFF80
            // and be cut to "FFF". Two digits and the terminator fit in hex.
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
            bytes += (bytes.empty() ? "" : " ") + std::string(hex);
        }
        print_aligned({{"plug-in", printable(plugin.path())},
                       {"evaluator", printable(plugin.evaluator_name())},
                       {"type query", "tolmumrtype"},
                       {"type tag", "\"" + tag_text + "\" (" + bytes + "): a GRIN material"}},
                      out);
        break;
    }
    }
}

namespace {

// info's line: its help and its option rows.
CommandEntry info_entry()
{
    return {Command::info, command_name(Command::info), "the plug-in's evaluator name and type tag", "", "",
     "Loads the plug-in as a host does and shows its path, its evaluator (named\n"
     "like the file) and the tag its type query writes.  Exits 0 only for a\n"
     "valid GRIN plug-in: a loadable module exporting tolmumrtype and the\n"
     "evaluator, whose tag is \"GRN\".\n",
     {},
     "info loads the plug-in and asks its type; it evaluates nothing, so it takes no profile", nullptr};
}

} // namespace

// A const at namespace scope is local to its file by default; extern lets other files link to it.
extern const CommandDescriptor info_descriptor = {
    Command::info, "info",
    [](const Plugin &plugin, const Invocation &inv, const RunStreams &s) {
        print_info(plugin, inv.format, s.out);
        return ExitCode::ok;
    },
    nullptr, nullptr, nullptr,
    Isolation::one_worker, nullptr, info_entry};

} // namespace grin
