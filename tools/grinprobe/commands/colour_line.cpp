// colour_line.cpp -- --wavelengths, --weights, --profile-at and --abbe: the
// values one at a time, then the wavelengths they make together.
#include "colour_line.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "escape.h"
#include "format.h"
#include "option_values.h"
#include "parse.h"
#include "usage_error.h"

namespace grin {

namespace {

// One to max_wavelengths comma-separated items, each read by `item`.
template <class Item>
std::vector<double> list_of(const std::string &text, Item item)
{
    // Walks the text comma by comma, with start at the head of the next field. Text without a
    // comma is one field, and empty text is still handed to item once, so the list returned is
    // never empty; whether an empty field is allowed is for item to say.
    std::vector<double> values;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string field = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        try {
            // A throw from item leaves values as it was, so the count plus one in the handler is
            // the position of the bad item: when the second fails, values holds one and the
            // message says item 2.
            values.push_back(item(field));
        } catch (const ParseError &e) {
            throw ParseError("item " + std::to_string(values.size() + 1) + ": " + e.what());
        }
        // Tested after the push, so exactly max_wavelengths items pass and the next one throws,
        // before the rest of the text is read.
        if (values.size() > max_wavelengths)
            throw ParseError("at most " + std::to_string(max_wavelengths) + " items");
        if (comma == std::string::npos)
            return values;
        // After a trailing comma start equals the text's length, for which find gives npos and
        // substr an empty string: "60," is two items, the second empty.
        start = comma + 1;
    }
}

// An Abbe number: any real but 0 or NaN; empty or inf: no dispersion.
double abbe_number(const std::string &text)
{
    // A blank field must be caught before parse_number sees it. In 60,,30 the second term thus
    // gets an infinite Abbe number, which stands for no dispersion.
    if (text.find_first_not_of(' ') == std::string::npos)
        return std::numeric_limits<double>::infinity();
    const double v = parse_number(text);
    if (std::isnan(v) || v == 0)
        throw ParseError("V = " + printable(text) + " has no meaning (V = 0 would be an infinite dispersion); "
                         "give a number such as 60, or inf or nothing for a term that does not disperse, "
                         "e.g. --abbe 60,,30");
    // Minus infinity is folded into plus infinity, so that "no dispersion" has one value from here
    // on; finite negative numbers keep their sign.
    return std::fabs(v) == std::numeric_limits<double>::infinity() ? std::numeric_limits<double>::infinity() : v;
}

// "a weight, 0 or more".
double weight_value(const std::string &text)
{
    const double w = finite_number(text);
    // Written as a negation so that a NaN would be refused too, since it fails every comparison.
    // Zero passes here; a list of nothing but zeros is refused in make_colour().
    if (!(w >= 0))
        throw ParseError("expected a weight, 0 or more, found " + quoted(text));
    return w;
}

} // namespace

// Assigns the whole list, as the weights do, so a second call replaces the first;
// read_profile_at() appends instead, because its option may be repeated.
void read_wavelengths(ColourSettings &c, const std::string &v) { c.listed_um = list_of(v, positive_number); }

void read_weights(ColourSettings &c, const std::string &v) { c.weights = list_of(v, weight_value); }

void read_profile_at(ColourSettings &c, const std::string &v)
{
    const std::size_t colon = v.find(':');
    if (colon == std::string::npos)
        throw ParseError("expected UM:N0,a1,a2,a3,a4,k, e.g. 0.4861:1.61,0,-0.025,0,0,0.5; found " + quoted(v));
    // The part before the colon is the wavelength and the part after it exactly six numbers:
    // block[0] is n0, block[1] to block[4] are a1 to a4, and block[5] is k, which lands in
    // coef[4], where check_blocks() compares it.
    const double um = positive_number(v.substr(0, colon));
    const std::vector<double> block = finite_list(v.substr(colon + 1), 6);
    c.blocks.push_back({um, {block[0], {block[1], block[2], block[3], block[4], block[5]}}});
}

void read_abbe(ColourSettings &c, const std::string &v)
{
    const std::vector<double> numbers = list_of(v, abbe_number);
    // list_of() lets through up to max_wavelengths items, so this limit has to come before the
    // copy below, which writes one entry of c.abbe.v per number and checks no bound itself.
    if (numbers.size() > 5)
        throw ParseError("at most five Abbe numbers, V0 of n0 and V1..V4 of a1..a4, found " +
                         std::to_string(numbers.size()));
    c.has_abbe = true;
    // With fewer than five numbers the later entries keep the value they already had in c.abbe.v.
    std::copy(numbers.begin(), numbers.end(), c.abbe.v.begin());
}

