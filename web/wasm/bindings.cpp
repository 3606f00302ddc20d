// The page's entry into the cafit library: one comparison of two files held by the worker (with
// its model-quality scores when asked), or every model of structure 1's file compared with
// structure 2.
//
// The page runs one job at a time in its worker, so the texts of the last one are kept here
// and read back by part (pointer and size) before the next call. A file of models stays open
// here (the session) after its table is made, so that choosing a row reads on from the model
// shown last rather than from the start.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cafit/cafit.hpp>
#include <cafit/models.hpp>
#include <cmath>
#include <cstddef>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Copies up to `capacity` bytes of the worker's file `file` (0 and 1 for a single comparison,
// 2 and 3 for the session), from `offset` on, into `out`; returns how many. The worker holds
// the files as arrays of its own (Module.cafitFiles), so only the bytes the readers ask for
// are copied into this memory: reading stops at the first TER, often long before a file's end.
EM_JS(std::size_t, cafit_js_read, (int file, std::size_t offset, char* out, std::size_t capacity), {
  const bytes = Module['cafitFiles'][file];
  const n = Math.max(0, Math.min(capacity, bytes.length - offset));
  HEAPU8.set(bytes.subarray(offset, offset + n), out);
  return n;
});

// Tells the worker how many models of a file have been compared so far, for the page's
// progress line.
EM_JS(void, cafit_js_progress, (double models), { Module['cafitProgress'](models); });

namespace cafit {

namespace {

// One of the worker's files, read block by block.
class WorkerFile : public ByteReader {
 public:
  WorkerFile(int file, std::size_t size) : file_(file), size_(size) {}
  std::size_t read(char* out, std::size_t capacity) override {
    const std::size_t n = cafit_js_read(file_, at_, out, capacity);
    at_ += n;
    return n;
  }
  std::size_t size_hint() const override { return size_; }

