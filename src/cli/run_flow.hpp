// One comparison from the command line to the last line written.
#ifndef CAFIT_CLI_RUN_FLOW_HPP_
#define CAFIT_CLI_RUN_FLOW_HPP_

#include "cli/command_line.hpp"
#include "text/files.hpp"

namespace cafit {

// Prints the usage text or an early-end message, or reads both structures, pairs them,
// fits, prints the report to `out` and writes the displacement file when asked. A failure
// throws cafit::Error; what was printed stays held back in `out`.
void run_driver(const Arguments& args, OutputFile& out);

}  // namespace cafit

#endif  // CAFIT_CLI_RUN_FLOW_HPP_
