// The files of a whole matrix, PREFIX.KIND.tsv and PREFIX.KIND.npy of every kind, written as
// its rows become final: formatted on the threads that compute the cells, written in order.
#include "matrix_writer.hpp"

#include <algorithm>
#include <cafit/error.hpp>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "cell_text.hpp"

namespace cafit::batch {

namespace {

// A block of rows holds about this much text of one file.
constexpr std::size_t block_text = std::size_t{256} << 10;
// Text formatted and not yet written stops the formatting at this much.
constexpr std::size_t waiting_text = std::size_t{16} << 20;

std::string cannot_write(const std::string& path, const Error& e) {
  return "cannot write '" + path + "': " + e.reason();
}

}  // namespace

std::string npy_header(std::size_t rows, std::size_t columns, bool float64) {
  std::string header = std::string("{'descr': '") + (float64 ? "<f8" : "<f4") +
                       "', 'fortran_order': False, 'shape': (" + std::to_string(rows) + ", " +
                       std::to_string(columns) + "), }";
  // The magic, version, header length and header together a multiple of 64 bytes, the
  // header ending in a line feed.
  const std::size_t start = 10;
  while ((start + header.size() + 1) % 64 != 0) header += ' ';
  header += '\n';
  std::string out = "\x93NUMPY";
  out += '\x01';
  out += '\x00';
  out += static_cast<char>(header.size() & 0xff);
  out += static_cast<char>(header.size() >> 8);
  out += header;
  return out;
}

struct MatrixWriter::File {
  File(std::string p, std::size_t index_, bool npy_, std::size_t kind_, std::size_t blocks)
      : path(std::move(p)), out(path), index(index_), npy(npy_), kind(kind_), pieces(blocks) {}

  std::string path;
  WholeFile out;
  std::size_t index;  // in the order of the files
  bool npy;
  std::size_t kind;
  std::mutex lock;  // guards the pieces and `next`
  std::vector<Piece> pieces;
  std::size_t next = 0;  // the block to write next
  std::atomic<bool> writing{false};
  std::atomic<bool> broken{false};  // a write failed: the rest is dropped
};

char* MatrixWriter::Text::room(std::size_t more) {
  if (size + more > capacity) {
    const std::size_t grown = std::max(size + more, 2 * capacity);
    std::unique_ptr<char[]> bigger(new char[grown]);
    if (size > 0) std::memcpy(bigger.get(), data.get(), size);
    data = std::move(bigger);
    capacity = grown;
  }
  return data.get() + size;
}

MatrixWriter::MatrixWriter(const std::string& prefix, const CellStore& cells,
                           const std::vector<std::string>& names)
    : cells_(cells), names_(names) {
  const std::size_t rows = cells.rows();
  // About 7 characters a cell; 16 rows at least, so that the cells read from the rows above
  // (a triangle's) come a cache line at a time.
  rows_per_block_ = std::clamp<std::size_t>(block_text / (7 * cells.columns() + 1), 16,
                                            std::max<std::size_t>(rows, 16));
  blocks_ = (rows + rows_per_block_ - 1) / rows_per_block_;
  const std::vector<MatrixKind>& kinds = cells.kinds();
  for (const bool npy : {false, true}) {
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      const std::string path = prefix + "." + kinds[k].name + (npy ? ".npy" : ".tsv");
      try {
        files_.push_back(std::make_unique<File>(path, files_.size(), npy, k, blocks_));
      } catch (const Error& e) {
        throw StartError(cannot_write(path, e));
      }
    }
  }
  chunks_ = blocks_ * files_.size();
  waiting_limit_ = waiting_text;
}

MatrixWriter::~MatrixWriter() = default;

std::size_t MatrixWriter::block_end(std::size_t block) const {
  return std::min(cells_.rows(), (block + 1) * rows_per_block_);
}

void MatrixWriter::rows_final(std::size_t done) {
  final_rows_.store(done, std::memory_order_release);
}

// Takes the next block of the files' order once its rows are final; none after a failure.
bool MatrixWriter::claim(std::size_t& chunk) {
  std::size_t at = next_chunk_.load(std::memory_order_relaxed);
  while (at < chunks_ && !failed_.load(std::memory_order_relaxed)) {
    if (block_end(at / files_.size()) > final_rows_.load(std::memory_order_acquire)) return false;
    if (next_chunk_.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
      chunk = at;
      return true;
    }
  }
  return false;
}

