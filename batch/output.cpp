// The table's way out: rows written in large pieces, and the progress bar beside them.
#include "output.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cafit/files.hpp>
#include <cstdio>
#include <cstring>

namespace cafit::batch {

namespace {

// Bytes that append() gathers before it writes them out in one piece.
constexpr std::size_t hold_back = 32 * 1024;

std::string duration(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

// Falls back to 80 columns when standard error is no terminal or reports a width of zero.
int terminal_width() {
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace

TableOutput::TableOutput(int fd, bool progress)
    : fd_(fd),
      progress_(progress),
      clear_bar_first_(progress && isatty(fd) != 0),
      start_(std::chrono::steady_clock::now()) {
  // Room past the threshold, so that the append that crosses it seldom has to grow the buffer.
  buffer_.reserve(hold_back + 4096);
}

void TableOutput::append(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  buffer_ += text;
  if (buffer_.size() >= hold_back) write_locked();
}

void TableOutput::flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  write_locked();
}

// The caller holds mutex_. The bar is erased first only when the table goes to a terminal too,
// where rows would otherwise land on the bar's line.
void TableOutput::write_locked() {
  if (buffer_.empty()) return;
  if (bar_shown_ && clear_bar_first_) {
    write_all(STDERR_FILENO, "\r\033[K", 4);
    bar_shown_ = false;
  }
  const int error = write_all(fd_, buffer_.data(), buffer_.size());
  // Cleared before the throw, so a piece that failed is not written again by a later call.
  buffer_.clear();
  if (error != 0)
    throw OutputError(std::string("cannot write standard output: ") + std::strerror(error), error);
}

void TableOutput::progress(unsigned long done, long total) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Rows go out at each call, bar or no bar, so a slow batch does not keep them waiting for a full
  // buffer.
  write_locked();
  if (progress_) draw_locked(done, total, false);
}

void TableOutput::end_progress(unsigned long done, long total) {
  // Without a bar nothing is written here: rows still held need flush().
  if (!progress_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  write_locked();
  draw_locked(done, total, true);
}

// "[#####.....] 1234/10000  12%  850 models/s  0:10 left", fitted to the terminal's width.
void TableOutput::draw_locked(unsigned long done, long total, bool last) {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0.0;
  char numbers[160];
  std::string text;
  // A negative total means the count is not known, so there is no bar, percentage or time left.
  if (total >= 0) {
    const double fraction =
        total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
    std::string left =
        last
            ? duration(elapsed) + " in all"
            : (rate > 0
                   ? duration(static_cast<double>(total - static_cast<long>(done)) / rate) + " left"
                   : std::string("--:-- left"));
    std::snprintf(numbers, sizeof numbers, " %lu/%ld %3d%%  %.0f models/s  %s", done, total,
                  static_cast<int>(fraction * 100.0), rate, left.c_str());
    // The 3 columns are the two brackets and one left free at the edge. With 40 characters of
    // numbers on 80 columns the bar gets 37, and 1234 of 10000 fills 4 of them.
    const int width =
        std::clamp(terminal_width() - 3 - static_cast<int>(std::strlen(numbers)), 10, 50);
    const int filled = static_cast<int>(fraction * width);
    text = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(width - filled), '.') + "]" + numbers;
  } else {
    std::snprintf(numbers, sizeof numbers, "\r%lu models  %.0f models/s  %s", done, rate,
                  duration(elapsed).c_str());
    text = numbers;
  }
  // Erasing to the line's end removes what a longer drawing left behind.
  text += last ? "\033[K\n" : "\033[K";
  write_all(STDERR_FILENO, text.data(), text.size());
  bar_shown_ = !last;
}

}  // namespace cafit::batch
