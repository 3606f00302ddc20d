// The texts cafit writes for a comparison: the report and the displacement file.
#ifndef CAFIT_REPORT_HPP_
#define CAFIT_REPORT_HPP_

#include <cafit/compare.hpp>
#include <string>
#include <string_view>

namespace cafit {

// What cafit prints on standard output for the two files: the eleven-line report, or the
// no-common-residues message. name1 and name2 are the file names as given (the report
// shows their first 10 characters).
std::string format_report(const Comparison& comparison, std::string_view name1,
                          std::string_view name2);

// The bytes of the displacement file (`cafit A B -o FILE`): one line per residue of trace
// 1, then "TER". Empty when nothing pairs (cafit writes no file then).
std::string format_displacement_file(const Comparison& comparison);

// Writes the displacement file at `path` as cafit does: an existing file is opened in place
// (read-write, else read-only, else write-only), a missing one created with mode 0666 under
// the umask, and a regular file is emptied only when its first line is written. With no
// residue in common there is no listing and nothing is opened. Throws cafit::Error, after
// which no descriptor stays open.
void write_displacement_file(const std::string& path, const Comparison& comparison);

}  // namespace cafit

#endif  // CAFIT_REPORT_HPP_
