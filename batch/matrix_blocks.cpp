// A matrix cut into blocks for --shard K/N, and the block files the shards write and --merge
// joins into the files of one run.
#include "matrix_blocks.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cafit/error.hpp>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace cafit::batch {

namespace {

// Cuts the upper triangle of a matrix into blocks, shares the blocks among the shards, and writes
// and reads the file that carries one shard's blocks. The writer puts out the header when it is
// built, then one add() a block in the header's order, then finish() with the check sum, then
// commit(). The reader takes in the header when it is built and checks it against the file's size,
// and read_cells() then lays the cells into the whole matrix. Both sides run their bytes through a
// BlockSum and derive the block bounds from block_plan(), so the two must agree on every field's
// order and width.
const char magic[] = "cafit-batch matrix block\n";
constexpr std::uint64_t format_version = 1;
// Without the terminating zero, which is not written to the file.
constexpr std::size_t magic_size = sizeof magic - 1;

__extension__ typedef unsigned __int128 u128;

void put_u64(std::string& out, std::uint64_t v) {
  for (int b = 0; b < 8; ++b) out += static_cast<char>(v >> (8 * b));
}

void put_string(std::string& out, const std::string& s) {
  put_u64(out, s.size());
  out += s;
}

// Built by shifts, so the result is the same on a host of either byte order: the bytes 01 02 and
// six zeros give 0x0201, 513.
std::uint64_t from_le(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int b = 7; b >= 0; --b) v = v << 8 | p[b];
  return v;
}

// The bytes of `count` floats (or 64-bit words) of the host as little-endian bytes, in place.
template <typename T>
void swap_to_little(T* values, std::size_t count) {
  // Reversing is its own inverse, so the reader uses the same function to turn little-endian bytes
  // back into the host's values.
  if (little_endian_host()) return;
  for (std::size_t k = 0; k < count; ++k) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &values[k], sizeof(T));
    std::reverse(b, b + sizeof(T));
    std::memcpy(&values[k], b, sizeof(T));
  }
}

}  // namespace

BlockPlan block_plan(std::size_t structures, long shards) {
  BlockPlan plan;
  plan.structures = structures;
  plan.shards = shards;
  // For 3 shards 12 blocks are wanted: 4 runs give 10, 5 give 15, so the loop stops at 5 unless
  // there are fewer structures. The products are taken in 128 bits so that large counts cannot
  // overflow.
  const u128 wanted = u128{4} * static_cast<u128>(shards);
  std::size_t g = 1;
  while (g < structures && u128{g} * (g + 1) / 2 < wanted) ++g;
  plan.runs = g;
  return plan;
}

std::vector<std::pair<Block, long>> BlockPlan::blocks() const {
  std::vector<std::pair<Block, long>> out;
  // Cells of the upper triangle, the diagonal with it.
  const u128 total = u128{structures} * (structures + 1) / 2;
  u128 before = 0;
  for (std::size_t p = 0; p < runs; ++p) {
    const u128 rows = end(p) - begin(p);
    for (std::size_t q = p; q < runs; ++q) {
      // With 4 structures and 2 shards there are 4 runs of one structure and 10 blocks of one
      // cell. The fifth block has before = 4, and 2 * 9 / 20 = 0 makes it shard 1's; the sixth has
      // before = 5, and 2 * 11 / 20 = 1 makes it shard 2's. Doubling both sides keeps the middle
      // of an odd block a whole number.
      const u128 cells = p == q ? rows * (rows + 1) / 2 : rows * (end(q) - begin(q));
      // The shard whose part holds the block's middle: floor(N (before + cells / 2) / total).
      const u128 at =
          total == 0 ? 0 : static_cast<u128>(shards) * (2 * before + cells) / (2 * total);
      const long shard = std::min<long>(shards, static_cast<long>(at) + 1);
      out.push_back({Block{p, q}, shard});
      before += cells;
    }
  }
  return out;
}

// The result can be empty when structures are few: one structure cut for 3 shards is a single
// block, whose middle falls to shard 2, and shards 1 and 3 get nothing.
std::vector<Block> BlockPlan::blocks_of(long shard) const {
  std::vector<Block> out;
  for (const auto& [block, k] : blocks()) {
    if (k == shard) out.push_back(block);
  }
  return out;
}

