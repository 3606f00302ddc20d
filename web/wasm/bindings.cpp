// The page's entry into the cafit library: one comparison of two files held by the worker.
//
// The page runs one comparison at a time in its worker, so the texts of the last one are
// kept here and read back by part (pointer and size) before the next call.
#include <emscripten/emscripten.h>

#include <cafit/cafit.hpp>
#include <cmath>
#include <cstddef>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <array>
#include <utility>


// Copies up to `capacity` bytes of the worker's file `file` (0 or 1), from `offset` on, into
// `out`; returns how many. The worker holds the files as arrays of its own
// (Module.cafitFiles), so only the bytes the readers ask for are copied into this memory:
// reading stops at the first TER, often long before a file's end.
EM_JS(std::size_t, cafit_js_read, (int file, std::size_t offset, char* out, std::size_t capacity), {
  const bytes = Module['cafitFiles'][file];
  const n = Math.max(0, Math.min(capacity, bytes.length - offset));
  HEAPU8.set(bytes.subarray(offset, offset + n), out);
  return n;
});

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

// The parts of one comparison, in the order the page asks for them by number.
enum Part {
  report_part,        // the program's standard output
  displacement_part,  // the -o file's bytes (empty when nothing pairs)
  error_part,         // the program's standard error when the comparison stopped
  moved_part,         // structure 1's C-alpha trace moved by the fit, as PDB
  target_part,        // structure 2's C-alpha trace as read, as PDB
  residues_part,      // per residue of structure 1: number, name, displacement length
  fields_part,        // the report's numbers: lengths, common, RMSD, distance RMSD (tabs)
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

// One C-alpha ATOM record in the columns every PDB reader takes; the B-factor column carries
// the displacement length so that a viewer can colour by it.
void append_atom(std::string& out, int serial, const Residue& r, const std::array<double, 3>& p,
                 float b_factor) {
  Line line;
  line.put("ATOM  ");
  line.put_int(serial % 100000, 5);
  line.put("  CA  ");
  line.put(r.name_view());
  line.put(" A");
  line.put_int(r.number, 4);
  line.put("    ");
  line.put_rounded(p[0], 8, 3);
  line.put_rounded(p[1], 8, 3);
  line.put_rounded(p[2], 8, 3);
  line.put("  1.00");
  line.put_rounded(static_cast<double>(b_factor), 6, 2);
  line.put("           C");
  line.append_to(out);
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
    append_atom(out, static_cast<int>(i) + 1, p, moved, length);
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
    append_atom(out, static_cast<int>(i) + 1, q,
                {static_cast<double>(q.x), static_cast<double>(q.y), static_cast<double>(q.z)},
                length);
  }
  out += "TER\nEND\n";
  return out;
}

// One line per residue of structure 1: number, name and length as the -o file prints them,
// separated by tabs.
std::string residue_table(const Comparison& c) {
  std::string out;
  out.reserve(24 * c.displacements.size());
  for (const Displacement& d : c.displacements) {
    out += std::to_string(d.number);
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
  return f.length1 + '\t' + f.length2 + '\t' + f.common + '\t' + f.rmsd + '\t' +
         f.distance_rmsd + '\n';
}

}  // namespace

}  // namespace cafit

extern "C" {

// Compares the worker's two files (of size1 and size2 bytes) as `cafit name1 name2 -o FILE`
// would: 0 when a report was made (with or without residues in common), 1 when the
// comparison stopped (error part set). With `views` nonzero, the traces and the residue table
// for the plot and 3D view are made too.
EMSCRIPTEN_KEEPALIVE int cafit_web_compare(const char* name1, std::size_t size1, const char* name2,
                                           std::size_t size2, int views) {
  using namespace cafit;
  for (std::string& p : parts) std::string().swap(p);
  try {
    WorkerFile file1(0, size1);
    const Trace a = read_trace(name1, file1);
    WorkerFile file2(1, size2);
    const Trace b = read_trace(name2, file2);
    const Comparison c = compare(a, b);
    parts[report_part] = format_report(c, name1, name2);
    parts[displacement_part] = format_displacement_file(c);
    parts[fields_part] = report_numbers(c);
    if (views != 0 && c.common() > 0) {
      parts[moved_part] = moved_trace_pdb(a, c);
      parts[target_part] = target_trace_pdb(b, c);
      parts[residues_part] = residue_table(c);
    }
    return 0;
  } catch (const Error& e) {
    parts[error_part] = std::string(e.what()) + "\n";
  } catch (const std::bad_alloc&) {
    parts[error_part] = "cafit: the files do not fit into this page's memory\n";
  } catch (const std::exception& e) {
    parts[error_part] = std::string("cafit: ") + e.what() + "\n";
  }
  return 1;
}

EMSCRIPTEN_KEEPALIVE const char* cafit_web_part(int which) {
  return which >= 0 && which < cafit::part_count ? cafit::parts[which].data() : "";
}

EMSCRIPTEN_KEEPALIVE std::size_t cafit_web_part_size(int which) {
  return which >= 0 && which < cafit::part_count ? cafit::parts[which].size() : 0;
}

}  // extern "C"
