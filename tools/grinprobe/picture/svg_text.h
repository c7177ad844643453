// svg_text.h -- numbers and text as the SVG writers put them in a page:
// escaped, rounded to the hundredth of a pixel, with typographic minus
// signs, and measured roughly so that a layout can leave room for them.
#ifndef GRINPROBE_SVG_TEXT_H
#define GRINPROBE_SVG_TEXT_H

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace grin::svg {

// Text for an XML element or attribute value: & < > " escaped.
std::string escape(const std::string &s);

// A coordinate in pixels, to a hundredth, without trailing zeros.
std::string px(double v);

// Text with the hyphen of each negative number made a minus sign ("coef 0,
// -0.025" as "coef 0, −0.025"); the hyphens of words and exponents
// ("plug-in", "1e-12") stay.
std::string with_minus_signs(const std::string &text);

// A tick label with `decimals` decimals and a typographic minus ("−0.5").
std::string tick_label(double v, int decimals);

// A value for a reader: up to `digits` significant digits, trailing
// zeros dropped, a typographic minus ("1.5168").
std::string value_label(double v, int digits = 12);

// "10" with the exponent in superscript digits: "10⁻⁵", "10³".
std::string power_of_ten(int exponent);

// The lines of text separated by '\n'; none for empty text.
std::vector<std::string> split_lines(const std::string &text);

// Characters of UTF-8 text (not its bytes).
std::size_t glyphs(const std::string &s);

// About how wide text is at `size` pixels, at `em` widths per character
// (0.56 fits the page's sans-serif font at normal weight).
double text_width(const std::string &text, double size, double em = 0.56);

// The font size, at most `size`, at which text of about `em` widths per
// character fits `room` pixels; never below 10.
double font_size(const std::string &text, double size, double em, double room);

// "#rrggbb".
std::string hex_colour(const std::array<unsigned char, 3> &c);

// Standard base64 with padding, for data: URIs.
std::string base64(const std::string &in);

} // namespace grin::svg

#endif
