// The C-alpha trace of a structure in PDBx/mmCIF format.
#include "input/cif_reader.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "input/cif_atom_site.hpp"
#include "input/cif_tokens.hpp"
#include "text/failure.hpp"
#include "text/field_read.hpp"
#include "text/text.hpp"

namespace cafit {

namespace {

// The _atom_site items the trace is made of.
enum Role {
  group,
  label_atom,
  auth_atom,
  label_alt,
  auth_seq,
  label_seq,
  auth_comp,
  label_comp,
  cartn_x,
  cartn_y,
  cartn_z,
  model,
  label_asym,
  auth_asym,
  ins_code,
  role_count,
};

// Item names after "_atom_site.", in lower case, by role.
constexpr std::array<std::string_view, role_count> item_names = {
    "group_pdb",    "label_atom_id",      "auth_atom_id",  "label_alt_id", "auth_seq_id",
    "label_seq_id", "auth_comp_id",       "label_comp_id", "cartn_x",      "cartn_y",
    "cartn_z",      "pdbx_pdb_model_num", "label_asym_id", "auth_asym_id", "pdbx_pdb_ins_code"};

constexpr std::string_view category = "_atom_site.";

// The role of an _atom_site tag, or -1 for an item the trace does not use.
int role_of(std::string_view tag) {
  if (!in_atom_site(tag)) return -1;  // a loop may mix categories; only _atom_site counts
  const std::string_view item = tag.substr(category.size());
  for (int r = 0; r < role_count; ++r) {
    const std::string_view name = item_names[static_cast<size_t>(r)];
    if (item.size() == name.size() && starts_with_no_case(item, name)) return r;
  }
  return -1;
}

// a == b, for the short texts of model numbers: no call for a text of one or two characters.
bool same_text(std::string_view a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

constexpr const char* bad_integer = "Bad value during integer read";
constexpr const char* bad_real = "Bad value during floating point read";

// One _atom_site table: which column plays which role, and the values of the row at hand.
class AtomSiteTable {
 public:
  // With `models`, every model of the table goes there as its rows end; without, `trace`
  // receives the first model's, and reading ends with it.
  AtomSiteTable(InputBuffer& in, Trace& trace, std::deque<Model>* models)
      : in_(in), trace_(trace), models_(models) {
    column_.fill(-1);
  }

  // The next column of the table (in tag order) is `tag`.
  void add_column(std::string_view tag) {
    const int r = role_of(tag);
    if (r >= 0 && column_[static_cast<size_t>(r)] < 0) column_[static_cast<size_t>(r)] = columns_;
    role_by_column_.push_back(r);
    ++columns_;
  }
  int columns() const { return columns_; }
  // The column of the model numbers, or -1.
  int model_column() const { return column_[model]; }
  // Rows are converted up to the first row of another model or chain; later ones are only
  // counted.
  bool converting() const { return converting_; }

  // After the last tag: the columns the trace cannot do without, and the choices between
  // label_ and auth_ items.
  void check_columns(long line) {
    check_atom_site_columns(in_.name(), line, has(cartn_x), has(cartn_y), has(cartn_z),
                            has(auth_seq) || has(label_seq));
    atom_ = has(label_atom) ? label_atom : has(auth_atom) ? auth_atom : -1;
    seq_ = has(auth_seq) ? auth_seq : label_seq;
    comp_ = has(auth_comp) ? auth_comp : has(label_comp) ? label_comp : -1;
    // auth_asym_id is the chain column of a PDB file; label_asym_id may change within a PDB
    // chain (a writer's own chain for a hetero residue) or be "." throughout.
    chain_ = has(auth_asym) ? auth_asym : has(label_asym) ? label_asym : -1;
  }

  // A value of column `c` of the row at hand.
  void value(int c, std::string_view text, bool quoted, long line) {
    const int r = role_by_column_[static_cast<size_t>(c)];
    if (r < 0) return;
    // Of a row that cannot be taken, only what tells where the chain ends is kept: most
    // rows of a table are such rows.
    if (passed_over_ && r != group && r != model && r != chain_) return;
    Cell& cell = cells_[static_cast<size_t>(r)];
    cell.text.assign(text);
    cell.null = !quoted && text.size() == 1 && (text[0] == '?' || text[0] == '.');
    cell.line = line;
    if ((r == group && (cell.null || cell.text != "ATOM")) ||
        (r == atom_ && (cell.null || cell.text != "CA"))) {
      passed_over_ = true;
    }
  }

  // Reading the first model only, once its rows have ended: the model number of a later row.
  // A row of the first model after another model's would be part of it that the reading
  // passed over, so the file is refused.
  void later_model(std::string_view text, long line) {
    if (!same_text(text, first_model_)) {
      other_model_met_ = true;
    } else if (other_model_met_) {
      fail_interleaved(first_model_, line);
    }
  }

  // After the last row: the model at hand (a table without rows is one empty model).
  void end_table() {
    if (models_ == nullptr) return;
    if (!any_row_) model_number_ = 1;
    end_model();
  }

  // The row at hand is complete.
  void end_row() {
    passed_over_ = false;  // end_row returns at the check that failed, on the value kept
    if (models_ != nullptr) {
      // Each model's rows are read as the first model's are; a row of another model than the
      // one at hand begins the next.
      const std::string empty;
      const std::string& number = has(model) ? cells_[model].text : empty;
      if (!any_row_ || number != model_text_) {
        const std::int32_t next = has(model) ? integer_of(cells_[model]) : 1;
        // Each model's rows stand together: a model met again would be read as two.
        if (!models_met_.insert(next).second) fail_interleaved(number, cells_[model].line);
        if (any_row_) end_model();
        any_row_ = true;
        model_text_ = number;
        model_number_ = next;
      }
      if (chain_done_) return;
    }
    const bool atom_record = !has(group) || (!cells_[group].null && cells_[group].text == "ATOM");
    if (!chain_known_) {
      // HETATM rows before the first ATOM row are passed over, whatever their chain: writers
      // put ions, dummy atoms or a modified first residue there, which a PDB file holds after
      // its TER records or passes over within its first chain.
      if (!atom_record) return;
      chain_known_ = true;
      if (has(model)) first_model_ = cells_[model].text;
      if (chain_ >= 0) first_chain_ = chain_of(cells_[static_cast<size_t>(chain_)]);
    } else if ((has(model) && cells_[model].text != first_model_) ||
               (chain_ >= 0 && chain_of(cells_[static_cast<size_t>(chain_)]) != first_chain_)) {
      // Another model or chain: what a TER would end.
      if (models_ != nullptr) {
        chain_done_ = true;
      } else {
        converting_ = false;
        other_model_met_ = has(model) && cells_[model].text != first_model_;
      }
      return;
    }
    if (!atom_record) return;
    if (atom_ < 0) return;
    const Cell& atom = cells_[static_cast<size_t>(atom_)];
    if (atom.null || atom.text != "CA") return;
    if (has(label_alt)) {
      const Cell& alt = cells_[label_alt];
      if (!alt.null && alt.text != "A") return;
    }
    take_row();
  }

 private:
  struct Cell {
    std::string text;
    bool null = false;
    long line = 0;
  };

  bool has(int r) const { return column_[static_cast<size_t>(r)] >= 0; }

  [[noreturn]] void fail_interleaved(const std::string& number, long line) const {
    fail_models(in_.name(), line,
                "Rows of model " + number +
                    " after rows of another model: each model's rows must stand together");
  }

  // A value of pdbx_PDB_ins_code: "?", "." and an empty or blank value are none (a blank);
  // a PDB record holds one character, and a longer code is refused rather than cut.
  char insertion_code_of(const Cell& cell) const {
    if (cell.null || cell.text.empty()) return ' ';
    if (cell.text.size() > 1) {
      fail_field(in_.name(), cell.line, "An insertion code of more than one character");
    }
    return cell.text[0];
  }

  // A model or residue number: a null, empty or blank-holding value is refused as
  // convert_int's own failures are, with one message for them all.
  std::int32_t integer_of(const Cell& cell) const {
    std::int32_t number = 0;
    const char* message = nullptr;
    if (cell.null || cell.text.empty() || cell.text.find(' ') != std::string::npos ||
        !convert_int(cell.text, number, message)) {
      fail_field(in_.name(), cell.line, bad_integer);
    }
    return number;
  }

  // The model at hand goes out; the next begins with nothing known of its chain.
  void end_model() {
    Model& m = models_->emplace_back();
    m.number = model_number_;
    m.trace.residues.swap(trace_.residues);
    trace_.residues.clear();
    chain_known_ = false;
    chain_done_ = false;
  }

  // The chain of a row: "." and "?" are the blank chain of a PDB file, as is an empty value.
  static std::string_view chain_of(const Cell& cell) {
    return cell.null ? std::string_view() : std::string_view(cell.text);
  }

  void take_row() {
    const Cell& seq = cells_[static_cast<size_t>(seq_)];
    if (trace_.residues.size() == static_cast<size_t>(max_residues)) {
      fail_too_many_residues(in_.name(), seq.line);
    }
    Residue& r = trace_.residues.emplace_back();
    r.number = integer_of(seq);
    if (comp_ >= 0 && !cells_[static_cast<size_t>(comp_)].null) {
      // Right-justified in 3 columns as a PDB file has it; longer names keep their first 3.
      const std::string& name = cells_[static_cast<size_t>(comp_)].text;
      const size_t n = name.size() < 3 ? name.size() : 3;
      for (size_t k = 0; k < n; ++k) r.name[3 - n + k] = name[k];
    }
    if (has(ins_code)) r.insertion_code = insertion_code_of(cells_[ins_code]);
    r.x = coordinate(cartn_x);
    r.y = coordinate(cartn_y);
    r.z = coordinate(cartn_z);
  }

  float coordinate(int role) const {
    const Cell& cell = cells_[static_cast<size_t>(role)];
    const std::string_view number = cell.null ? std::string_view() : cif_number(cell.text);
    float value = 0.0f;
    const char* message = bad_real;
    if (number.empty() || !convert_real(number, 0, value, message)) {
      fail_field(in_.name(), cell.line, message);
    }
    if (!(value >= -max_coordinate && value <= max_coordinate)) {
      fail_coordinate(in_.name(), cell.line);
    }
    return value;
  }

  InputBuffer& in_;
  Trace& trace_;
  std::deque<Model>* models_;
  std::array<int, role_count> column_;  // the column of each role, or -1
  std::vector<int> role_by_column_;
  int columns_ = 0;
  int atom_ = -1, seq_ = -1, comp_ = -1, chain_ = -1;
  std::array<Cell, role_count> cells_;
  bool chain_known_ = false;  // the first ATOM row has been met
  bool passed_over_ = false;  // the row at hand cannot be taken
  bool converting_ = true;
  std::string first_model_;
  std::string first_chain_;
  bool other_model_met_ = false;  // reading the first model: a row of another has come
  // Reading every model: the model at hand.
  bool any_row_ = false;     // a row has been met
  bool chain_done_ = false;  // its chain has ended; its later rows are passed over
  std::string model_text_;
  std::int32_t model_number_ = 1;
  std::unordered_set<std::int32_t> models_met_;  // the numbers of the models begun
};

// The first data block: the header up to the _atom_site table, then the table's values, read
// all at once for one trace or a few models at a time for all.
class CifReader {
 public:
  CifReader(InputBuffer& in, Trace& trace, std::deque<Model>* models)
      : in_(in), trace_(trace), models_(models), tokens_(in, in.line + 1) {}

  // The line of the next byte.
  long line() const { return tokens_.line(); }

  // Reads the block's tokens up to the _atom_site loop, whose tags it reads; or, when the
  // block has no loop of it, to the block's end, taking its single-row items.
  void start() {
    switch (find_atom_site(tokens_, token_, in_.name(), items_)) {
      case AtomSiteStart::loop:
        start_atom_site_loop();
        return;
      case AtomSiteStart::items:
        take_atom_site_items();
        return;
      case AtomSiteStart::none:
        if (models_ != nullptr) models_->emplace_back().number = 1;  // one model without atoms
        return;
    }
  }

  // Reads the table's values: all of them, or, reading every model, until a model has ended
  // or the table has. Returns false once the table has ended.
  bool read_values() {
    if (!table_) return false;
    AtomSiteTable& table = *table_;
    const int columns = table.columns();
    // The place in the table in locals for the loop (registers, where most values are only
    // counted), kept in the reader whenever the reading returns.
    int column = column_;
    long values = values_;
    long last_line = last_line_;
    bool converting = table.converting();
    const int watched = watched_column_;
    auto take = [&](std::string_view text, bool quoted, long line) {
      if (converting) {
        table.value(column, text, quoted, line);
      } else if (column == watched) {
        table.later_model(text, line);
      }
      last_line = line;
      ++values;
      if (++column == columns) {
        column = 0;
        if (converting) {
          table.end_row();
          converting = table.converting();
        }
      }
    };
    // Once the rows are only counted (most rows of most tables), a loop of its own, with one
    // test a value: whether its column is the next where something is done (the watched
    // column, the row's last).
    int stop = 0;
    auto count = [&](std::string_view text, long line) {
      last_line = line;
      ++values;
      if (column < stop) {
        ++column;
        return;
      }
      if (column == watched) table.later_model(text, line);
      if (column == columns - 1) {
        column = 0;
        stop = watched >= 0 ? watched : columns - 1;
      } else {
        ++column;
        stop = columns - 1;
      }
    };
    auto keep = [&] {
      column_ = column;
      values_ = values;
      last_line_ = last_line;
    };
    while (token_.kind == CifToken::Kind::value) {
      if (token_.ended_by_input) fail_cut_value(in_.name(), token_.line);
      take(token_.text, token_.quoted, token_.line);
      if (converting) {
        // Until the rows that are converted end, the rest going to the loop that counts; and
        // reading every model, until a model has ended, so that one is held at a time.
        std::deque<Model>* const models = models_;
        tokens_.plain_values([&](std::string_view text, long line) {
          take(text, false, line);
          return converting && (models == nullptr || models->empty());
        });
      }
      if (!converting) {
        stop = watched >= column ? watched : columns - 1;
        tokens_.plain_values(count);
      }
      tokens_.next(token_);
      if (models_ != nullptr && !models_->empty()) {
        keep();
        return true;
      }
    }
    keep();
    if (column_ != 0) {
      fail_atom_site(in_.name(), last_line_,
                     std::to_string(values_) + " values do not fill rows of " +
                         std::to_string(columns) + " columns");
    }
    table.end_table();
    table_.reset();
    return false;
  }

 private:
  void start_atom_site_loop() {
    table_ = std::make_unique<AtomSiteTable>(in_, trace_, models_);
    long tags_line = token_.line;
    while (token_.kind == CifToken::Kind::tag) {
      table_->add_column(token_.text);
      tags_line = token_.line;
      tokens_.next(token_);
    }
    table_->check_columns(tags_line);
    last_line_ = tags_line;
    // Reading one trace, the rows after its model's are only counted, and their model numbers
    // watched.
    if (models_ == nullptr) watched_column_ = table_->model_column();
  }

  // The single-row form, once the block has ended: one row of the items met in it.
  void take_atom_site_items() {
    AtomSiteTable table(in_, trace_, models_);
    for (const CifItem& item : items_) table.add_column(item.tag);
    table.check_columns(items_.front().line);
    for (size_t k = 0; k < items_.size(); ++k) {
      const CifItem& v = items_[k];
      table.value(static_cast<int>(k), v.text, v.quoted, v.line);
    }
    table.end_row();
    table.end_table();
  }

  InputBuffer& in_;
  Trace& trace_;
  std::deque<Model>* models_;
  CifTokenizer tokens_;
  CifToken token_;
  std::vector<CifItem> items_;            // the single _atom_site items and their values
  std::unique_ptr<AtomSiteTable> table_;  // the _atom_site loop being read
  int column_ = 0;
  int watched_column_ = -1;
  long values_ = 0;
  long last_line_ = 0;
};

// However a step of the reading ends, in.line is left at the lines before the next byte, as
// the PDB reader leaves it, for whatever reads on.
struct LeaveLine {
  InputBuffer& in;
  const CifReader& reader;
  ~LeaveLine() { in.line = reader.line() - 1; }
};

}  // namespace

void read_cif(InputBuffer& in, Trace& trace) {
  CifReader reader(in, trace, nullptr);
  // However the reading ends, in.line is left at the lines before the next byte, as the PDB
  // reader leaves it, for whatever reads on.
  const LeaveLine leave{in, reader};
  reader.start();
  reader.read_values();
}

struct CifModels::Reader {
  Trace trace;
  std::deque<Model> models;
  CifReader reader;
  explicit Reader(InputBuffer& in) : reader(in, trace, &models) {}
};

CifModels::CifModels(InputBuffer& in) : in_(in), reader_(std::make_unique<Reader>(in)) {
  const LeaveLine leave{in_, reader_->reader};
  reader_->reader.start();
}

CifModels::~CifModels() = default;

bool CifModels::next(Model& model) {
  std::deque<Model>& queue = reader_->models;
  if (queue.empty()) {
    const LeaveLine leave{in_, reader_->reader};
    reader_->reader.read_values();
  }
  if (queue.empty()) return false;
  model = std::move(queue.front());
  queue.pop_front();
  return true;
}

}  // namespace cafit