 private:
  int file_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The parts of one job, in the order the page asks for them by number.
enum Part {
  report_part,        // the program's standard output (with --scores when scores are asked)
  displacement_part,  // the -o file's bytes (empty when nothing pairs)
  error_part,         // the program's standard error when the comparison stopped
  moved_part,         // structure 1's C-alpha trace moved by the fit, as PDB
  target_part,        // structure 2's C-alpha trace as read, as PDB
  residues_part,      // per residue of structure 1: number, name, displacement length
  fields_part,        // the report's numbers: lengths, common, RMSD, distance RMSD (tabs)
  alignment_part,     // with sequence or structure pairing, the alignment (see alignment_text)
  table_part,         // a file of models: the table cafit-batch --models writes
  scores_part,        // the score lines' numbers: TM-score, d0, L, MaxSub, GDT_TS, GDT_HA,
                      // P_0.5 to P_8, lDDT (tabs)
  lddt_part,          // per residue of structure 1, its lDDT: doubles as the memory holds
                      // them (little-endian), NaN where it has none
  brief_part,         // when the comparison stopped, why, in one line (Error::brief)
  fit_part,           // the fit: rotation row by row, then translation (12 doubles, as the
                      // memory holds them)
  contents_part,      // what a file holds (see file_contents)
  superposed_part,    // structure 1 whole, moved by a fit, as a file (superposed_bytes)
  hint_part,          // where pairing by number looks wrong, the library's line on it
  complex_part,       // two complexes compared: the JSON object `cafit --complex --json` prints
  part_count
};

std::string parts[part_count];

// One line of fixed columns under construction, for the drawn traces.
struct Line {
  char text[96];
  int length = 0;
  void put(std::string_view literal) {
    for (const char c : literal) text[length++] = c;
  }
  // An integer right-justified in `width` columns.
  void put_int(long long value, int width) {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value)
                                    : static_cast<unsigned long long>(value);
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    if (negative) digits[n++] = '-';
    for (int k = n; k < width; ++k) text[length++] = ' ';
    while (n > 0) text[length++] = digits[--n];
  }
  // A decimal field: the value rounded to `decimals` places by one multiplication,
  // right-justified in `width` columns, asterisks when it does not fit. Much cheaper than the
  // report's exact fields, and these numbers are for looking at, not for comparing with the
  // program.
  void put_rounded(double value, int width, int decimals) {
    double scale = 1.0;
    for (int k = 0; k < decimals; ++k) scale *= 10.0;
    const double scaled = std::round(value * scale);
    char digits[32];
    int n = 0;
    if (std::isfinite(scaled) && std::fabs(scaled) < 1e15) {
      long long v = std::llround(std::fabs(scaled));
      for (int k = 0; k <= decimals || v > 0; ++k) {
        if (k == decimals) digits[n++] = '.';
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
      }
      if (scaled < 0) digits[n++] = '-';
    }
    if (n == 0 || n > width) {
      for (int k = 0; k < width; ++k) text[length++] = '*';
      return;
    }
    for (int k = n; k < width; ++k) text[length++] = ' ';
    while (n > 0) text[length++] = digits[--n];
  }
  void append_to(std::string& out) const {
    out.append(text, static_cast<std::size_t>(length));
    out += '\n';
  }
};

// Where a trace atom stands: its name in columns 13-16 (" CA ", " C3'"), its residue's name,
// chain column, number and insertion code.
struct AtomPlace {
  std::string_view atom = " CA ";
  std::string_view residue;
  char chain = 'A';
  std::int32_t number = 0;
  char insertion_code = ' ';
};

// One trace ATOM record in the columns every PDB reader takes; the B-factor column carries
// what a viewer colours by (a displacement length, a chain's place in a mapping).
void append_atom(std::string& out, int serial, const AtomPlace& at, const std::array<double, 3>& p,
                 double b_factor) {
  Line line;
  line.put("ATOM  ");
  line.put_int(serial % 100000, 5);
  line.put(" ");
  line.put(at.atom);
  line.put(" ");
  const std::string_view name = at.residue.substr(0, 3);
  for (std::size_t pad = name.size(); pad < 3; ++pad) line.put(" ");
  line.put(name);
  line.put(" ");
  line.put(std::string_view(&at.chain, 1));
  line.put_int(at.number, 4);
  line.put(std::string_view(&at.insertion_code, 1));  // column 27
  line.put("   ");
  line.put_rounded(p[0], 8, 3);
  line.put_rounded(p[1], 8, 3);
  line.put_rounded(p[2], 8, 3);
  line.put("  1.00");
  line.put_rounded(b_factor, 6, 2);
  line.put("           C");
  line.append_to(out);
}

// A residue of a trace at its C-alpha.
AtomPlace place_of(const Residue& r) {
  AtomPlace at;
  at.residue = r.name_view();
  at.number = r.number;
  at.insertion_code = r.insertion_code;
  return at;
}

// The PDB text of structure 1 after the fit: each atom p goes to rotation * p + translation,
// summed in the order the displacement file's own subtraction uses.
std::string moved_trace_pdb(const Trace& a, const Comparison& c) {
  std::string out = "REMARK   1 C-ALPHA TRACE OF STRUCTURE 1 MOVED BY THE CAFIT FIT\n";
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Residue& p = a.residues[i];
    const std::array<double, 3> moved = apply(
        c.fit, {static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z)});
    const float length = i < c.displacements.size() ? c.displacements[i].length : 0.0f;
    append_atom(out, static_cast<int>(i) + 1, place_of(p), moved, length);
  }
  out += "TER\nEND\n";
  return out;
}

// Structure 2 as read; each atom carries the displacement length of its position.
std::string target_trace_pdb(const Trace& b, const Comparison& c) {
  std::string out = "REMARK   1 C-ALPHA TRACE OF STRUCTURE 2\n";
  for (std::size_t i = 0; i < b.size(); ++i) {
    const Residue& q = b.residues[i];
    const float length = i < c.displacements.size() ? c.displacements[i].length : 0.0f;
    append_atom(out, static_cast<int>(i) + 1, place_of(q),
                {static_cast<double>(q.x), static_cast<double>(q.y), static_cast<double>(q.z)},
                length);
  }
  out += "TER\nEND\n";
  return out;
}

