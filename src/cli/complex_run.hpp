// Two complexes from the command line: both files read whole, mapped and scored, then the
// report and the complex's block, or one JSON object, and the superposed model.
#ifndef CAFIT_CLI_COMPLEX_RUN_HPP_
#define CAFIT_CLI_COMPLEX_RUN_HPP_

#include <cafit/complex.hpp>
#include <string_view>

#include "cli/command_line.hpp"
#include "text/files.hpp"

namespace cafit {

// The options of compare_complexes that the command line asks for.
ComplexOptions complex_options(const RunRequest& request);

// The run of `cafit --complex MODEL REFERENCE`: `entry1` and `entry2` are the two file-name
// texts of the command line. A failure throws cafit::Error (with --json after writing the
// error object to `out`); what the library refuses as std::invalid_argument (a chain or a
// mapping naming what is not there, a reference whose chains overlap, ...) is refused as a
// file that cannot be compared so.
void run_complex(const RunRequest& request, std::string_view entry1, std::string_view entry2,
                 OutputFile& out);

}  // namespace cafit

#endif  // CAFIT_CLI_COMPLEX_RUN_HPP_
