// Writing structures as PDB or mmCIF files: whole, or moved onto another by a fit.
#include <sys/stat.h>

#include <cafit/error.hpp>
#include <cafit/write_structure.hpp>
#include <memory>
#include <string>

#include "input/text_input.hpp"
#include "output/output_bytes.hpp"
#include "output/rewrite.hpp"
#include "output/structure_text.hpp"
#include "text/failure.hpp"
#include "text/files.hpp"
#include "text/fp_mode.hpp"
#include "text/text.hpp"
#include "text/whole_lines.hpp"

namespace cafit {

namespace {

bool ends_with_no_case(const std::string& text, std::string_view lower_suffix) {
  return text.size() >= lower_suffix.size() &&
         starts_with_no_case(std::string_view(text).substr(text.size() - lower_suffix.size()),
                             lower_suffix);
}

void write_text(const Structure& structure, const Motion& motion, const std::string& name,
                FileFormat format, ByteSink& out) {
  if (format == FileFormat::pdb) {
    write_pdb_text(structure, motion, name, out);
  } else {
    write_mmcif_text(structure, motion, name, out);
  }
}

// The moved structure into the sink `open_sink()` gives: the source's own text rewritten
// where it is of the format asked for. False, with nothing opened, where it is not: the
// caller then reads the structure whole.
template <class OpenSink>
bool rewrite(ByteSource& source, const Fit& fit, FileFormat format, const std::string& out_name,
             const OpenSink& open_sink) {
  TextInput input(source, InputBuffer::default_capacity);
  std::unique_ptr<ByteSink> out;
  input.read([&] {
    InputBuffer& in = input.text();
    WholeLines lines(in);
    const TextStart start = read_text_start(in, lines);
    if (start.any_line && start.format != format) return;
    out = open_sink();
    if (format == FileFormat::pdb) {
      rewrite_pdb(in, lines, start, fit, out_name, *out);
    } else {
      rewrite_mmcif(in, lines, start, fit, *out);
    }
  });
  if (!out) return false;
  input.finish();
  out->finish();
  return true;
}

// Whether two names are one file (the superposed structure may not overwrite its source
// while it is read).
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa;
  struct stat sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

OutputForm output_form(const std::string& path) {
  OutputForm form;
  std::string base = path;
  if (ends_with_no_case(base, ".gz")) {
    form.gzip = true;
    base.resize(base.size() - 3);
  }
  if (ends_with_no_case(base, ".pdb") || ends_with_no_case(base, ".ent")) {
    form.format = FileFormat::pdb;
  } else if (ends_with_no_case(base, ".cif") || ends_with_no_case(base, ".mmcif")) {
    form.format = FileFormat::mmcif;
  } else {
    throw Error(Error::Kind::content, "cannot write " + quoted(path),
                "The name tells no structure format: end it in .pdb or .cif (either may be "
                "followed by .gz)",
                path, 0);
  }
  return form;
}

Structure apply(const Fit& fit, const Structure& structure) {
  const FpModeGuard fp_mode;
  const Motion motion{&fit};
  Structure out = structure;
  for (StructureModel& model : out.models) {
    for (Chain& chain : model.chains) {
      for (Atom& atom : chain.atoms) {
        const std::array<double, 3> q = motion(atom.x, atom.y, atom.z);
        atom.x = static_cast<float>(q[0]);
        atom.y = static_cast<float>(q[1]);
        atom.z = static_cast<float>(q[2]);
      }
    }
  }
  return out;
}

void write_structure(const Structure& structure, const std::string& path) {
  const FpModeGuard fp_mode;
  const OutputForm form = output_form(path);
  // What PDB columns cannot hold is found before the file is begun.
  if (form.format == FileFormat::pdb) check_pdb_text(structure, Motion{}, path);
  const std::unique_ptr<ByteSink> out = file_sink(path, form.gzip);
  write_text(structure, Motion{}, path, form.format, *out);
  out->finish();
}

void write_superposed(const std::string& input, const Fit& fit, const std::string& output) {
  const FpModeGuard fp_mode;
  const OutputForm form = output_form(output);
  if (same_file(input, output)) {
    throw Error(Error::Kind::content, "cannot write " + quoted(output),
                "It is the structure file being moved: give the moved structure another name",
                output, 0);
  }
  {
    InputFile file(input);
    if (rewrite(file, fit, form.format, output, [&] { return file_sink(output, form.gzip); })) {
      return;
    }
  }
  const Structure structure = read_structure(input);
  if (form.format == FileFormat::pdb) check_pdb_text(structure, Motion{&fit}, output);
  const std::unique_ptr<ByteSink> out = file_sink(output, form.gzip);
  write_text(structure, Motion{&fit}, output, form.format, *out);
  out->finish();
}

std::string superposed_bytes(const std::string& name, std::string_view bytes, const Fit& fit,
                             const OutputForm& form) {
  const FpModeGuard fp_mode;
  // A rewritten text is about as long as the one read: reserved at once, it is not copied
  // as it grows, nor its pages touched twice.
  std::string text;
  if (!form.gzip) text.reserve(bytes.size() + bytes.size() / 16 + 4096);
  StringSink plain(text);
  // The sink's own bytes, compressed or not; the string holds what they come to.
  class Sink : public ByteSink {
   public:
    Sink(StringSink& plain, const std::string& name, bool gzip)
        : gzip_(gzip ? gzip_sink(plain, name) : nullptr), out_(gzip_ ? *gzip_ : plain) {}
    void write(std::string_view b) override { out_.write(b); }
    void finish() override { out_.finish(); }

   private:
    std::unique_ptr<ByteSink> gzip_;
    ByteSink& out_;
  };
  MemorySource source(name, bytes.data(), bytes.size());
  if (rewrite(source, fit, form.format, name,
              [&] { return std::make_unique<Sink>(plain, name, form.gzip); })) {
    return text;
  }
  Sink out(plain, name, form.gzip);
  write_text(read_structure(name, bytes), Motion{&fit}, name, form.format, out);
  out.finish();
  return text;
}

}  // namespace cafit
