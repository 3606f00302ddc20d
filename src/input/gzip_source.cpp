// The bytes a gzip-compressed file holds, inflated as they are read.
#include "input/gzip_source.hpp"

#include <zlib.h>

#include <cafit/error.hpp>
#include <climits>
#include <cstring>
#include <utility>

#include "text/failure.hpp"

#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
#define CAFIT_GZIP_THREADS 1
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace cafit {

namespace {

// 15-bit window, gzip wrapper only (16): the header and the CRC-32 and length trailer of
// every member are checked.
constexpr int gzip_window_bits = 15 + 16;

bool magic_at(const char* p, const char* end) {
  return end - p >= 2 && static_cast<unsigned char>(p[0]) == 0x1f &&
         static_cast<unsigned char>(p[1]) == 0x8b;
}

// Why inflating stopped early: the reason and kind of the cafit::Error the reader will throw
// with its own line.
struct Fault {
  bool set = false;
  Error::Kind kind = Error::Kind::content;
  std::string reason;
  int error_number = 0;
};

[[noreturn]] void throw_fault(const std::string& name, long line, const Fault& fault) {
  throw Error(fault.kind, "cannot read " + quoted(name) + ", line " + std::to_string(line),
              fault.reason, name, fault.error_number);
}

}  // namespace

bool starts_gzip(const InputBuffer& raw) {
  return magic_at(raw.pos, raw.end);
}

// zlib's state and the compressed bytes: fills blocks with inflated bytes until a fault.
struct GzipSource::Inflater {
  explicit Inflater(InputBuffer& raw_in) : raw(raw_in) {
    if (inflateInit2(&z, gzip_window_bits) != Z_OK) {
      fail_inflate(raw.name(), 1, "Cannot start inflating gzip data");
    }
  }
  ~Inflater() { inflateEnd(&z); }

  // Up to `capacity` inflated bytes into `out`; 0 at the end. A fault stops the filling:
  // what was inflated before it is still returned, and `fault` says why.
  std::size_t fill(char* out, std::size_t capacity, Fault& fault) {
    const auto room = static_cast<uInt>(capacity < UINT_MAX ? capacity : UINT_MAX);
    z.next_out = reinterpret_cast<Bytef*>(out);
    z.avail_out = room;
    try {
      while (z.avail_out == room) {
        // Failing reads name line 0 here; the reader names its own line instead.
        if (raw.pos == raw.end && !raw.refill(0)) {
          if (member_open) set(fault, "Truncated gzip data");
          break;
        }
        if (!member_open) {
          // Another member must begin here; both magic bytes may need another block.
          raw.ensure(2, 0);
          if (!magic_at(raw.pos, raw.end)) {
            set(fault, "Corrupt gzip data: bytes after the last member");
            break;
          }
          inflateReset(&z);
          member_open = true;
        }
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.pos));
        z.avail_in = static_cast<uInt>(raw.end - raw.pos);
        const int status = inflate(&z, Z_NO_FLUSH);
        raw.pos = reinterpret_cast<const char*>(z.next_in);
        if (status == Z_STREAM_END) {
          member_open = false;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
          set(fault,
              std::string("Corrupt gzip data: ") + (z.msg != nullptr ? z.msg : "inflate failed"));
          break;
        }
      }
    } catch (const Error& e) {
      fault.set = true;
      fault.kind = e.kind();
      fault.reason = e.reason();
      fault.error_number = e.error_number();
    }
    return room - z.avail_out;
  }

  static void set(Fault& fault, std::string reason) {
    fault.set = true;
    fault.kind = Error::Kind::content;
    fault.reason = std::move(reason);
  }

  InputBuffer& raw;
  z_stream z{};
  bool member_open = true;  // inside a member: its end must still come
  Fault pending;            // met after the bytes handed out last
};

#if defined(CAFIT_GZIP_THREADS)

// The thread that inflates ahead, and the blocks it hands over in order.
struct GzipSource::Pipeline {
  static constexpr int slots = 4;
  static constexpr std::size_t block = InputBuffer::single_run_capacity;

  struct Slot {
    std::unique_ptr<char[]> data{new char[block]};
    std::size_t size = 0;
    Fault fault;
  };

  explicit Pipeline(Inflater& inflater) : worker([this, &inflater] { run(inflater); }) {}

  ~Pipeline() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    changed.notify_all();
    worker.join();
  }

  void run(Inflater& inflater) {
    for (int k = 0;; k = (k + 1) % slots) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || filled < slots; });
        if (stop) return;
      }
      // The slot is the worker's until it is counted as filled.
      Slot& slot = ring[k];
      slot.fault = Fault{};
      slot.size = inflater.fill(slot.data.get(), block, slot.fault);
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

bool GzipSource::background_available() {
  return true;
}

#else

struct GzipSource::Pipeline {
  explicit Pipeline(Inflater&) {}
  std::size_t read(char*, std::size_t, long, const std::string&) { return 0; }
};

bool GzipSource::background_available() {
  return false;
}

#endif

GzipSource::GzipSource(InputBuffer& raw, bool background)
    : name_(raw.name()), inflater_(new Inflater(raw)) {
  if (background && background_available()) pipeline_.reset(new Pipeline(*inflater_));
}

GzipSource::~GzipSource() = default;

std::size_t GzipSource::read(char* out, std::size_t capacity, long line) {
  if (pipeline_ != nullptr) return pipeline_->read(out, capacity, line, name_);
  Inflater& inflater = *inflater_;
  if (inflater.pending.set) throw_fault(name_, line, inflater.pending);
  Fault fault;
  const std::size_t n = inflater.fill(out, capacity, fault);
  if (fault.set) {
    if (n == 0) throw_fault(name_, line, fault);
    inflater.pending = std::move(fault);
  }
  return n;
}

}  // namespace cafit
