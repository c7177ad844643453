// output_file_fail.h -- how an output file's failure is reported, the same
// on both systems (output_file.cpp).
#ifndef GRINPROBE_OUTPUT_FILE_FAIL_H
#define GRINPROBE_OUTPUT_FILE_FAIL_H

#include <string>

namespace grin::output_file_detail {

// Throws OutputFileError("PATH: REASON"), or "PATH (link to TARGET):
// REASON" when the file is another than the path names.
[[noreturn]] void fail(const std::string &path, const std::string &target, const std::string &reason);

} // namespace grin::output_file_detail

#endif
