// Files by name: structure files to read, the displacement file and standard output to write.
#include "text/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "text/failure.hpp"

namespace cafit {

namespace {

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

// The descriptor of a newly opened file, or the failure.
int open_named(const std::string& name, int extra_flags, bool& read_only, bool& write_only) {
  if (name.empty()) fail_open(name, ENOENT);
  const int fd = open_in_order(name, extra_flags, read_only, write_only);
  if (fd < 0) fail_open(name, errno);
  return fd;
}

// 64 KiB for the displacement file: a 3000-residue listing goes out in three writes.
constexpr std::size_t output_capacity = std::size_t{1} << 16;

}  // namespace

int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

InputFile::InputFile(std::string name) : name_(std::move(name)) {
  // A pipe or FIFO (a shell's <(...), /dev/stdin from a pipe, mkfifo) is opened for reading
  // only, as any reader opens it: opened for reading and writing, it would count cafit among
  // its writers, and its end would never come.
  struct stat st;
  if (!name_.empty() && ::stat(name_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
    fd_ = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) fail_open(name_, errno);
    return;
  }
  bool read_only = false;
  fd_ = open_named(name_, 0, read_only, write_only_);
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t InputFile::size_hint() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::size_t>(st.st_size);
}

std::size_t InputFile::read(char* out, std::size_t capacity, long line) {
  if (write_only_) fail_read_write_only(name_, line);
  for (;;) {
    const ssize_t n = ::read(fd_, out, capacity);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) fail_read(name_, line, errno);
  }
}

OutputFile::OutputFile(std::string name, int fd, bool standard, std::size_t capacity)
    : name_(std::move(name)),
      fd_(fd),
      standard_(standard),
      cut_(standard),
      buffer_(new char[capacity]),
      capacity_(capacity) {}

OutputFile::OutputFile(std::string name) : OutputFile(std::move(name), -1, false, output_capacity) {
  bool write_only = false;
  fd_ = open_named(name_, O_CREAT, read_only_, write_only);
}

OutputFile OutputFile::standard_output(int fd, std::size_t capacity) {
  return OutputFile(std::string(), fd, true, capacity);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : name_(std::move(other.name_)),
      fd_(std::exchange(other.fd_, -1)),
      standard_(other.standard_),
      read_only_(other.read_only_),
      cut_(other.cut_),
      buffer_(std::move(other.buffer_)),
      capacity_(other.capacity_),
      used_(std::exchange(other.used_, 0)) {}

OutputFile::~OutputFile() {
  if (fd_ >= 0 && !standard_) ::close(fd_);
}

void OutputFile::fail(int error_number) const {
  fail_write(name_, standard_, error_number);
}

void OutputFile::write(std::string_view bytes) {
  if (!cut_) {
    if (read_only_) fail_write_read_only(name_);
    // Only a regular file has old content to cut; a device or a pipe (/dev/null, /dev/full)
    // refuses the cut and simply takes the lines.
    struct stat st;
    if (::fstat(fd_, &st) != 0) fail(errno);
    if (S_ISREG(st.st_mode) && ::ftruncate(fd_, 0) != 0) fail(errno);
    cut_ = true;
  }
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    if (used_ == capacity_) flush();
    const std::size_t room = capacity_ - used_;
    const std::size_t n = size < room ? size : room;
    std::memcpy(buffer_.get() + used_, data, n);
    used_ += n;
    data += n;
    size -= n;
  }
}

void OutputFile::flush() {
  if (used_ == 0) return;
  const std::size_t size = used_;
  used_ = 0;  // what fails to go out is not tried again
  const int err = write_all(fd_, buffer_.get(), size);
  if (err != 0) fail(err);
}

void OutputFile::close() {
  flush();
  if (fd_ >= 0 && !standard_) {
    const int fd = std::exchange(fd_, -1);
    // A file system may report a failed write-back only here.
    if (::close(fd) != 0 && errno != EINTR) fail(errno);
  }
}

void OutputFile::write_out_ignoring_errors() noexcept {
  if (fd_ >= 0 && used_ > 0) (void)write_all(fd_, buffer_.get(), used_);
  used_ = 0;
  if (fd_ >= 0 && !standard_) ::close(std::exchange(fd_, -1));
}

}  // namespace cafit
