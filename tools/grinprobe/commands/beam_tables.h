// beam_tables.h -- the tables behind focus's figures, each in full as CSV
// (--table): the spot, the wavefront map, the LSA rows, which image writes
// too; and the names of each command's tables (image's own, the MTF, PSF
// grid, Zernike terms and planes through focus, image_command.cpp writes).
#ifndef GRINPROBE_BEAM_TABLES_H
#define GRINPROBE_BEAM_TABLES_H

#include <ostream>
#include <string>
#include <vector>

#include "focus.h"

namespace grin {

// The tables each command writes, its CSV's own first ("" for focus:
// its figures as quantity,value rows).
const std::vector<std::string> &focus_tables();
const std::vector<std::string> &image_tables();

// "spot, wavefront, lsa": the names for a message.
std::string table_names(const std::vector<std::string> &tables);

// ray,pupil_x,pupil_y,x,y: every ray of the beam that reached the image,
// where it crosses the best-focus plane (mm; the pupil position in the
// entrance beam, mm).
void print_spot_csv(const FocusResult &r, std::ostream &out);

// pupil_x,pupil_y,opd: the OPD map against the reference sphere, in
// waves, piston and tilt kept, at the pupil positions over the beam's
// semi-diameter (the unit disc).
void print_wavefront_csv(const FocusResult &r, std::ostream &out);

// height,focus,lsa (mm): the meridional rays' axis crossings; empty
// fields where one has none.
void print_lsa_csv(const FocusResult &r, std::ostream &out);

// The one of the three above that table names; false, writing nothing,
// for any other table.
bool print_beam_table(const std::string &table, const FocusResult &r, std::ostream &out);

} // namespace grin

#endif