// The trace atoms (CA of a protein chain, C3' of a nucleic-acid chain) of a complex's chains,
// each moved by `fit` when one is given, as PDB text for the 3D view. The B-factor column carries
// the chain's place in the mapping from 1 (0 for a chain that maps to nothing), which the 3D view
// colours by; the chain column the first character of the chain's name, for the viewer's labels.
std::string complex_trace_pdb(const StructureModel& structure,
                              const std::vector<ComplexChain>& chains,
                              const std::vector<std::size_t>& place, const Fit* fit) {
  std::string out;
  int serial = 0;
  for (std::size_t k = 0; k < chains.size(); ++k) {
    const ComplexChain& cc = chains[k];
    const Chain& chain = structure.chains[cc.chain];
    const bool protein = cc.kind == PolymerKind::protein;
    const std::string_view trace = protein ? "CA" : "C3'";
    AtomPlace at;
    // A nucleotide's C3' goes under the name P: the viewer traces nucleic acids by their P
    // atoms only (this text is drawn, never written out).
    at.atom = protein ? " CA " : " P  ";
    at.chain = cc.name.empty() ? ' ' : cc.name[0];
    for (const std::int32_t r : cc.residues) {
      const ChainResidue& residue = chain.residues[static_cast<std::size_t>(r)];
      for (const Atom& atom : chain.atoms_of(residue)) {
        if (atom.name.view() != trace) continue;
        std::array<double, 3> p{static_cast<double>(atom.x), static_cast<double>(atom.y),
                                static_cast<double>(atom.z)};
        if (fit) p = cafit::apply(*fit, p);
        at.residue = residue.name.view();
        at.number = residue.number;
        at.insertion_code = residue.icode;
        append_atom(out, ++serial, at, p, static_cast<double>(place[k]));
        break;  // the first of its alternate locations
      }
    }
    out += "TER\n";
  }
  out += "END\n";
  return out;
}

// A residue's number as the page names it: with its insertion code when it has one ("52A").
void append_residue_number(std::string& out, std::int32_t number, char insertion_code) {
  out += std::to_string(number);
  if (insertion_code != ' ') out += insertion_code;
}

// One line per residue of structure 1: number (and insertion code), name and length as the -o
// file prints them, separated by tabs.
std::string residue_table(const Comparison& c) {
  std::string out;
  out.reserve(24 * c.displacements.size());
  for (const Displacement& d : c.displacements) {
    append_residue_number(out, d.number, d.insertion_code);
    out += '\t';
    out.append(d.name.data(), d.name.size());
    out += '\t';
    out += format_decimal(static_cast<double>(d.length));
    out += '\n';
  }
  return out;
}

// The report's numbers as it prints them, one tab between each: length1, length2, common,
// RMSD, distance RMSD.
std::string report_numbers(const Comparison& c) {
  const ReportFields f = report_fields(c);
  return f.length1 + '\t' + f.length2 + '\t' + f.common + '\t' + f.rmsd + '\t' + f.distance_rmsd +
         '\n';
}

// The numbers of the score lines as format_scores prints them (4 decimals, d0 3, L whole),
// without their padding, one tab between each.
std::string score_numbers(const Scores& s) {
  std::string out;
  const auto put = [&out](std::string field) {
    field.erase(0, field.find_first_not_of(' '));
    if (!out.empty()) out += '\t';
    out += field;
  };
  put(format_decimal(s.tm_score, 8, 4));
  put(format_decimal(s.d0, 8, 3));
  put(std::to_string(s.normalise_length));
  put(format_decimal(s.maxsub, 8, 4));
  put(format_decimal(s.gdt_ts, 8, 4));
  put(format_decimal(s.gdt_ha, 8, 4));
  for (const double p : s.gdt_p) put(format_decimal(p, 8, 4));
  put(format_decimal(s.lddt, 8, 4));
  out += '\n';
  return out;
}

// The chains and models chosen of both structures, given by the page as four fields with a
// tab between: chain 1, model 1, chain 2, model 2, each "-" for none or "=" and the value
// ("=" alone: the blank chain).
struct Choice {
  ReadOptions one;
  ReadOptions two;
};

