// Files by name: structure files to read, the displacement file and standard output to write.
#include "text/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cafit/files.hpp>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>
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

// Eight letters or digits, different for every process, thread, moment and attempt: the
// part of a new file's name that keeps it apart from any other.
std::string unique_part(unsigned attempt) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t x = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull;
  x ^= static_cast<std::uint64_t>(std::hash<std::thread::id>()(std::this_thread::get_id())) << 17;
  x ^= static_cast<std::uint64_t>(now.tv_sec) * 1000000007ull +
       static_cast<std::uint64_t>(now.tv_nsec);
  x += attempt * 0xBF58476D1CE4E5B9ull;
  std::string out;
  for (int k = 0; k < 8; ++k) {
    // splitmix64's mixing, a step a letter
    x += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    out += "abcdefghijklmnopqrstuvwxyz0123456789"[z % 36];
  }
  return out;
}

// A new file beside `name` (".NAME.XXXXXXXX" in its directory), created for writing only,
// with mode 0666 under the umask; returns its descriptor and sets `temp` to its name, or -1
// when the directory will not take it.
int create_beside(const std::string& name, std::string& temp) {
  const std::size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.empty()) return -1;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temp = dir + "." + base + "." + unique_part(attempt);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST && errno != EINTR) break;
  }
  temp.clear();
  return -1;
}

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
  // A pipe or FIFO is opened for writing only, as any writer opens it, and so waits for its
  // reader: opened for reading and writing, it would take the bytes with no reader there, and
  // they would be lost when cafit closed it.
  struct stat target;
  if (!name_.empty() && ::stat(name_.c_str(), &target) == 0 && S_ISFIFO(target.st_mode)) {
    fd_ = ::open(name_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) fail_open(name_, errno);
    return;
  }
  bool write_only = false;
  // A regular file of this user's with no other name, or no file: written as a new file
  // beside it and renamed over it when whole, so that a failure leaves what was there. A
  // link, a device, a pipe, a file of another owner or with other names: written in place,
  // where the bytes are meant to go.
  struct stat st;
  const bool exists = !name_.empty() && ::lstat(name_.c_str(), &st) == 0;
  const bool beside =
      !name_.empty() &&
      (!exists || (S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid()));
  if (exists || !beside) {
    // Opened in the order of every open, for the same refusals as ever; one that may only be
    // read is refused at its first line, and is left as it is.
    fd_ = open_named(name_, O_CREAT, read_only_, write_only);
    if (!beside || read_only_) return;
  }
  std::string temp;
  const int fd = create_beside(name_, temp);
  if (fd < 0) {
    // The directory takes no new file: in place, as before.
    if (fd_ < 0) fd_ = open_named(name_, O_CREAT, read_only_, write_only);
    return;
  }
  // The new file keeps the old one's mode and group, or the file is written in place.
  struct stat made;
  if (exists && (::fchmod(fd, st.st_mode & 07777) != 0 ||
                 (::fstat(fd, &made) == 0 && made.st_gid != st.st_gid &&
                  ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0))) {
    ::close(fd);
    ::unlink(temp.c_str());
    return;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  temp_ = std::move(temp);
  cut_ = true;  // new and empty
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
      temp_(std::exchange(other.temp_, std::string())),
      buffer_(std::move(other.buffer_)),
      capacity_(other.capacity_),
      used_(std::exchange(other.used_, 0)) {}

OutputFile::~OutputFile() {
  if (fd_ >= 0 && !standard_) ::close(fd_);
  // Not closed whole: the new file goes, and the old one stays as it was.
  if (!temp_.empty()) ::unlink(temp_.c_str());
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
  // A piece larger than the buffer goes out as it stands, not copied through it.
  if (size >= capacity_) {
    flush();
    const int err = write_all(fd_, data, size);
    if (err != 0) fail(err);
    return;
  }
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
  finish();
  commit();
}

void OutputFile::finish() {
  flush();
  if (fd_ >= 0 && !standard_) {
    const int fd = std::exchange(fd_, -1);
    // A file system may report a failed write-back only here.
    if (::close(fd) != 0 && errno != EINTR) fail(errno);
  }
}

void OutputFile::commit() {
  if (!temp_.empty()) {
    if (::rename(temp_.c_str(), name_.c_str()) != 0) fail(errno);
    temp_.clear();
  }
}

void OutputFile::write_out_ignoring_errors() noexcept {
  // A new file beside its name is not whole after a failure: the destructor removes it.
  if (fd_ >= 0 && used_ > 0 && temp_.empty()) (void)write_all(fd_, buffer_.get(), used_);
  used_ = 0;
  if (fd_ >= 0 && !standard_) ::close(std::exchange(fd_, -1));
}

struct WholeFile::Impl {
  explicit Impl(const std::string& path) : file(path) {}
  OutputFile file;
  bool finished = false;
};

WholeFile::WholeFile(const std::string& path) : impl_(new Impl(path)) {
  impl_->file.write(std::string_view());  // an old file in place is emptied even for no bytes
}

WholeFile::~WholeFile() = default;
WholeFile::WholeFile(WholeFile&&) noexcept = default;

void WholeFile::write(std::string_view bytes) {
  impl_->file.write(bytes);
}

void WholeFile::finish() {
  if (impl_->finished) return;
  impl_->finished = true;
  impl_->file.finish();
}

void WholeFile::commit() {
  finish();
  impl_->file.commit();
}

void write_file(const std::string& path, const std::vector<std::string_view>& parts) {
  OutputFile file(path);
  file.write(std::string_view());  // an old file in place is emptied even for no bytes
  for (const std::string_view part : parts) file.write(part);
  file.close();
}

}  // namespace cafit