void MatrixWriter::format_block(const File& file, std::size_t block, Text& out) const {
  const std::size_t n = cells_.columns();
  const std::size_t k = file.kind;
  const MatrixKind& kind = cells_.kinds()[k];
  // Row i's cells before column first(i) are kept in the rows above it (a triangle): read
  // one by one, from each row above, at the block's columns.
  if (file.npy) {
    // The values as they are, little-endian, but for the diagonal: a structure is exactly 0
    // from itself, or of a score of exactly 1, even where the pairing by number pairs other
    // atoms of it (repeated residue numbers), as a distance matrix must be.
    if (block == 0) {
      const std::string header = npy_header(cells_.rows(), n, kind.wide());
      std::memcpy(out.room(header.size()), header.data(), header.size());
      out.size += header.size();
    }
    if (kind.wide()) {
      format_scores(k, block, out);
      return;
    }
    for (std::size_t i = block * rows_per_block_; i < block_end(block); ++i) {
      char* const at = out.room(n * sizeof(float));
      const std::size_t from = cells_.first(i);
      for (std::size_t j = 0; j < from; ++j) {
        const float v = cells_.at(k, i, j);
        std::memcpy(at + j * sizeof(float), &v, sizeof v);
      }
      std::memcpy(at + from * sizeof(float), cells_.row(k, i), (n - from) * sizeof(float));
      if (i < n) {
        char* const diagonal = at + i * sizeof(float);
        float d;
        std::memcpy(&d, diagonal, sizeof d);
        if (!std::isnan(d)) {
          d = kind.score ? 1.0f : 0.0f;
          std::memcpy(diagonal, &d, sizeof d);
        }
      }
      if (!little_endian_host()) {
        for (std::size_t c = 0; c < n; ++c) {
          std::swap(at[4 * c], at[4 * c + 3]);
          std::swap(at[4 * c + 1], at[4 * c + 2]);
        }
      }
      out.size += n * sizeof(float);
    }
    return;
  }
  if (block == 0) {
    // The header row: the names over the columns.
    for (std::size_t j = 0; j < n; ++j) {
      char* p = out.room(names_[j].size() + 2);
      *p++ = '\t';
      std::memcpy(p, names_[j].data(), names_[j].size());
      out.size += names_[j].size() + 1;
    }
    *out.room(1) = '\n';
    ++out.size;
  }
  for (std::size_t i = block * rows_per_block_; i < block_end(block); ++i) {
    const std::string& name = names_[i];
    char* const start =
        out.room(name.size() + n * (1 + (kind.wide() ? score_text_room : cell_text_room)) + 1);
    char* p = start;
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    const std::size_t from = cells_.first(i);
    for (std::size_t j0 = 0; j0 < n; j0 += 64) {
      const std::uint64_t empty = cells_.empty_word(i, j0 / 64);
      const std::size_t j1 = std::min(n, j0 + 64);
      for (std::size_t j = j0; j < j1; ++j) {
        *p++ = '\t';
        if ((empty >> (j - j0) & 1) != 0) continue;
        if (kind.wide()) {
          p = kind.put_score(
              p, j < from ? cells_.score_at(k, i, j) : cells_.score_row(k, i)[j - from]);
        } else {
          float v = j < from ? cells_.at(k, i, j) : cells_.row(k, i)[j - from];
          // A structure is 0 from itself here too, as in the .npy file.
          if (j == i && !std::isnan(v)) v = kind.score ? 1.0f : 0.0f;
          p = kind.put(p, v);
        }
      }
    }
    *p++ = '\n';
    out.size += static_cast<std::size_t>(p - start);
  }
}

// A block of a TM-score's .npy file: the doubles as they are, little-endian, the diagonal too
// (a structure's scores with itself are compare()'s: by a given length they are not 1).
void MatrixWriter::format_scores(std::size_t k, std::size_t block, Text& out) const {
  const std::size_t n = cells_.columns();
  for (std::size_t i = block * rows_per_block_; i < block_end(block); ++i) {
    char* const at = out.room(n * sizeof(double));
    const std::size_t from = cells_.first(i);
    for (std::size_t j = 0; j < n; ++j) {
      const double v = j < from ? cells_.score_at(k, i, j) : cells_.score_row(k, i)[j - from];
      std::uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      for (std::size_t b = 0; b < sizeof bits; ++b)
        at[j * sizeof bits + b] = static_cast<char>(bits >> (8 * b));
    }
    out.size += n * sizeof(double);
  }
}