Choice parse_choice(const char* text) {
  Choice c;
  std::string_view rest = text == nullptr ? std::string_view() : std::string_view(text);
  std::optional<std::string> fields[4];
  for (auto& field : fields) {
    const std::size_t tab = rest.find('\t');
    const std::string_view f = rest.substr(0, tab);
    if (!f.empty() && f[0] == '=') field = std::string(f.substr(1));
    rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
  }
  const auto number = [](const std::optional<std::string>& f) -> std::optional<std::int32_t> {
    if (!f) return std::nullopt;
    return static_cast<std::int32_t>(std::stol(*f));
  };
  c.one.chain = fields[0];
  c.one.model = number(fields[1]);
  c.two.chain = fields[2];
  c.two.model = number(fields[3]);
  return c;
}

// The pairing `cafit --pair WORD` asks for.
CompareOptions pairing_options(const char* word) {
  CompareOptions options;
  if (!set_pairing(word, options)) {
    throw std::invalid_argument("unknown pairing '" + std::string(word) + "' (" +
                                std::string(pairing_words) + ")");
  }
  return options;
}

// The residue numbers (and insertion codes) of a trace, one blank between each.
std::string residue_numbers(const Trace& t) {
  std::string out;
  out.reserve(6 * t.size());
  for (const Residue& r : t) {
    if (!out.empty()) out += ' ';
    append_residue_number(out, r.number, r.insertion_code);
  }
  return out;
}

// A number as the report prints it, without the blanks that justify it.
std::string plain_decimal(double value, int decimals) {
  std::string text = format_decimal(value, 16, decimals);
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

// The alignment of a sequence pairing, for the page to lay out in blocks: score, aligned
// columns, identical ones and identity as the report prints them (tabs between); the model's
// codes; the report's marker line; the reference's codes; then the residue numbers of the
// model and of the reference. One line each.
std::string alignment_text(const Trace& a, const Trace& b, const Comparison& c) {
  const SequenceAlignment& al = *c.alignment;
  return std::to_string(al.score) + '\t' + std::to_string(al.aligned) + '\t' +
         std::to_string(al.identical) + '\t' + plain_decimal(al.identity(), 3) + '\n' +
         al.sequence1 + '\n' + alignment_markers(c) + '\n' + al.sequence2 + '\n' +
         residue_numbers(a) + '\n' + residue_numbers(b) + '\n';
}

// The alignment of a structure pairing, laid out as the library lays it out, in the lines of
// alignment_text: "structure", the pairs, their RMSD and identity, the TM-scores by structure
// 2's length and by structure 1's, as the report prints them (tabs between); then the model's
// codes, the markers and the reference's codes, and the residue numbers of both.
std::string structure_alignment_text(const Trace& a, const Trace& b, const StructureAlignment& s) {
  return "structure\t" + std::to_string(s.aligned_length) + '\t' + plain_decimal(s.rmsd, 3) + '\t' +
         plain_decimal(s.sequence_identity, 3) + '\t' + plain_decimal(s.by_second.tm_score, 5) +
         '\t' + plain_decimal(s.by_first.tm_score, 5) + '\n' + s.sequence1 + '\n' + s.markers +
         '\n' + s.sequence2 + '\n' + residue_numbers(a) + '\n' + residue_numbers(b) + '\n';
}

// The parts of the comparison of a with b, reported under the names name1 and name2; with
// `scores`, those of `cafit --scores` (none when nothing pairs: there is nothing to score).
void show_comparison(const Trace& a, const Trace& b, const CompareOptions& options,
                     std::string_view name1, std::string_view name2, bool views, bool scores) {
  const Comparison c = compare(a, b, options);
  parts[report_part] = format_report(c, name1, name2);
  if (scores && !c.pairs.empty()) {
    const Scores s = score(a, b, c);
    parts[report_part] += format_scores(s);
    parts[scores_part] = score_numbers(s);
    // The values themselves, not a text of them: --json's shortest round-trip form costs more
    // in this build than the scores do.
    if (views) {
      parts[lddt_part].assign(reinterpret_cast<const char*>(s.lddt_per_residue.data()),
                              s.lddt_per_residue.size() * sizeof(double));
    }
  }
  parts[displacement_part] = format_displacement_file(c);
  parts[fields_part] = report_numbers(c);
  std::array<double, 12> fit{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) fit[3 * i + j] = c.fit.rotation[i][j];
    fit[9 + i] = c.fit.translation[i];
  }
  parts[fit_part].assign(reinterpret_cast<const char*>(fit.data()), sizeof fit);
  const NumberingHint hint = numbering_hint(c);
  if (hint.suspect) parts[hint_part] = hint.text;
  if (c.alignment) parts[alignment_part] = alignment_text(a, b, c);
  if (c.structure_alignment) {
    parts[alignment_part] = structure_alignment_text(a, b, *c.structure_alignment);
  }
  if (views && c.common() > 0) {
    parts[moved_part] = moved_trace_pdb(a, c);
    parts[target_part] = target_trace_pdb(b, c);
    parts[residues_part] = residue_table(c);
  }
}

