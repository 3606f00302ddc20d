// One comparison from the command line to the last line written.
#pragma once

#include "run/command_line.hpp"

namespace cafit {

// Makes the command line available to the driver.
void set_arguments(const Arguments& args);

// Reads both structures, pairs them, fits and reports, and writes the displacement file
// when asked; or prints the usage text or an early-end message.
void run_driver();

// Zero-fills the run's stores and forgets open files and held-back output, so that an
// in-process driver (the fuzzers) can start the next run as a fresh process would. A normal
// run never calls it: it relies on the zero-filled static storage it starts with.
void reset_run();

}  // namespace cafit