// Bytes fill the pending word from its low end, so a word gathered here equals the one from_le()
// reads at once.
void BlockSum::take(unsigned char c) {
  pending_ |= std::uint64_t{c} << (8 * have_);
  if (++have_ == 8) {
    mix(pending_);
    pending_ = 0;
    have_ = 0;
  }
}

void BlockSum::mix(std::uint64_t w) {
  // Each step can be undone (the multiplier is odd), so two streams that differ in a single word
  // always end in different sums.
  h_ = (h_ ^ w) * 0x9E3779B97F4A7C15ull;
  h_ ^= h_ >> 29;
}

void BlockSum::add(const void* bytes, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  length_ += size;
  // A word left unfinished by the last call is filled first, so the sum does not depend on how the
  // bytes are split into calls: 3 bytes and then 10 make one word and 5 pending bytes, as 13 at
  // once do. The writer and the reader split them differently and rely on this.
  while (size > 0 && have_ > 0) {
    take(*p++);
    --size;
  }
  for (; size >= 8; p += 8, size -= 8) mix(from_le(p));
  for (; size > 0; --size) take(*p++);
}

std::uint64_t BlockSum::value() const {
  // Works on a copy, so the stream can go on after its sum is asked for.
  BlockSum s = *this;
  // At most 7 bytes are pending, in bits 0 to 55, so their number in bits 59 to 61 does not
  // overlap them.
  s.mix(s.pending_ ^ (static_cast<std::uint64_t>(s.have_) << 59));
  s.mix(s.length_);
  return s.h_;
}

// --- writing ---------------------------------------------------------------------------------

namespace {

StartError write_error(const std::string& path, const Error& e) {
  return StartError("cannot write '" + path + "': " + e.reason());
}

// A function of its own because the file is opened in the constructor's initializer list, where
// the error must already be turned into a StartError.
WholeFile open_block_file(const std::string& path) {
  try {
    return WholeFile(path);
  } catch (const Error& e) {
    throw write_error(path, e);
  }
}

// The cells of a block after its header: each kind's values as the block's store keeps them
// (a run against itself a triangle; a float a cell, a double for a TM-score), then each row's
// words of empty cells.
std::uint64_t block_bytes(const BlockPlan& plan, const Block& b,
                          const std::vector<MatrixKind>& kinds) {
  const std::size_t rows = plan.end(b.p) - plan.begin(b.p);
  const std::size_t columns = plan.end(b.q) - plan.begin(b.q);
  return CellStore::bytes(b.p == b.q ? CellStore::Shape::triangle : CellStore::Shape::rectangle,
                          rows, columns, kinds);
}

}  // namespace

BlockFileWriter::BlockFileWriter(const std::string& path, const BlockHeader& header)
    : path_(path), out_(open_block_file(path)) {
  std::string h(magic, magic_size);
  put_u64(h, format_version);
  put_u64(h, header.structures);
  put_u64(h, static_cast<std::uint64_t>(header.shard));
  put_u64(h, static_cast<std::uint64_t>(header.shards));
  put_string(h, header.pairing);
  put_u64(h, header.kinds.size());
  for (const std::string& k : header.kinds) put_string(h, k);
  // No count goes before the names: the reader expects exactly header.structures of them.
  for (const std::string& name : header.names) put_string(h, name);
  put_u64(h, header.read.size());
  for (const auto& [position, why] : header.read) {
    put_u64(h, position);
    put_string(h, why);
  }
  put_u64(h, header.blocks.size());
  for (const Block& b : header.blocks) {
    put_u64(h, b.p);
    put_u64(h, b.q);
  }
  put(h.data(), h.size());
}

void BlockFileWriter::put(const void* bytes, std::size_t size) {
  sum_.add(bytes, size);
  try {
    // The buffer is emptied before a large piece goes straight to the file, which keeps the bytes
    // in order. A piece of 1 MiB or more always gets here with the buffer empty or too full to
    // hold it as well.
    if (buffer_.size() + size > (std::size_t{1} << 20)) {
      out_.write(buffer_);
      buffer_.clear();
    }
    if (size >= (std::size_t{1} << 20)) {
      out_.write(std::string_view(static_cast<const char*>(bytes), size));
    } else {
      buffer_.append(static_cast<const char*>(bytes), size);
    }
  } catch (const Error& e) {
    throw write_error(path_, e);
  }
}

