// focus_output.h -- the focus command's figures as text for people and as
// one JSON document for programs, each saying what was computed and why a
// figure is missing.
#ifndef GRINPROBE_FOCUS_OUTPUT_H
#define GRINPROBE_FOCUS_OUTPUT_H

#include <ostream>
#include <string>

#include "focus.h"
#include "focus_command.h"
#include "json_output.h"
#include "plugin.h"
#include "profile.h"

namespace grin {

// The run (plug-in, element, profile, outside index, beam, rays and
// failures) and every figure by name; null where a figure does not exist,
// with "<key>_reason" beside it.
Json focus_json(const Plugin &plugin, const Profile &profile, const FocusSettings &settings, const FocusResult &r);

void print_focus_text(const Plugin &plugin, const Profile &profile, const FocusSettings &settings,
                      const FocusResult &r, std::ostream &out);

// "all 385 reached the image" or "12 of 385 did not reach the image: 8
// vignetted, 4 missed".
std::string ray_words(const FocusResult &r);

// The significant digits the beam's figures (spots, best focus, wavefront)
// keep when its rays are traced to `tolerance` rad.  Against exact rays
// (the tests' references) each figure was right to 60 times the tolerance
// at 1e-12, 2e1 .. 4e2 times at 1e-9 and 1e-6, relative: digits for 1e3
// times it, from 2 to 9.
int beam_digits(double tolerance);

} // namespace grin

#endif
