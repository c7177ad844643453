// refusal_support.h -- a command line the parser must refuse, and what its
// message must say.
#ifndef GRINPROBE_TESTS_REFUSAL_SUPPORT_H
#define GRINPROBE_TESTS_REFUSAL_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_parse.h"
#include "usage_error.h"

namespace testing_support {

struct Refusal {
    std::vector<std::string> args; // after the command and the plug-in
    const char *says;
};

// Each line refused as a usage error of `command` whose message holds `says`.
inline void expect_refused(const char *command, const std::vector<Refusal> &cases)
{
    for (const Refusal &c : cases) {
        std::vector<std::string> args = {command, "plugin.so"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        try {
            grin::parse_command_line(args);
            ADD_FAILURE() << c.says << ": accepted";
        } catch (const grin::UsageError &e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_EQ(std::string(grin::command_name(e.command())), command) << e.what();
        }
    }
}

} // namespace testing_support

#endif
