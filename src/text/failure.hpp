// The failures that stop a comparison, each with the place and reason cafit prints for it.
#ifndef CAFIT_TEXT_FAILURE_HPP_
#define CAFIT_TEXT_FAILURE_HPP_

#include <cafit/error.hpp>
#include <string>
#include <string_view>

namespace cafit {

// The system's text for an error number, as strerror gives it in the default locale.
std::string system_text(int error_number);

// "'name'", as the places quote file names.
std::string quoted(std::string_view name);

// Each throws cafit::Error with the place "cannot open 'NAME'", "cannot read 'NAME', line
// N", "cannot write 'NAME'" (or "cannot write standard output" when `name` is empty and
// `standard_output` set), "bad field in 'NAME', line N", "too many residues in 'NAME', line
// N".
[[noreturn]] void fail_open(const std::string& name, int error_number);
[[noreturn]] void fail_read(const std::string& name, long line, int error_number);
[[noreturn]] void fail_read_write_only(const std::string& name, long line);
[[noreturn]] void fail_write(const std::string& name, bool standard_output, int error_number);
[[noreturn]] void fail_write_read_only(const std::string& name);
[[noreturn]] void fail_field(const std::string& name, long line, const char* message);
[[noreturn]] void fail_too_many_residues(const std::string& name, long line);
// A coordinate farther from the origin than max_coordinate: "bad field in 'NAME', line N".
[[noreturn]] void fail_coordinate(const std::string& name, long line);
// A file that cannot be read as what it seems (a damaged or foreign stream, a file that is
// not a structure text): "cannot read 'NAME', line N". A decompressor's fault may be the
// system's (the compressed bytes could not be read), so it passes its own kind and
// error number.
[[noreturn]] void fail_unreadable(const std::string& name, long line, const std::string& reason,
                                  Error::Kind kind = Error::Kind::content, int error_number = 0);
// A line (or a CIF text field) longer than max_line_bytes: "cannot read 'NAME', line N".
[[noreturn]] void fail_line_too_long(const std::string& name, long line, bool text_field = false);
// A CIF file whose syntax is broken: "bad CIF syntax in 'NAME', line N".
[[noreturn]] void fail_cif_syntax(const std::string& name, long line, const std::string& reason);
// Model records that do not delimit models: "bad models in 'NAME', line N".
[[noreturn]] void fail_models(const std::string& name, long line, const std::string& reason);
// An _atom_site table that cannot give a trace: "bad _atom_site table in 'NAME', line N".
[[noreturn]] void fail_atom_site(const std::string& name, long line, const std::string& reason);

}  // namespace cafit

#endif  // CAFIT_TEXT_FAILURE_HPP_