// Runs one job of the page with the parts emptied first: its own result, or 1 with the error
// part set to the two lines cafit prints on standard error.
template <class Job>
int run_job(Job job) {
  for (std::string& p : parts) std::string().swap(p);
  try {
    return job();
  } catch (const Error& e) {
    parts[error_part] = std::string(e.what()) + "\n";
    parts[brief_part] = e.brief();
  } catch (const std::bad_alloc&) {
    parts[brief_part] = "the files do not fit into this page's memory";
    parts[error_part] = "cafit: " + parts[brief_part] + "\n";
  } catch (const std::exception& e) {
    parts[brief_part] = e.what();
    parts[error_part] = "cafit: " + parts[brief_part] + "\n";
  }
  return 1;
}

// The C-alpha trace of one model of a structure, in that model's chain `chain`, as
// read_trace(path, {chain, model}) gives it.
Trace chain_of_model(const Structure& structure, std::size_t k, const std::string& chain) {
  Structure one;
  one.name = structure.name;
  one.format = structure.format;
  one.models.push_back(structure.models[k]);
  ReadOptions options;
  options.chain = chain;
  options.model = one.models.front().number;  // named where the chain is not there
  return trace_of(one, options);
}

// A file of models being shown (the worker's file 2): its models read in order, structure 2's
// trace (prepared once for the table's many comparisons), and the model read last. With a
// chain chosen, the file's atoms of that chain are read once, every model, and each model's
// trace taken of them.
struct Session {
  std::string name1;
  std::size_t size1 = 0;
  std::string name2;
  CompareOptions options;
  std::optional<std::string> chain1;
  std::optional<Structure> chains;  // with chain1: that chain of every model
  std::optional<Reference> reference;
  std::unique_ptr<WorkerFile> file;
  std::unique_ptr<ModelReader> reader;
  long position = 0;  // of `model` in the file, from 1; 0 before the first
  Model model;

  void restart() {
    reader.reset();
    position = 0;
    if (chain1) {
      if (!chains) {
        WorkerFile whole(2, size1);
        ReadOptions only;
        only.chain = chain1;
        chains = read_structure(name1, whole, only);
      }
      return;
    }
    file = std::make_unique<WorkerFile>(2, size1);
    reader = std::make_unique<ModelReader>(name1, *file);
  }

  // The next model into `m`, false after the last. With a chain chosen, a model without it
  // throws cafit::Error with the model's number set in `m`.
  bool next(Model& m) {
    if (!chain1) return reader->next(m);
    const std::size_t k = static_cast<std::size_t>(position);
    if (k >= chains->models.size()) return false;
    ++position;
    m.number = chains->models[k].number;
    m.trace = Trace();
    m.trace = chain_of_model(*chains, k, *chain1);
    return true;
  }

