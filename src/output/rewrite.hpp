// A structure file's own text rewritten as it is read, its atoms moved by a fit and every
// other byte kept.
#ifndef CAFIT_OUTPUT_REWRITE_HPP_
#define CAFIT_OUTPUT_REWRITE_HPP_

#include <cafit/fit.hpp>
#include <cafit/structure.hpp>
#include <string>

#include "output/output_bytes.hpp"
#include "text/byte_source.hpp"
#include "text/whole_lines.hpp"

namespace cafit {

// The start of a structure text: the lines before its first that is neither blank nor a "#"
// comment (as read_trace tells them), kept byte for byte, and that line.
struct TextStart {
  FileFormat format = FileFormat::pdb;
  std::string before;  // the lines passed over, with their line ends
  bool any_line = false;
  WholeLine first;  // valid until the next line is read
};
TextStart read_text_start(InputBuffer& in, WholeLines& lines);

// The PDB text that begins at `start`, into `out`: every line as it is, but for the
// coordinates of ATOM and HETATM records (columns 31-54, the moved values to three decimals)
// and the six factors of ANISOU records (columns 29-70, turned by the fit's rotation). A
// shorter record is extended to column 54. Throws cafit::Error for coordinates that cannot
// be read (as read_trace reads them) or that the columns cannot hold after the move, for a
// record whose fields a comma shifts out of their columns, and for an ANISOU factor that
// cannot be read or written in seven columns. `out_name` names the file written.
void rewrite_pdb(InputBuffer& in, WholeLines& lines, const TextStart& start, const Fit& fit,
                 const std::string& out_name, ByteSink& out);

// The mmCIF text that begins at `start`, into `out`: every byte as it is, but for the
// coordinates of the first data block's _atom_site table (the moved values to three
// decimals) and the tensors of its _atom_site_anisotrop table (turned by the rotation, to
// four decimals or as many as the row gives), in loop or single-item form. A moved value
// takes the width of the value it replaces where it is shorter, blanks after it. Throws
// cafit::Error for broken CIF syntax, a table that lacks a coordinate column or whose values
// do not fill its rows, and a coordinate that is no number, as read_structure throws them.
void rewrite_mmcif(InputBuffer& in, WholeLines& lines, const TextStart& start, const Fit& fit,
                   ByteSink& out);

}  // namespace cafit

#endif  // CAFIT_OUTPUT_REWRITE_HPP_
