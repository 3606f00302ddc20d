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

// The columns a batch table may have, after the position: model, then, with --models,
// model_number, then the numbers, status and message.
bool table_columns_known(std::string_view header) {
  // The match is exact and takes in the header's own line feed, which the caller leaves on.
  for (const std::string& known : known_headers()) {
    if (header == known) return true;
  }
  return false;
}

// One shard table read a row at a time.
class ShardTable {
 public:
  explicit ShardTable(std::string path) : path_(std::move(path)) {
    errno = 0;
    std::FILE* file = std::fopen(path_.c_str(), "r");
    if (file == nullptr) fail_read(errno);
    // From here file_ owns the handle, so a throw further down the constructor still closes it.
    file_.open(file, true);
    const std::string_view first_column = shard_column;
    // The prefix test comes before substr, which would throw out_of_range on a line shorter than
    // the position column. An empty file fails at read_line and gets the same message.
    if (!read_line() || line_.compare(0, first_column.size(), first_column) != 0 ||
        !table_columns_known(std::string_view(line_).substr(first_column.size()))) {
      throw StartError("'" + path_ + "' is not the table of a shard (its first line is not \"" +
                       std::string(first_column) + "model...\" as a shard writes it)");
    }
    header_ = line_.substr(first_column.size());
    // Counted over the whole line, position column included, because advance() counts a row's tabs
    // the same way.
    for (const char c : line_) tabs_ += c == '\t';
  }
  ShardTable(const ShardTable&) = delete;
  ShardTable& operator=(const ShardTable&) = delete;

  // Reads the next row; false at the end.
  bool advance() {
    if (!read_line()) return false;
    const auto tab = line_.find('\t');
    long row = 0;
    // One to nine digits without a leading zero: row numbers start at 1, and nine digits cannot
    // overflow a long. "12\t..." has its tab at 2 and gives row 12.
    bool number = tab != std::string_view::npos && tab > 0 && tab < 10 && line_[0] != '0';
    for (std::size_t k = 0; number && k < tab; ++k) {
      number = line_[k] >= '0' && line_[k] <= '9';
      row = row * 10 + (line_[k] - '0');
    }
    std::size_t tabs = 0;
    for (const char c : line_) tabs += c == '\t';
    // The line feed is required too, so a last row cut off inside its final field is refused.
    if (!number || tabs != tabs_ || line_.back() != '\n')
      throw StartError("'" + path_ + "', line " + std::to_string(line_number_) +
                       " is not a row of a shard table");
    // Rows must strictly rise within a table; merge_tables relies on this, as it holds just one
    // row of each table at a time.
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
  // The header as one run writes it: without the position's column.
  const std::string& header() const { return header_; }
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
    // Copied because the view points into the reader's buffer, which the next read overwrites.
    line_.assign(line);
    return true;
  }
  [[noreturn]] void fail_read(int error) const {
    throw StartError("cannot read shard table '" + path_ + "': " + std::strerror(error));
  }

  std::string path_;
  LineReader file_;
  std::string line_;
  std::string header_;
  std::size_t tabs_ = 0;
  long line_number_ = 0;
  long row_ = 0;
  long rows_ = 0;
  long first_row_ = 0;
};

// Whether a row (without its position) is "ok": its field in the header's status column.
bool row_ok(std::string_view line, std::size_t status_column) {
  // With status column 2, "m\t1.0\tok\t" moves start from 0 to 2 to 6. Every find succeeds because
  // advance() has checked the row's tab count against the header's.
  std::size_t start = 0;
  for (std::size_t k = 0; k < status_column; ++k) start = line.find('\t', start) + 1;
  return line.substr(start, 3) == "ok\t";
}

// The header must have a status column: finding it is the loop's only way out.
std::size_t status_column(std::string_view header) {
  std::size_t column = 0;
  for (std::size_t start = 0;; ++column) {
    const std::size_t end = header.find_first_of("\t\n", start);
    if (header.substr(start, end - start) == "status") return column;
    start = end + 1;
  }
}

}  // namespace

int merge_tables(const std::vector<std::string>& paths, TableOutput& out) {
  const long shards = static_cast<long>(paths.size());
  std::vector<std::unique_ptr<ShardTable>> tables;
  for (const std::string& path : paths) {
    tables.push_back(std::make_unique<ShardTable>(path));
    if (tables.back()->header() != tables.front()->header())
      throw StartError("'" + path + "' has other columns than '" + paths.front() +
                       "': they are not shards of one run");
  }
  const std::size_t status = status_column(tables.front()->header());

  using Entry = std::pair<long, std::size_t>;  // row, table
  // std::greater puts the lowest row on top. Each table has at most one entry here, its current
  // row.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> next;
  for (std::size_t k = 0; k < tables.size(); ++k) {
    // A table with a header and no rows adds no entry but still counts in shards.
    if (tables[k]->advance()) {
      tables[k]->note_first();
      next.emplace(tables[k]->row(), k);
    }
  }
  out.append(tables.front()->header());
  long expected = 1;
  bool failed = false;
  while (!next.empty()) {
    const auto [row, k] = next.top();
    next.pop();
    ShardTable& table = *tables[k];
    // Everything below expected is already written, so a lower row is a repeat: after row 5 is
    // written expected is 6, and a second 5 stops here.
    if (row < expected) throw StartError("row " + std::to_string(row) + " is in two tables");
    if (row > expected)
      throw StartError("row " + std::to_string(expected) + " is in no table: are all " +
                       std::to_string(shards) + " shards given?");
    // Rows of one shard lie a multiple of shards apart. With 3 tables and a first row of 2, row 5
    // passes (3 % 3 = 0) and row 6 does not (4 % 3 = 1).
    if ((row - table.first_row()) % shards != 0)
      throw StartError("'" + table.path() + "' holds rows of more than one shard of " +
                       std::to_string(shards) + ": are exactly the tables of shards 1/" +
                       std::to_string(shards) + " to " + std::to_string(shards) + "/" +
                       std::to_string(shards) + " given?");
    // The row must be written and its status read before advance() below, since line() is a view
    // of the text that advance() replaces.
    out.append(table.line());
    failed = failed || !row_ok(table.line(), status);
    ++expected;
    if (table.advance()) next.emplace(table.row(), k);
  }
  return failed ? 1 : 0;
}

}  // namespace cafit::batch
