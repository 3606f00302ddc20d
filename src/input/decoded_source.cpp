// The bytes a compressed file holds, decompressed as they are read.
#include "input/decoded_source.hpp"

#include <cafit/error.hpp>
#include <cstring>
#include <utility>

#include "text/failure.hpp"

#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
#define CAFIT_DECODE_THREADS 1
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace cafit {

namespace {

[[noreturn]] void throw_fault(const std::string& name, long line, const Fault& fault) {
  fail_unreadable(name, line, fault.reason, fault.kind, fault.error_number);
}

}  // namespace

#if defined(CAFIT_DECODE_THREADS)

// The thread that decompresses ahead, and the blocks it hands over in order.
struct DecodedSource::Pipeline {
  static constexpr int slots = 4;
  static constexpr std::size_t block = decode_block;

  struct Slot {
    std::unique_ptr<char[]> data{new char[block]};
    std::size_t size = 0;
    Fault fault;
  };

  explicit Pipeline(Decoder& decoder) : worker([this, &decoder] { run(decoder); }) {}

  ~Pipeline() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    changed.notify_all();
    worker.join();
  }

  void run(Decoder& decoder) {
    for (int k = 0;; k = (k + 1) % slots) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || filled < slots; });
        if (stop) return;
      }
      // The slot is the worker's until it is counted as filled.
      Slot& slot = ring[k];
      slot.fault = Fault{};
      slot.size = decoder.fill(slot.data.get(), block, slot.fault);
      const bool last = slot.size == 0 || slot.fault.set;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        ++filled;
      }
      changed.notify_all();
      if (last) return;
    }
  }

  std::size_t read(char* out, std::size_t capacity, long line, const std::string& name) {
    Slot& slot = ring[next];
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return filled > 0; });
    }
    if (offset == slot.size) {
      if (slot.fault.set) throw_fault(name, line, slot.fault);
      return 0;  // the end: no slot follows
    }
    const std::size_t n = slot.size - offset < capacity ? slot.size - offset : capacity;
    std::memcpy(out, slot.data.get() + offset, n);
    offset += n;
    if (offset == slot.size && !slot.fault.set) {
      // Handed out whole: back to the worker.
      offset = 0;
      next = (next + 1) % slots;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        --filled;
      }
      changed.notify_all();
    }
    return n;
  }

  Slot ring[slots];
  std::mutex mutex;
  std::condition_variable changed;
  int filled = 0;  // slots filled and not yet handed out whole
  bool stop = false;
  int next = 0;            // the slot the reader takes from
  std::size_t offset = 0;  // how much of it is handed out
  std::thread worker;      // last: it starts once everything above is in place
};

bool DecodedSource::background_available() {
  return true;
}

#else

struct DecodedSource::Pipeline {
  explicit Pipeline(Decoder&) {}
  std::size_t read(char*, std::size_t, long, const std::string&) { return 0; }
};

bool DecodedSource::background_available() {
  return false;
}

#endif

DecodedSource::DecodedSource(InputBuffer& raw, Compression format, bool background)
    : name_(raw.name()), decoder_(make_decoder(format, raw)) {
  if (background && background_available()) pipeline_.reset(new Pipeline(*decoder_));
}

DecodedSource::~DecodedSource() = default;

std::size_t DecodedSource::read(char* out, std::size_t capacity, long line) {
  try {
    if (pipeline_ != nullptr) return pipeline_->read(out, capacity, line, name_);
    // The decoder fills blocks of one size whatever the reader asks for, as the thread ahead
    // does: where a damaged stream fails, and the reason its decoder gives, never depend on
    // the reader's block size.
    if (offset_ == size_) {
      if (pending_.set) throw_fault(name_, line, pending_);
      if (staging_ == nullptr) staging_.reset(new char[decode_block]);
      offset_ = 0;
      size_ = decoder_->fill(staging_.get(), decode_block, pending_);
      if (size_ == 0) {
        if (pending_.set) throw_fault(name_, line, pending_);
        return 0;
      }
    }
    const std::size_t n = size_ - offset_ < capacity ? size_ - offset_ : capacity;
    std::memcpy(out, staging_.get() + offset_, n);
    offset_ += n;
    return n;
  } catch (const Error&) {
    failed_ = true;
    throw;
  }
}

}  // namespace cafit