  // The trace of the model at position `wanted`: read on from the model read last, or
  // again from the start for an earlier one.
  const Trace& model_at(long wanted) {
    if (wanted < 1) throw std::invalid_argument("no model at position " + std::to_string(wanted));
    if (chain1) {
      if (!chains) restart();
      if (static_cast<std::size_t>(wanted) > chains->models.size()) {
        throw std::invalid_argument("no model at position " + std::to_string(wanted));
      }
      model.number = chains->models[static_cast<std::size_t>(wanted - 1)].number;
      model.trace = chain_of_model(*chains, static_cast<std::size_t>(wanted - 1), *chain1);
      return model.trace;
    }
    if (!reader || wanted < position) restart();
    while (position < wanted) {
      if (!reader->next(model)) {
        reader.reset();
        throw std::invalid_argument("no model at position " + std::to_string(wanted));
      }
      ++position;
    }
    return model.trace;
  }
};

std::unique_ptr<Session> session;

// Every model of the session's file compared with structure 2: the header and one row a
// model, as `cafit-batch --models name2 name1` writes them (with the columns of number
// pairing: the page's table has no alignment columns whatever the pairing).
std::string models_table(Session& s) {
  const TableColumns columns{true, false, false};
  std::string out = columns.header();
  std::string name;
  append_cell(name, s.name1);
  // The table shows no displacements: not computed, the rest the same to the bit.
  CompareOptions options = s.options;
  options.displacements = false;
  s.restart();
  Model m;
  long count = 0;
  while (true) {
    std::optional<Error> failed;
    try {
      if (!s.next(m)) break;
    } catch (const Error& e) {
      if (!s.chain1) throw;
      failed = e;  // the chain is not in this model: its row says so
    }
    out += name;
    out += '\t';
    // A model whose chain could not be taken is named by its number too, as cafit-batch
    // writes it.
    out += std::to_string(m.number);
    out += '\t';
    if (failed) {
      // As cafit-batch --models --chain words the row.
      append_failed_cells(out, columns, RowStatus::error,
                          "model " + std::to_string(m.number) + ": " + failed->brief());
    } else if (m.trace.empty()) {
      append_failed_cells(out, columns, RowStatus::no_c_alpha,
                          no_c_alpha_message(s.name1, m.number));
    } else {
      append_compared_cells(out, columns, compare(m.trace, *s.reference, options));
    }
    if (++count % 64 == 0) cafit_js_progress(static_cast<double>(count));
  }
  return out;
}

// What the worker's file `file` holds, for the page's pickers: a line "format\tpdb" (or
// mmcif), a line "models" with a tab before each model's number, in file order, then a line
// "chain\tID\tN" for each chain id of the first model that holds residues of ATOM records
// (rows), N of them, in the order the ids first come.
std::string file_contents(int file, const std::string& name, std::size_t size) {
  std::string out;
  std::int32_t first = 0;
  std::string models = "models";
  {
    WorkerFile bytes(file, size);
    ModelReader reader(name, bytes);
    Model m;
    long count = 0;
    while (reader.next(m)) {
      if (count++ == 0) first = m.number;
      models += '\t' + std::to_string(m.number);
    }
  }
  WorkerFile bytes(file, size);
  ReadOptions options;
  options.model = first;
  const Structure s = read_structure(name, bytes, options);
  out = std::string("format\t") + (s.format == FileFormat::pdb ? "pdb" : "mmcif") + '\n';
  out += models + '\n';
  std::vector<std::pair<std::string, std::size_t>> chains;
  for (const StructureModel& model : s.models) {
    for (const Chain& c : model.chains) {
      std::size_t polymer = 0;
      for (const ChainResidue& r : c.residues) polymer += r.hetero ? 0 : 1;
      if (polymer == 0) continue;
      auto at = std::find_if(chains.begin(), chains.end(),
                             [&c](const auto& seen) { return seen.first == c.name; });
      if (at == chains.end()) {
        chains.emplace_back(c.name, polymer);
      } else {
        at->second += polymer;
      }
    }
  }
  for (const auto& [id, count] : chains)
    out += "chain\t" + id + '\t' + std::to_string(count) + '\n';
  return out;
}

}  // namespace

}  // namespace cafit

