// Stopping a run: the two-line diagnostic, held-back output written out, exit status 2.
#include "text/stop.hpp"

#include <unistd.h>

#include <cstdlib>

#include "text/files.hpp"

namespace cafit {

namespace {
StopHandler stop_handler = nullptr;
}

void set_stop_handler(StopHandler handler) {
  stop_handler = handler;
}

void throw_run_stopped(std::string_view place, std::string_view message) {
  throw RunStopped{std::string(place), std::string(message)};
}

std::string quoted(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '\'';
  out += name;
  out += '\'';
  return out;
}

void stop_run(std::string_view place, std::string_view message) {
  if (stop_handler != nullptr) {
    stop_handler(place, message);
    std::abort();  // a handler that returns breaks the contract
  }
  std::string text;
  text.reserve(place.size() + message.size() + 24);
  text += "cafit: ";
  text += place;
  text += "\ncafit: error: ";
  text += message;
  text += '\n';
  write_all_ignoring_errors(STDERR_FILENO, text.data(), text.size());
  write_out_held_output();
  std::_Exit(stopped_status);
}

}  // namespace cafit
