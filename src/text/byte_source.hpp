// Where the bytes of a structure file come from, and the buffer they are read through.
#ifndef CAFIT_TEXT_BYTE_SOURCE_HPP_
#define CAFIT_TEXT_BYTE_SOURCE_HPP_

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace cafit {

// A stream of bytes read block by block: a file, or what another source holds once it is
// decoded. Readers of any format take their bytes from one.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills up to `capacity` bytes of `out` and returns how many; 0 only at the end. A
  // failure throws cafit::Error naming `line`, the line being read when it happened.
  virtual std::size_t read(char* out, std::size_t capacity, long line) = 0;
  // The name diagnostics give the source: the file name as it was given.
  virtual const std::string& name() const = 0;
  // How many bytes the source holds, where that is known before reading; 0 otherwise.
  virtual std::size_t size_hint() const { return 0; }
};

// Bytes already in memory, handed out as they are.
class MemorySource : public ByteSource {
 public:
  MemorySource(std::string name, const char* data, std::size_t size)
      : name_(std::move(name)), data_(data), size_(size) {}
  std::size_t read(char* out, std::size_t capacity, long line) override;
  const std::string& name() const override { return name_; }
  std::size_t size_hint() const override { return size_; }

 private:
  std::string name_;
  const char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The bytes of a source at hand, [pos, end) of one block. Owned by one reader at a time.
class InputBuffer {
 public:
  // 96 KiB: the part of most structure files up to the first TER in one read, where each
  // system call costs microseconds. A process that reads file after file (a library caller,
  // a batch) gets the block back from its heap each time; at 128 KiB or more, above what
  // the C library keeps spare at the top of its heap, each block would be taken from and
  // given back to the system anew (two more system calls and fresh pages a file).
  static constexpr std::size_t default_capacity = std::size_t{96} << 10;
  // 32 KiB: for a process that reads two files and ends, every page of a fresh block costs a
  // page fault (1-4 us here); measured on whole runs of the program, a larger block cost more
  // in faults than it saved in reads.
  static constexpr std::size_t single_run_capacity = std::size_t{1} << 15;

  explicit InputBuffer(ByteSource& source, std::size_t capacity = default_capacity);

  const char* pos = nullptr;
  const char* end = nullptr;
  // Lines begun so far; a failing read names line + 1 when no line is begun, else line.
  long line = 0;

  // Replaces the block by the next one from the source; false at its end.
  bool refill(long failing_line);
  // Makes at least n bytes (n <= capacity) available from pos, moving what is left to the
  // front of the block first; fewer only at the end of the source. Returns end - pos.
  std::size_t ensure(std::size_t n, long failing_line);
  const std::string& name() const { return source_.name(); }

 private:
  ByteSource& source_;
  std::unique_ptr<char[]> data_;
  std::size_t capacity_;
  bool drained_ = false;
};

}  // namespace cafit

#endif  // CAFIT_TEXT_BYTE_SOURCE_HPP_