extern "C" {

// Compares the worker's files 0 and 1 (of size1 and size2 bytes) as `cafit name1 name2 -o
// FILE --pair PAIR` would (`pair` one of its words), with `--scores` when `scores` is
// nonzero, and the chains and models `choice` names (see Choice): 0 when a report was made
// (with or without residues in common), 1 when the comparison stopped (error part set). With
// `views` nonzero, the traces and the residue table for the plot and 3D view are made too.
EMSCRIPTEN_KEEPALIVE int cafit_web_compare(const char* name1, std::size_t size1, const char* name2,
                                           std::size_t size2, int views, const char* pair,
                                           int scores, const char* choice) {
  using namespace cafit;
  return run_job([&] {
    const CompareOptions options = pairing_options(pair);
    const Choice chosen = parse_choice(choice);
    WorkerFile file1(0, size1);
    const Trace a = read_trace(name1, file1, chosen.one);
    WorkerFile file2(1, size2);
    const Trace b = read_trace(name2, file2, chosen.two);
    show_comparison(a, b, options, name1, name2, views != 0, scores != 0);
    return 0;
  });
}

// Compares the worker's files 0 (the model) and 1 (the reference) as complexes, as `cafit
// --complex name1 name2` would, each read whole, of the models `choice` names (a chain
// chosen is --chains1 or --chains2 of that one chain): the report part is the program's
// standard output, the complex part its JSON, and where anything maps the moved and target
// parts the traces of every chain (complex_trace_pdb), the model moved by the assembly's fit.
// 0, or 1 when the comparison stopped (error part set to the program's two lines).
EMSCRIPTEN_KEEPALIVE int cafit_web_complex(const char* name1, std::size_t size1, const char* name2,
                                           std::size_t size2, const char* choice) {
  using namespace cafit;
  return run_job([&] {
    const Choice chosen = parse_choice(choice);
    WorkerFile file1(0, size1);
    const StructureModel model = read_complex(name1, file1, chosen.one.model);
    WorkerFile file2(1, size2);
    const StructureModel reference = read_complex(name2, file2, chosen.two.model);
    ComplexOptions options;
    if (chosen.one.chain) options.model_chains = {*chosen.one.chain};
    if (chosen.two.chain) options.reference_chains = {*chosen.two.chain};
    options.distance_rmsd = true;
    ComplexComparison c;
    try {
      c = compare_complexes(model, reference, options);
    } catch (const std::invalid_argument& e) {
      throw complex_error(e, name1, name2);
    }
    parts[report_part] = format_complex_report(c, name1, name2);
    parts[complex_part] = format_json(c, model, reference, name1, name2);
    if (c.assembly) {
      // Each chain's place in the mapping, on both sides, for the view's colours.
      std::vector<std::size_t> model_place(c.model_chains.size(), 0);
      std::vector<std::size_t> reference_place(c.reference_chains.size(), 0);
      for (std::size_t m = 0; m < c.mapping.chains.size(); ++m) {
        const MappedChain& mc = c.mapping.chains[m];
        for (std::size_t k = 0; k < c.model_chains.size(); ++k) {
          if (c.model_chains[k].chain == mc.model_chain) model_place[k] = m + 1;
        }
        for (std::size_t k = 0; k < c.reference_chains.size(); ++k) {
          if (c.reference_chains[k].chain == mc.reference_chain) reference_place[k] = m + 1;
        }
      }
      // The model moved by the assembly's fit, the one the report prints and --superposed
      // writes.
      parts[moved_part] =
          complex_trace_pdb(model, c.model_chains, model_place, &c.assembly->rmsd_fit);
      parts[target_part] =
          complex_trace_pdb(reference, c.reference_chains, reference_place, nullptr);
    }
    return 0;
  });
}

// The page's comparison of the worker's files 2 (structure 1) and 3 (structure 2), of the
// chains and models `choice` names. When structure 1's file holds two models or more and no
// model of it is chosen, every model (its chain chosen, if one is) is compared with
// structure 2 and the table part made: 2, and the file stays open for cafit_web_model.
// Otherwise the comparison cafit_web_compare makes with views (and `scores`): 0. 1 when it
// stopped (error part set): structure 2 unreadable, or a file of models whose models cannot
// all be read (the reason of the first that cannot).
EMSCRIPTEN_KEEPALIVE int cafit_web_open(const char* name1, std::size_t size1, const char* name2,
                                        std::size_t size2, const char* pair, int scores,
                                        const char* choice) {
  using namespace cafit;
  session.reset();
  const int result = run_job([&] {
    const CompareOptions options = pairing_options(pair);
    const Choice chosen = parse_choice(choice);
    int models = 0;
    if (!chosen.one.model) {
      try {
        WorkerFile probe(2, size1);
        ModelReader reader(name1, probe);
        Model m;
        while (models < 2 && reader.next(m)) ++models;
      } catch (const Error&) {
        // A file whose model records break after its first model is a broken file of
        // models: taken whole, as cafit takes it, it would pair its models' residues with
        // each other.
        if (models > 0) throw;
      }
    }
    if (models < 2) {
      // One model, or one chosen, or no models to tell apart: the comparison exactly as
      // cafit makes it.
      WorkerFile file1(2, size1);
      const Trace a = read_trace(name1, file1, chosen.one);
      WorkerFile file2(3, size2);
      const Trace b = read_trace(name2, file2, chosen.two);
      show_comparison(a, b, options, name1, name2, true, scores != 0);
      return 0;
    }
    session = std::make_unique<Session>();
    session->name1 = name1;
    session->size1 = size1;
    session->name2 = name2;
    session->options = options;
    session->chain1 = chosen.one.chain;
    WorkerFile file2(3, size2);
    session->reference.emplace(read_trace(name2, file2, chosen.two));
    parts[table_part] = models_table(*session);
    session->restart();
    return 2;
  });
  if (result == 1) session.reset();
  return result;
}

// The model at `position` (from 1) of the open file of models compared with structure 2, as
// `cafit MODELFILE name2 --model1 N` compares that model (N its number; with --chain1 when a
// chain is chosen): the parts cafit_web_compare makes with views (and `scores`). 0, or 1
// when it stopped (error part set).
EMSCRIPTEN_KEEPALIVE int cafit_web_model(int position, int scores) {
  using namespace cafit;
  return run_job([&] {
    if (!session) throw std::logic_error("no file of models is open");
    const Trace& a = session->model_at(position);
    show_comparison(a, session->reference->trace(), session->options, session->name1,
                    session->name2, true, scores != 0);
    return 0;
  });
}

// What the worker's file 0 (of `size` bytes) holds, for the pickers: the contents part (see
// file_contents). 0, or 1 when the file cannot be read (error part set).
EMSCRIPTEN_KEEPALIVE int cafit_web_contents(const char* name, std::size_t size) {
  using namespace cafit;
  return run_job([&] {
    parts[contents_part] = file_contents(0, name, size);
    return 0;
  });
}

// Structure 1 whole, the worker's file 0 (of `size` bytes), moved by the fit `fit` (12
// doubles as the fit part gives them), written as a file of its own format (`mmcif` nonzero:
// mmCIF, else PDB), as `cafit name ... --superposed OUT` writes it: the superposed part. 0,
// or 1 when it cannot be written (error part set: coordinates beyond the PDB columns).
EMSCRIPTEN_KEEPALIVE int cafit_web_superposed(const char* name, std::size_t size, const double* fit,
                                              int mmcif) {
  using namespace cafit;
  return run_job([&] {
    Fit f;
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) f.rotation[i][j] = fit[3 * i + j];
      f.translation[i] = fit[9 + i];
    }
    std::string bytes(size, '\0');
    std::size_t at = 0;
    while (at < size) {
      const std::size_t n = cafit_js_read(0, at, bytes.data() + at, size - at);
      if (n == 0) break;
      at += n;
    }
    OutputForm form;
    form.format = mmcif != 0 ? FileFormat::mmcif : FileFormat::pdb;
    parts[superposed_part] = superposed_bytes(name, bytes, f, form);
    return 0;
  });
}

EMSCRIPTEN_KEEPALIVE const char* cafit_web_part(int which) {
  return which >= 0 && which < cafit::part_count ? cafit::parts[which].data() : "";
}

EMSCRIPTEN_KEEPALIVE std::size_t cafit_web_part_size(int which) {
  return which >= 0 && which < cafit::part_count ? cafit::parts[which].size() : 0;
}

}  // extern "C"