template <typename T>
void BlockFileWriter::put_values(const T* values, std::size_t count) {
  if (little_endian_host()) {
    put(values, count * sizeof(T));
    return;
  }
  // The store is const, so the bytes are swapped in a copy.
  std::vector<T> copy(values, values + count);
  swap_to_little(copy.data(), count);
  put(copy.data(), count * sizeof(T));
}

// Nothing here checks the store against the header: blocks added in another order or shape would
// be read back as other cells.
void BlockFileWriter::add(const CellStore& cells) {
  for (std::size_t k = 0; k < cells.kinds().size(); ++k) {
    if (cells.kinds()[k].wide()) {
      put_values(cells.score_row(k, 0), cells.cells());
    } else {
      put_values(cells.values(k), cells.cells());
    }
  }
  std::vector<std::uint64_t> words(cells.words_a_row());
  for (std::size_t i = 0; i < cells.rows(); ++i) {
    for (std::size_t w = 0; w < words.size(); ++w) words[w] = cells.empty_word(i, w);
    swap_to_little(words.data(), words.size());
    put(words.data(), words.size() * 8);
  }
}

void BlockFileWriter::finish() {
  std::string tail;
  // The sum bypasses put(), since it covers the bytes before it and not itself.
  put_u64(tail, sum_.value());
  try {
    out_.write(buffer_);
    buffer_.clear();
    out_.write(tail);
    out_.finish();
  } catch (const Error& e) {
    throw write_error(path_, e);
  }
}

void BlockFileWriter::commit() {
  try {
    out_.commit();
  } catch (const Error& e) {
    throw write_error(path_, e);
  }
}

// --- reading ---------------------------------------------------------------------------------

BlockFileReader::BlockFileReader(const std::string& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "rb");
  struct stat st {};
  if (file_ == nullptr || ::fstat(fileno(file_), &st) != 0) {
    // Kept before fclose(), which may change errno.
    const int error = errno;
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    throw StartError("cannot read '" + path + "': " + std::strerror(error));
  }
  // Only a regular file has a size that tells how many bytes can be read, and every later check
  // counts down from it.
  if (!S_ISREG(st.st_mode)) bad("not a block file of a sharded matrix");
  std::setvbuf(file_, nullptr, _IOFBF, std::size_t{1} << 20);
  left_ = static_cast<std::uint64_t>(st.st_size);
  char start[magic_size];
  if (left_ < magic_size + 8) bad("not a block file of a sharded matrix");
  get(start, magic_size);
  if (std::memcmp(start, magic, magic_size) != 0) bad("not a block file of a sharded matrix");
  if (get_u64() != format_version) bad("a block file of another version of cafit-batch");
  BlockHeader& h = header_;
  h.structures = get_u64();
  h.shard = static_cast<long>(get_u64());
  h.shards = static_cast<long>(get_u64());
  if (h.shards < 1 || h.shard < 1 || h.shard > h.shards || h.structures == 0) {
    bad("cut short or damaged (its header is not one cafit-batch writes)");
  }
  h.pairing = get_string();
  const std::uint64_t kinds = get_u64();
  if (kinds == 0 || kinds > 64)
    bad("cut short or damaged (its header is not one cafit-batch writes)");
  std::vector<MatrixKind> known;
  for (std::uint64_t k = 0; k < kinds; ++k) {
    h.kinds.push_back(get_string());
    const MatrixKind* kind = matrix_kind_named(h.kinds.back());
    if (kind == nullptr) bad("holds other matrices than this cafit-batch writes");
    known.push_back(*kind);
  }
  // A false count does not loop for long: each name takes at least the 8 bytes of its length, so
  // get() fails once the file's bytes are used up.
  for (std::size_t k = 0; k < h.structures; ++k) h.names.push_back(get_string());
  const std::uint64_t read = get_u64();
  for (std::uint64_t k = 0; k < read; ++k) {
    const std::uint64_t position = get_u64();
    // Positions must rise strictly, so a repeated one is refused as well.
    if (position >= h.structures || (!h.read.empty() && position <= h.read.back().first)) {
      bad("cut short or damaged (its header is not one cafit-batch writes)");
    }
    h.read.emplace_back(position, get_string());
  }
  // The bounds of the blocks are not in the file but worked out again. If block_plan() cut
  // differently, the same (p, q) would mean other cells.
  const BlockPlan plan = block_plan(h.structures, h.shards);
  const std::uint64_t blocks = get_u64();
  std::uint64_t cells = 0;
  for (std::uint64_t k = 0; k < blocks; ++k) {
    Block b;
    b.p = get_u64();
    b.q = get_u64();
    if (b.p > b.q || b.q >= plan.runs) {
      bad("cut short or damaged (its header is not one cafit-batch writes)");
    }
    h.blocks.push_back(b);
    cells += block_bytes(plan, b, known);
  }
  // The 8 bytes beyond the cells are the check sum.
  if (left_ != cells + 8) bad("cut short or damaged (its size is not what its header says)");
}

