// Shard tables joined back into the table of one run over the whole list.
#include "merge.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <queue>
#include <string_view>
#include <utility>
#include <vector>

#include "line_reader.hpp"
#include "options.hpp"
#include "table.hpp"

namespace cafit::batch {

namespace {

// One shard table read a row at a time.
class ShardTable {
 public:
  explicit ShardTable(std::string path) : path_(std::move(path)) {
    errno = 0;
    std::FILE* file = std::fopen(path_.c_str(), "r");
    if (file == nullptr) fail_read(errno);
    file_.open(file, true);
    const std::string header = std::string(shard_column) + table_header;
    if (!read_line() || line_ != header)
      throw StartError("'" + path_ + "' is not the table of a shard (its first line is not \"" +
                       header.substr(0, header.size() - 1) + "\")");
  }
  ShardTable(const ShardTable&) = delete;
  ShardTable& operator=(const ShardTable&) = delete;

  // Reads the next row; false at the end.
  bool advance() {
    if (!read_line()) return false;
    const auto tab = line_.find('\t');
    long row = 0;
    bool number = tab != std::string_view::npos && tab > 0 && tab < 10 && line_[0] != '0';
    for (std::size_t k = 0; number && k < tab; ++k) {
      number = line_[k] >= '0' && line_[k] <= '9';
      row = row * 10 + (line_[k] - '0');
    }
    std::size_t tabs = 0;
    for (const char c : line_) tabs += c == '\t';
    if (!number || tabs != 8 || line_.back() != '\n')
      throw StartError("'" + path_ + "', line " + std::to_string(line_number_) +
                       " is not a row of a shard table");
    if (rows_ > 0 && row <= row_)
      throw StartError("rows out of order in '" + path_ + "', line " +
                       std::to_string(line_number_));
    row_ = row;
    ++rows_;
    return true;
  }

  long row() const { return row_; }
  long first_row() const { return first_row_; }
  const std::string& path() const { return path_; }
  // The row as one run writes it: without the position.
  std::string_view line() const { return std::string_view(line_).substr(line_.find('\t') + 1); }
  void note_first() { first_row_ = row_; }

 private:
  bool read_line() {
    std::string_view line;
    if (!file_.next(line)) {
      if (file_.error()) fail_read(errno);
      return false;
    }
    ++line_number_;
    line_.assign(line);
    return true;
  }
  [[noreturn]] void fail_read(int error) const {
    throw StartError("cannot read shard table '" + path_ + "': " + std::strerror(error));
  }

  std::string path_;
  LineReader file_;
  std::string line_;
  long line_number_ = 0;
  long row_ = 0;
  long rows_ = 0;
  long first_row_ = 0;
};

bool row_ok(std::string_view line) {
  // model, four numbers... : status is the seventh field of the row without its position.
  std::size_t start = 0;
  for (int k = 0; k < 6; ++k) start = line.find('\t', start) + 1;
  return line.substr(start, 3) == "ok\t";
}

}  // namespace

int merge_tables(const std::vector<std::string>& paths, TableOutput& out) {
  const long shards = static_cast<long>(paths.size());
  std::vector<std::unique_ptr<ShardTable>> tables;
  for (const std::string& path : paths) tables.push_back(std::make_unique<ShardTable>(path));

  using Entry = std::pair<long, std::size_t>;  // row, table
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> next;
  for (std::size_t k = 0; k < tables.size(); ++k) {
    if (tables[k]->advance()) {
      tables[k]->note_first();
      next.emplace(tables[k]->row(), k);
    }
  }
  out.append(table_header);
  long expected = 1;
  bool failed = false;
  while (!next.empty()) {
    const auto [row, k] = next.top();
    next.pop();
    ShardTable& table = *tables[k];
    if (row < expected) throw StartError("row " + std::to_string(row) + " is in two tables");
    if (row > expected)
      throw StartError("row " + std::to_string(expected) + " is in no table: are all " +
                       std::to_string(shards) + " shards given?");
    if ((row - table.first_row()) % shards != 0)
      throw StartError("'" + table.path() + "' holds rows of more than one shard of " +
                       std::to_string(shards) + ": are exactly the tables of shards 1/" +
                       std::to_string(shards) + " to " + std::to_string(shards) + "/" +
                       std::to_string(shards) + " given?");
    out.append(table.line());
    failed = failed || !row_ok(table.line());
    ++expected;
    if (table.advance()) next.emplace(table.row(), k);
  }
  return failed ? 1 : 0;
}

}  // namespace cafit::batch
