// Files by name, standard output, message lines and held-back output.
#include "text/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/stop.hpp"
#include "text/text.hpp"

namespace cafit {

namespace {

// The buffers live in zero-filled static storage: pages are touched only when used. Each
// first touch of a page costs a fault, so the input buffer is kept at 32 KiB: measured on
// whole runs, 128 KiB took 13 more faults and about 0.1 ms more on the small example pair,
// and no pair ran faster with it.
char input_storage[1 << 15];
char stdout_storage[1 << 13];
char output_storage[1 << 16];

InputBuffer the_input{input_storage, sizeof input_storage, input_storage, input_storage};
OutputFile the_stdout{STDOUT_FILENO,         false, true, "standard output", stdout_storage,
                      sizeof stdout_storage, 0};
OutputFile* open_output = nullptr;
InputFile* open_input = nullptr;

bool refused_for_permission(int err) {
  return err == EACCES || err == EPERM;
}

// The open order shared by input and output files: read-write, else read-only (when refused
// for permission or a read-only file system), else write-only (when refused for permission).
// Returns the descriptor, or -1 with errno of the last refusal.
int open_in_order(const std::string& path, int extra_flags, bool& read_only, bool& write_only) {
  read_only = false;
  write_only = false;
  const int common = O_CLOEXEC | O_NOCTTY | extra_flags;
  const mode_t mode = 0666;
  int fd = ::open(path.c_str(), O_RDWR | common, mode);
  if (fd >= 0) return fd;
  if (!refused_for_permission(errno) && errno != EROFS) return -1;
  fd = ::open(path.c_str(), O_RDONLY | common, mode);
  if (fd >= 0) {
    read_only = true;
    return fd;
  }
  if (!refused_for_permission(errno)) return -1;
  fd = ::open(path.c_str(), O_WRONLY | common, mode);
  if (fd >= 0) write_only = true;
  return fd;
}

std::string file_name(std::string_view name_text) {
  return std::string(trim_trailing_blanks(name_text));
}

[[noreturn]] void stop_open(const std::string& name, int err) {
  stop_run("cannot open " + quoted(name), std::strerror(err));
}

// Writes the whole range; returns 0 or the errno of the failure.
int write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

std::string write_place(const OutputFile& file) {
  // By identity: a closed standard output is held with fd -1 and is still standard output.
  return &file == &the_stdout ? std::string("cannot write standard output")
                              : "cannot write " + quoted(file.name);
}

}  // namespace

InputBuffer& input_buffer() {
  return the_input;
}
OutputFile& standard_output() {
  return the_stdout;
}

void open_input_file(InputFile& file, std::string_view name_text) {
  file = InputFile{};
  file.name = file_name(name_text);
  if (file.name.empty()) stop_open(file.name, ENOENT);
  bool read_only = false;
  const int fd = open_in_order(file.name, 0, read_only, file.write_only);
  if (fd < 0) stop_open(file.name, errno);
  file.fd = fd;
  the_input.pos = the_input.end = the_input.data;
  open_input = &file;
}

void open_output_file(OutputFile& file, std::string_view name_text) {
  file = OutputFile{};
  file.name = file_name(name_text);
  if (file.name.empty()) stop_open(file.name, ENOENT);
  bool write_only = false;
  const int fd = open_in_order(file.name, O_CREAT, file.read_only, write_only);
  if (fd < 0) stop_open(file.name, errno);
  file.fd = fd;
  file.buffer = output_storage;
  file.capacity = sizeof output_storage;
  open_output = &file;
}

void close_file(InputFile& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  if (open_input == &file) open_input = nullptr;
}

void close_file(OutputFile& file) {
  flush_file(file);
  if (file.fd >= 0 && file.fd != STDOUT_FILENO) {
    // A file system may report a failed write-back only here.
    if (::close(file.fd) != 0 && errno != EINTR) {
      const int err = errno;
      file.fd = -1;
      open_output = nullptr;
      stop_run(write_place(file), std::strerror(err));
    }
    file.fd = -1;
  }
  if (open_output == &file) open_output = nullptr;
}

bool refill_input(InputFile& file) {
  if (file.drained) return false;
  if (file.write_only) {
    stop_run("cannot read " + quoted(file.name) + ", line " + std::to_string(file.line + 1),
             "Cannot read from file opened for WRITE");
  }
  for (;;) {
    const ssize_t n = ::read(file.fd, the_input.data, the_input.capacity);
    if (n > 0) {
      the_input.pos = the_input.data;
      the_input.end = the_input.data + n;
      return true;
    }
    if (n == 0) {
      file.drained = true;
      the_input.pos = the_input.end = the_input.data;
      return false;
    }
    if (errno == EINTR) continue;
    stop_run("cannot read " + quoted(file.name) + ", line " + std::to_string(file.line + 1),
             std::strerror(errno));
  }
}

void write_bytes(OutputFile& file, const char* data, size_t size) {
  if (!file.cut) {
    if (file.read_only) stop_run(write_place(file), "Cannot write to file opened for READ");
    // Only a regular file has old content to cut; a device or a pipe (/dev/null, /dev/full)
    // refuses the cut and simply takes the lines.
    struct stat st;
    if (::fstat(file.fd, &st) != 0) stop_run(write_place(file), std::strerror(errno));
    if (S_ISREG(st.st_mode) && ::ftruncate(file.fd, 0) != 0) {
      stop_run(write_place(file), std::strerror(errno));
    }
    file.cut = true;
  }
  while (size > 0) {
    if (file.used == file.capacity) flush_file(file);
    const size_t room = file.capacity - file.used;
    const size_t n = size < room ? size : room;
    std::memcpy(file.buffer + file.used, data, n);
    file.used += n;
    data += n;
    size -= n;
  }
}

void flush_file(OutputFile& file) {
  if (file.used == 0) return;
  const size_t size = file.used;
  file.used = 0;  // what fails to go out is not tried again by stop_run
  const int err = write_all(file.fd, file.buffer, size);
  if (err != 0) stop_run(write_place(file), std::strerror(err));
}

void message_line(std::string_view text) {
  write_bytes(the_stdout, " ", 1);
  write_bytes(the_stdout, text.data(), text.size());
  write_bytes(the_stdout, "\n", 1);
}

void empty_message_line() {
  write_bytes(the_stdout, "\n", 1);
}

void finish_standard_output() {
  flush_file(the_stdout);
}

void write_all_ignoring_errors(int fd, const char* data, size_t size) {
  (void)write_all(fd, data, size);
}

void write_out_held_output() {
  OutputFile* files[] = {&the_stdout, open_output};
  for (OutputFile* file : files) {
    if (file == nullptr || file->fd < 0) continue;
    if (file->used > 0) write_all_ignoring_errors(file->fd, file->buffer, file->used);
    file->used = 0;
  }
  if (open_output != nullptr && open_output->fd >= 0) ::close(open_output->fd);
  if (open_input != nullptr && open_input->fd >= 0) ::close(open_input->fd);
  open_output = nullptr;
  open_input = nullptr;
}

void reset_files() {
  if (open_output != nullptr && open_output->fd >= 0) ::close(open_output->fd);
  if (open_input != nullptr && open_input->fd >= 0) ::close(open_input->fd);
  open_output = nullptr;
  open_input = nullptr;
  the_stdout.used = 0;
  the_input.pos = the_input.end = the_input.data;
}

}  // namespace cafit
