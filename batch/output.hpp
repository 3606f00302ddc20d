// The table's way out: rows written in large pieces, and the progress bar beside them.
#ifndef CAFIT_BATCH_OUTPUT_HPP_
#define CAFIT_BATCH_OUTPUT_HPP_

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cafit::batch {

// Standard output refused the table; error_number() is the system's reason (EPIPE: the
// reader has gone away).
class OutputError : public std::runtime_error {
 public:
  OutputError(const std::string& message, int error_number)
      : std::runtime_error(message), error_number_(error_number) {}
  int error_number() const noexcept { return error_number_; }

 private:
  int error_number_;
};

// Rows are held back up to 32 KiB, written out whole; flush() (called on a timer) writes
// out the rest, so rows appear within a moment of their completion. Thread-safe.
class TableOutput {
 public:
  // progress: draw a bar on standard error (a terminal).
  TableOutput(int fd, bool progress);

  void append(std::string_view text);
  void flush();
  // Writes out the rows held back and redraws the bar: rows done, of `total` (-1: not
  // known yet).
  void progress(unsigned long done, long total);
  // The last bar, left on its line.
  void end_progress(unsigned long done, long total);

 private:
  void write_locked();
  void draw_locked(unsigned long done, long total, bool last);

  std::mutex mutex_;
  int fd_;
  bool progress_;
  bool clear_bar_first_;  // rows and bar share one terminal
  bool bar_shown_ = false;
  std::string buffer_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_OUTPUT_HPP_
