// eval_rows.cpp -- a row per point: x, y, z, n and n grad n; JSON heads
// its list of points with the plug-in and the profile, text with two lines
// naming them.
#include "eval_rows.h"

#include "command_output.h"
#include "json_output.h"

namespace grin {

namespace {

const char *const column_names[] = {"x", "y", "z", "n", "ngradn_x", "ngradn_y", "ngradn_z"};

// "x,y,z,n,gx,gy,gz" and the line break.  A number's text holds no comma or
// quote, so no field needs quoting.
void append_csv_row(std::string &out, const std::array<double, 3> &p, const Evaluation &e)
{
    const double values[7] = {p[0], p[1], p[2], e.n, e.ngradn[0], e.ngradn[1], e.ngradn[2]};
    for (std::size_t i = 0; i < 7; ++i) {
        if (i)
            out += ',';
        append_double(out, values[i]);
    }
    out += '\n';
}

// {"xyz":[...],"n":...,"ngradn":[...]}, with the "_text" keys of the
// parts that are not finite.
void append_json_point(std::string &out, const std::array<double, 3> &p, const Evaluation &e)
{
    out += '{';
    append_json_reals(out, "xyz", p.data(), 3);
    out += ',';
    append_json_reals(out, "n", &e.n, 1);
    out += ',';
    append_json_reals(out, "ngradn", e.ngradn.data(), 3);
    out += '}';
}

} // namespace

EvalRows::EvalRows(const Plugin &plugin, const Profile &profile, Format format)
    : plugin_(plugin), profile_(profile), format_(format)
{
    if (format_ == Format::text)
        cells_.emplace_back(std::begin(column_names), std::end(column_names));
    used_ = cells_.size();
}

void EvalRows::add(const std::array<double, 3> &point, const Evaluation &e)
{
    switch (format_) {
    case Format::csv:
        append_csv_row(text_, point, e);
        break;
    case Format::json:
        if (rows_)
            text_ += ',';
        append_json_point(text_, point, e);
        break;
    case Format::text: {
        if (cells_.size() <= used_)
            cells_.emplace_back(7);
        TableRow &row = cells_[used_++];
        const double values[7] = {point[0], point[1], point[2], e.n, e.ngradn[0], e.ngradn[1], e.ngradn[2]};
        for (std::size_t i = 0; i < 7; ++i) {
            row[i].clear();
            append_double(row[i], values[i]);
        }
        break;
    }
    }
    ++rows_;
}

void EvalRows::write_heading(std::ostream &out)
{
    switch (format_) {
    case Format::csv:
        print_csv_row(TableRow(std::begin(column_names), std::end(column_names)), out);
        break;
    case Format::json: {
        Json head = document_head(plugin_);
        put_profile_object(head, profile_);
        out << json_array_opening(head, "points");
        break;
    }
    case Format::text:
        print_plugin_and_profile(plugin_, profile_, out);
        out << '\n';
        break;
    }
    started_ = true;
}

void EvalRows::write_block(std::ostream &out)
{
    if (!started_)
        write_heading(out);
    if (format_ == Format::text) {
        cells_.resize(used_);
        print_aligned(cells_, out, width_);
        used_ = 0;
    } else {
        out.write(text_.data(), static_cast<std::streamsize>(text_.size()));
        text_.clear();
    }
    out.flush();
}

void EvalRows::finish(std::ostream &out)
{
    if (format_ == Format::json)
        out << "]}\n";
}

} // namespace grin
