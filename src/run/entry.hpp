// The process entry: floating-point mode, standard streams, the driver, the exit status.
#pragma once

namespace cafit {

// Runs one comparison for the command line and returns the exit status (0); a stopped run
// does not return.
int run_entry(int argc, char** argv);

}  // namespace cafit
