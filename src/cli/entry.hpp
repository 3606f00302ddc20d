// The process entry: floating-point mode, standard streams, the driver, the exit status.
#ifndef CAFIT_CLI_ENTRY_HPP_
#define CAFIT_CLI_ENTRY_HPP_

namespace cafit {

// Runs one comparison for the command line and returns the exit status: 0, or 2 for a run
// stopped by a failure (after its two diagnostic lines on standard error).
int run_entry(int argc, char** argv);

}  // namespace cafit

#endif  // CAFIT_CLI_ENTRY_HPP_
