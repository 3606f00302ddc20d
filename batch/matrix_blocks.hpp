// A matrix cut into blocks for --shard K/N, and the block files the shards write and --merge
// joins into the files of one run.
#ifndef CAFIT_BATCH_MATRIX_BLOCKS_HPP_
#define CAFIT_BATCH_MATRIX_BLOCKS_HPP_

#include <cafit/files.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cell_store.hpp"

namespace cafit::batch {

// Block (p, q), p <= q: the cells of the structures of run p (rows) against those of run q
// (columns), the runs being consecutive positions of the list.
struct Block {
  std::size_t p = 0;
  std::size_t q = 0;
  bool operator==(const Block& other) const { return p == other.p && q == other.q; }
};

// How --shard K/N cuts the matrix of `structures`: the list into G runs of consecutive
// positions (sizes differing by one at most; G the least number with G (G + 1) / 2 >= 4 N,
// and no more than the structures), the upper triangle into the G (G + 1) / 2 blocks (p, q),
// p <= q, taken row by row; a block belongs to the shard in whose N-th part of the
// triangle's cells (in that order) its middle falls. So every shard has about the same
// number of cells (within a block's), and reads only the structures of its blocks' runs.
struct BlockPlan {
  std::size_t structures = 0;
  std::size_t runs = 0;
  long shards = 0;

  std::size_t begin(std::size_t p) const { return p * structures / runs; }
  std::size_t end(std::size_t p) const { return (p + 1) * structures / runs; }
  // The shard (from 1) of every block, in the order of the blocks.
  std::vector<std::pair<Block, long>> blocks() const;
  std::vector<Block> blocks_of(long shard) const;
};

BlockPlan block_plan(std::size_t structures, long shards);

// What a block file says of its run: the list, the pairing and the matrices, and what the
// shard found of each structure it read.
struct BlockHeader {
  std::size_t structures = 0;
  long shard = 0;
  long shards = 0;
  std::string pairing;             // the --pair word
  std::vector<std::string> kinds;  // the matrices' names, in order
  std::vector<std::string> names;  // every structure of the list
  // The structures read (their positions, in order) and why each was left out ("": read).
  std::vector<std::pair<std::size_t, std::string>> read;
  std::vector<Block> blocks;  // in the order their cells follow
};

// A check sum of a stream of bytes, eight at a time: a guard against a file cut, mixed up or
// damaged, not against a forger.
class BlockSum {
 public:
  void add(const void* bytes, std::size_t size);
  // The sum of the bytes added and their count.
  std::uint64_t value() const;

 private:
  void take(unsigned char c);
  void mix(std::uint64_t w);

  std::uint64_t h_ = 0xCBF29CE484222325ull;
  std::uint64_t pending_ = 0;
  int have_ = 0;
  std::uint64_t length_ = 0;
};

// PREFIX.K-of-N.block: the header, then each block's cells, then a check sum. Written whole,
// as the matrix files are. Throws StartError ("cannot write 'PATH': REASON").
class BlockFileWriter {
 public:
  BlockFileWriter(const std::string& path, const BlockHeader& header);
  // The cells of the next block of the header, in a store of its rows x columns.
  void add(const CellStore& cells);
  void finish();
  void commit();

 private:
  void put(const void* bytes, std::size_t size);

  // Floats or doubles, as little-endian bytes.
  template <typename T>
  void put_values(const T* values, std::size_t count);

  std::string path_;
  WholeFile out_;
  std::string buffer_;
  BlockSum sum_;
};

// A block file read as it was written. Throws StartError for a file that cannot be read or is
// not a whole block file of cafit-batch.
class BlockFileReader {
 public:
  explicit BlockFileReader(const std::string& path);
  ~BlockFileReader();
  BlockFileReader(const BlockFileReader&) = delete;
  BlockFileReader& operator=(const BlockFileReader&) = delete;

  const BlockHeader& header() const { return header_; }
  // Every block's cells into the whole matrix (square, of every structure), with their
  // mirrors; then the check sum, which must agree.
  void read_cells(const BlockPlan& plan, CellStore& whole);

 private:
  void get(void* bytes, std::size_t size);
  std::uint64_t get_u64();
  std::string get_string();
  [[noreturn]] void bad(const std::string& why) const;

  std::string path_;
  std::FILE* file_ = nullptr;
  std::uint64_t left_ = 0;  // bytes of the file not read yet
  BlockHeader header_;
  BlockSum sum_;
};

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_MATRIX_BLOCKS_HPP_
