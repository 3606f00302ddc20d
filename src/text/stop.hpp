// Stopping a run: the two-line diagnostic, held-back output written out, exit status 2.
#pragma once

#include <string>
#include <string_view>

namespace cafit {

// Exit status of a run ended by stop_run.
constexpr int stopped_status = 2;

// Line 1 on standard error is "cafit: " + place (which operation failed, on which file);
// line 2 is "cafit: error: " + message. Then everything held back for standard output and
// the output file is written out, open files are closed and the process exits with status 2.
[[noreturn]] void stop_run(std::string_view place, std::string_view message);

// In-process drivers (the tests, the fuzzers) replace the process exit by a handler, which
// must not return; it is called instead of writing anything.
using StopHandler = void (*)(std::string_view place, std::string_view message);
void set_stop_handler(StopHandler handler);

// What the ready-made handler throw_run_stopped throws.
struct RunStopped {
  std::string place;
  std::string message;
};
[[noreturn]] void throw_run_stopped(std::string_view place, std::string_view message);

// "'name'" as diagnostics quote file names.
std::string quoted(std::string_view name);

}  // namespace cafit