void MatrixWriter::process(std::size_t chunk) {
  File& file = *files_[chunk % files_.size()];
  const std::size_t block = chunk / files_.size();
  Piece piece;
  piece.ready = true;
  if (!file.broken.load(std::memory_order_relaxed)) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      if (!spare_.empty()) {
        piece.text = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    if (!piece.text) piece.text = std::make_unique<Text>();
    piece.text->size = 0;
    format_block(file, block, *piece.text);
    waiting_bytes_.fetch_add(piece.text->size, std::memory_order_relaxed);
  }
  {
    const std::lock_guard<std::mutex> hold(file.lock);
    file.pieces[block] = std::move(piece);
  }
  drain(file);
}

void MatrixWriter::write_piece(File& file, std::size_t block, const Piece& piece) {
  if (file.broken.load(std::memory_order_relaxed) || !piece.text) return;
  try {
    file.out.write(std::string_view(piece.text->data.get(), piece.text->size));
  } catch (const Error& e) {
    file.broken = true;
    fail(block * files_.size() + file.index, cannot_write(file.path, e));
  }
}

// Writes the file's blocks that stand next in its order, unless another thread holds its
// turn; true when it wrote any.
bool MatrixWriter::drain(File& file) {
  bool wrote = false;
  for (;;) {
    bool free = false;
    if (!file.writing.compare_exchange_strong(free, true, std::memory_order_acquire)) return wrote;
    for (;;) {
      Piece piece;
      std::size_t block = 0;
      {
        const std::lock_guard<std::mutex> hold(file.lock);
        if (file.next >= blocks_ || !file.pieces[file.next].ready) break;
        block = file.next;
        piece = std::move(file.pieces[block]);
      }
      write_piece(file, block, piece);
      wrote = true;
      if (piece.text) {
        waiting_bytes_.fetch_sub(piece.text->size, std::memory_order_relaxed);
        const std::lock_guard<std::mutex> hold(lock_);
        spare_.push_back(std::move(piece.text));
      }
      const std::lock_guard<std::mutex> hold(file.lock);
      ++file.next;
    }
    file.writing.store(false, std::memory_order_release);
    written_.notify_all();
    // A block made ready while this thread held the turn, by a thread that then found the
    // turn taken, is this thread's to write.
    const std::lock_guard<std::mutex> hold(file.lock);
    if (file.next >= blocks_ || !file.pieces[file.next].ready) return wrote;
  }
}

void MatrixWriter::fail(std::size_t chunk, const std::string& message) {
  const std::lock_guard<std::mutex> hold(lock_);
  // The failure reported is the first in the order blocks are taken: every block before it
  // was written, whatever the threads' timing.
  if (!failed_.load(std::memory_order_relaxed) || chunk < failed_chunk_) {
    failed_chunk_ = chunk;
    failure_ = message;
  }
  failed_.store(true, std::memory_order_relaxed);
}

void MatrixWriter::help() noexcept {
  try {
    if (waiting_bytes_.load(std::memory_order_relaxed) >= waiting_limit_) return;
    std::size_t chunk = 0;
    if (claim(chunk)) process(chunk);
  } catch (const std::bad_alloc&) {
    fail(0, "the matrix's text does not fit in memory");
  } catch (const std::exception& e) {
    fail(0, e.what());
  }
}

bool MatrixWriter::finish(unsigned threads, const std::function<bool()>& stopped) {
  rows_final(cells_.rows());
  auto work = [&] {
    try {
      while (!stop_.load(std::memory_order_relaxed)) {
        if (stopped()) {
          stop_ = true;
          break;
        }
        if (waiting_bytes_.load(std::memory_order_relaxed) >= waiting_limit_) {
          bool wrote = false;
          for (const auto& file : files_) wrote = drain(*file) || wrote;
          if (!wrote) {
            std::unique_lock<std::mutex> hold(lock_);
            written_.wait_for(hold, std::chrono::milliseconds(1));
          }
          continue;
        }
        std::size_t chunk = 0;
        if (!claim(chunk)) break;
        process(chunk);
      }
    } catch (const std::bad_alloc&) {
      fail(0, "the matrix's text does not fit in memory");
    } catch (const std::exception& e) {
      fail(0, e.what());
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned k = 1; k < threads; ++k) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
  if (stop_) return false;
  for (const auto& file : files_) drain(*file);
  if (failed_) throw StartError(failure_);
  for (const auto& file : files_) {
    try {
      file->out.finish();
    } catch (const Error& e) {
      throw StartError(cannot_write(file->path, e));
    }
  }
  return true;
}

void MatrixWriter::commit() {
  for (const auto& file : files_) {
    try {
      file->out.commit();
    } catch (const Error& e) {
      throw StartError(cannot_write(file->path, e));
    }
  }
}

}  // namespace cafit::batch