namespace {

// "0.4861", for messages.
std::string um_words(double um) { return format_double(um); }

void check_combination(Parse &p, Command command)
{
    // Looks at what was typed, not at the settings, since an option given with its default value
    // would look the same there as one left out.
    const auto given = [&](const char *name) { return p.given.count(name) != 0; };
    const std::string name = command_name(command);
    const auto refuse = [&](const std::string &reason) { return UsageError(command, name + " " + reason); };
    const bool listed = given("--wavelengths");
    // make_colour() calls this only once some colour option was given, so --wavelength by itself
    // never gets here.
    if (given("--wavelength"))
        throw refuse("--wavelength, " +
                     std::string(listed ? "--wavelengths" : given("--abbe") ? "--abbe" : "--profile-at") +
                     ": one wavelength or a list, not both; e.g. --wavelengths 0.4861,0.5876,0.6563");
    if (given("--abbe") && given("--profile-at"))
        throw refuse("--abbe, --profile-at: a dispersion model or the blocks as they are, not both; e.g. "
                     "--abbe 60,,30 with --n0 and --coef the d line's block");
    if (given("--profile-at") && (given("--n0") || given("--coef")))
        throw refuse(std::string(given("--n0") ? "--n0" : "--coef") +
                     ", --profile-at: --profile-at gives each wavelength's whole block; leave out --n0 and --coef");
    // Weights go by position in the typed list, so they are refused with --abbe or --profile-at
    // alone, although those also lead to wavelengths.
    if (given("--weights") && !listed)
        throw refuse("--weights: weighs the wavelengths of --wavelengths; e.g. --wavelengths 0.4861,0.5876,0.6563 "
                     "--weights 1,2,1");
}

// Each wavelength once; every block at a listed wavelength and every listed
// wavelength with a block; one k.
void check_blocks(const ColourSettings &c, const std::string &name, Command command)
{
    const auto refuse = [&](const std::string &reason) { return UsageError(command, name + " " + reason); };
    // Compares the parsed numbers exactly, so 0.5 and 0.50 count as the same wavelength. Looking
    // only at earlier entries tests each pair once.
    for (std::size_t i = 0; i < c.listed_um.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (c.listed_um[i] == c.listed_um[j])
                throw refuse("--wavelengths: " + um_words(c.listed_um[i]) +
                             " given twice; give each wavelength once, e.g. --wavelengths 0.4861,0.5876,0.6563");
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j)
            if (c.blocks[i].first == c.blocks[j].first)
                throw refuse("--profile-at: " + um_words(c.blocks[i].first) +
                             " given twice; give one block per wavelength, e.g. --profile-at 0.4861:1.61,0,-0.025,0,0,0.5");
        // Comparing each block with the first is enough to make k the same in all of them.
        if (c.blocks[i].second.coef[4] != c.blocks[0].second.coef[4])
            throw refuse("--profile-at: k is " + format_double(c.blocks[0].second.coef[4]) + " at " +
                         um_words(c.blocks[0].first) + " and " + format_double(c.blocks[i].second.coef[4]) + " at " +
                         um_words(c.blocks[i].first) +
                         "; k places the profile's centre, which is the same at every wavelength");
    }
    // With only one of the two lists there is nothing to match: make_colour() takes the
    // wavelengths from the blocks, or uses the command line's profile at each listed one.
    if (c.blocks.empty() || c.listed_um.empty())
        return;
    // This loop and the next check the two directions. As neither list has duplicates by now,
    // passing both means exactly one block per listed wavelength, in whatever order each was
    // typed.
    for (const auto &block : c.blocks)
        if (std::find(c.listed_um.begin(), c.listed_um.end(), block.first) == c.listed_um.end())
            throw refuse("--profile-at: " + um_words(block.first) +
                         " is not one of --wavelengths; give a block at each listed wavelength and at no other");
    for (double um : c.listed_um)
        if (std::none_of(c.blocks.begin(), c.blocks.end(), [&](const auto &b) { return b.first == um; }))
            throw refuse("--wavelengths: " + um_words(um) + " has no --profile-at block; give one, e.g. --profile-at " +
                         um_words(um) + ":1.6,0,-0.025,0,0,0.5");
}

} // namespace

void make_colour(Parse &p, ColourSettings &c, FocusOptions &options)
{
    const Command command = p.inv.command;
    const std::string name = command_name(command);
    const char *const options_of_colour[] = {"--wavelengths", "--weights", "--profile-at", "--abbe"};
    // Without a colour option everything stays untouched, including the profile and
    // options.wavelength_um.
    if (std::none_of(std::begin(options_of_colour), std::end(options_of_colour),
                     [&](const char *option) { return p.given.count(option) != 0; }))
        return;
    check_combination(p, command);
    check_blocks(c, name, command);
    std::vector<double> um = c.listed_um;
    if (um.empty() && !c.blocks.empty())
        for (const auto &block : c.blocks)
            um.push_back(block.first);
    // Reached with nothing listed and no block, which after the checks above leaves --abbe alone;
    // it then gets the F, d and C lines.
    if (um.empty())
        um = {f_line_um, d_line_um, c_line_um};
    if (!c.weights.empty() && c.weights.size() != um.size())
        throw UsageError(command, name + " --weights: " + std::to_string(c.weights.size()) +
                                      (c.weights.size() == 1 ? " weight for " : " weights for ") +
                                      std::to_string(um.size()) + " wavelengths; give one weight per wavelength");
    if (!c.weights.empty() && std::all_of(c.weights.begin(), c.weights.end(), [](double w) { return w == 0; }))
        throw UsageError(command, name + " --weights: every weight is 0; give at least one above 0, e.g. 1,2,1");
    // Filled afresh, so that running this again does not add the wavelengths twice.
    c.wavelengths.clear();
    for (std::size_t i = 0; i < um.size(); ++i) {
        // Starts from the command line's profile, which must stay unchanged until the loop ends:
        // the Abbe model derives every wavelength's block from it, and it is replaced only
        // afterwards.
        Profile profile = p.inv.profile;
        for (const auto &block : c.blocks)
            if (block.first == um[i])
                profile = block.second;
        if (c.has_abbe)
            profile = profile_at_wavelength(p.inv.profile, c.abbe, um[i]);
        c.wavelengths.push_back({um[i], c.weights.empty() ? 1.0 : c.weights[i], profile});
    }
    // The reference points into c.wavelengths, so the vector must not grow before the two copies
    // below are made.
    const Wavelength &primary = c.wavelengths[primary_wavelength(c.wavelengths)];
    p.inv.profile = primary.profile;
    options.wavelength_um = primary.um;
}

} // namespace grin
