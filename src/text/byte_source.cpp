// Where the bytes of a structure file come from, and the buffer they are read through.
#include "text/byte_source.hpp"

#include <cstring>

namespace cafit {

std::size_t MemorySource::read(char* out, std::size_t capacity, long) {
  // The request is cut to the bytes left, so at_ never passes size_. With size_ 10, at_ 8 and
  // capacity 4, n is 2; the next call copies nothing and returns 0, the end signal.
  const std::size_t n = capacity < size_ - at_ ? capacity : size_ - at_;
  std::memcpy(out, data_ + at_, n);
  at_ += n;
  return n;
}

InputBuffer::InputBuffer(ByteSource& source, std::size_t capacity)
    : source_(source), data_(new char[capacity]), capacity_(capacity) {
  pos = end = data_.get();
}

bool InputBuffer::refill(long failing_line) {
  if (drained_) {
    pos = end = data_.get();
    return false;
  }
  const std::size_t n = source_.read(data_.get(), capacity_, failing_line);
  pos = data_.get();
  end = pos + n;
  if (n == 0) drained_ = true;
  return n > 0;
}

std::size_t InputBuffer::ensure(std::size_t n, long failing_line) {
  if (n > capacity_) n = capacity_;
  // A source may return fewer bytes than asked, so reading repeats until n are there or a read
  // returns 0.
  while (static_cast<std::size_t>(end - pos) < n && !drained_) {
    const auto kept = static_cast<std::size_t>(end - pos);
    // The unread tail can overlap its new place at the front, hence memmove.
    std::memmove(data_.get(), pos, kept);
    pos = data_.get();
    end = pos + kept;
    // Here kept < n <= capacity_, so there is room and a 0 can only mean the end.
    const std::size_t got = source_.read(data_.get() + kept, capacity_ - kept, failing_line);
    if (got == 0) drained_ = true;
    end += got;
  }
  return static_cast<std::size_t>(end - pos);
}

}  // namespace cafit
