// The files of a whole matrix, PREFIX.KIND.tsv and PREFIX.KIND.npy of every kind, written as
// its rows become final: formatted on the threads that compute the cells, written in order.
#ifndef CAFIT_BATCH_MATRIX_WRITER_HPP_
#define CAFIT_BATCH_MATRIX_WRITER_HPP_

#include <atomic>
#include <cafit/files.hpp>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cell_store.hpp"

namespace cafit::batch {

// The header of a NumPy .npy file (format 1.0) of a rows x columns matrix of little-endian
// float32 values (float64 with `float64`), row by row; the values follow it.
std::string npy_header(std::size_t rows, std::size_t columns, bool float64 = false);

// The rows are cut into blocks of a few hundred KiB of text; a block of a file, once its rows
// are final, is formatted (a .npy file's copied, with its diagonal) by whichever thread comes
// to it first and written by the thread
// that holds the file's turn, so that the files grow in order while the cells are computed,
// with at most a bounded amount of text waiting.
class MatrixWriter {
 public:
  // Opens the files (new files beside the old ones, which stay until commit()). Throws
  // StartError: "cannot write 'PATH': REASON".
  MatrixWriter(const std::string& prefix, const CellStore& cells,
               const std::vector<std::string>& names);
  ~MatrixWriter();
  MatrixWriter(const MatrixWriter&) = delete;
  MatrixWriter& operator=(const MatrixWriter&) = delete;

  // Rows before `done` are final: called as they become so, from any thread.
  void rows_final(std::size_t done);
  // Whatever is ready, without waiting: called by the threads that compute the cells, between
  // their runs. Never throws; a failure is kept for finish().
  void help() noexcept;
  // Whether a write failed: the cells need not be computed further.
  bool failed() const { return failed_.load(std::memory_order_relaxed); }
  // Every file written whole on `threads` threads once every row is final (false: `stopped`
  // said so first). Throws StartError for the write that failed first in the files' order
  // of blocks.
  bool finish(unsigned threads, const std::function<bool()>& stopped);
  // The files under their names, in order.
  void commit();

 private:
  struct File;
  // Text formatted into a buffer of its own (grown, never cleared byte by byte).
  struct Text {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;
    // Room for `more` characters at the end.
    char* room(std::size_t more);
  };
  struct Piece {
    bool ready = false;
    std::unique_ptr<Text> text;  // none once the file has failed
  };

  std::size_t block_end(std::size_t block) const;
  bool claim(std::size_t& chunk);
  void process(std::size_t chunk);
  void format_block(const File& file, std::size_t block, Text& out) const;
  void format_scores(std::size_t kind, std::size_t block, Text& out) const;
  void write_piece(File& file, std::size_t block, const Piece& piece);
  bool drain(File& file);
  void fail(std::size_t chunk, const std::string& message);

  const CellStore& cells_;
  const std::vector<std::string>& names_;
  std::vector<std::unique_ptr<File>> files_;
  std::size_t rows_per_block_ = 1;
  std::size_t blocks_ = 0;
  std::size_t chunks_ = 0;  // blocks x files, block by block
  std::atomic<std::size_t> final_rows_{0};
  std::atomic<std::size_t> next_chunk_{0};
  std::atomic<std::size_t> waiting_bytes_{0};  // text formatted, not yet written
  std::size_t waiting_limit_ = 0;
  std::atomic<bool> failed_{false};
  std::atomic<bool> stop_{false};
  std::mutex lock_;  // guards the spare buffers and the first failure
  std::condition_variable written_;
  std::vector<std::unique_ptr<Text>> spare_;
  std::size_t failed_chunk_ = 0;
  std::string failure_;
};

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_MATRIX_WRITER_HPP_