BlockFileReader::~BlockFileReader() {
  if (file_ != nullptr) std::fclose(file_);
}

void BlockFileReader::bad(const std::string& why) const {
  throw StartError("'" + path_ + "': " + why);
}

void BlockFileReader::get(void* bytes, std::size_t size) {
  if (size > left_) bad("cut short or damaged (its size is not what its header says)");
  if (std::fread(bytes, 1, size, file_) != size) {
    // A short read without an error means that the file ended before the size found at opening.
    if (std::ferror(file_) != 0) {
      throw StartError("cannot read '" + path_ + "': " + std::strerror(errno));
    }
    bad("cut short or damaged (its size is not what its header says)");
  }
  left_ -= size;
  sum_.add(bytes, size);
}

std::uint64_t BlockFileReader::get_u64() {
  unsigned char b[8];
  get(b, 8);
  return from_le(b);
}

std::string BlockFileReader::get_string() {
  const std::uint64_t size = get_u64();
  // Checked before the string is made, so a damaged length cannot ask for a huge allocation.
  if (size > left_) bad("cut short or damaged (its header is not one cafit-batch writes)");
  std::string s(static_cast<std::size_t>(size), '\0');
  get(s.data(), s.size());
  return s;
}

// Reads on from where the constructor stopped, so it can be called once only. The whole matrix
// must hold the header's kinds in the same order, as the sizes and offsets follow its own.
void BlockFileReader::read_cells(const BlockPlan& plan, CellStore& whole) {
  const std::vector<MatrixKind>& kinds = whole.kinds();
  std::vector<std::uint64_t> words;
  for (const Block& b : header_.blocks) {
    const std::size_t r0 = plan.begin(b.p);
    const std::size_t rows = plan.end(b.p) - r0;
    const std::size_t c0 = plan.begin(b.q);
    const std::size_t columns = plan.end(b.q) - c0;
    // Row a of the block is row r0 + a of the whole triangle from column c0 (a run against
    // itself: from its own column), the cells one after another in both.
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      for (std::size_t a = 0; a < rows; ++a) {
        const std::size_t i = r0 + a;
        // In a block of rows and columns 2 to 3 against themselves, row 2 brings 2 cells from
        // column 2 and row 3 one cell from column 3. A row of the whole triangle starts at its
        // diagonal, hence the offset from - i.
        const std::size_t from = b.p == b.q ? i : c0;
        const std::size_t count = c0 + columns - from;
        if (kinds[k].wide()) {
          double* at = whole.score_row(k, i) + (from - i);
          get(at, count * sizeof(double));
          swap_to_little(at, count);
        } else {
          float* at = whole.row(k, i) + (from - i);
          get(at, count * sizeof(float));
          swap_to_little(at, count);
        }
      }
    }
    words.resize((columns + 63) / 64);
    for (std::size_t a = 0; a < rows; ++a) {
      get(words.data(), words.size() * 8);
      swap_to_little(words.data(), words.size());
      for (std::size_t c = 0; c < columns; ++c) {
        // Column 70 of the block is bit 6 of word 1.
        if ((words[c / 64] >> (c % 64) & 1) == 0) continue;
        whole.set_empty(r0 + a, c0 + c);
        whole.set_empty(c0 + c, r0 + a);
      }
    }
  }
  // Taken before the stored sum is read, because get_u64() adds those bytes to sum_ too. The cells
  // are already in the matrix when a mismatch throws, so its contents must not be used then.
  const std::uint64_t expected = sum_.value();
  if (get_u64() != expected) bad("damaged (its check sum is wrong)");
}

}  // namespace cafit::batch
