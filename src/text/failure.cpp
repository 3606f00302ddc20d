// The failures that stop a comparison, each with the place and reason cafit prints for it.
#include "text/failure.hpp"

#include <cafit/error.hpp>
#include <cafit/trace.hpp>
#include <cerrno>
#include <cstring>

#include "text/read_line.hpp"

namespace cafit {

namespace {

// strerror_r comes in two forms: GNU's returns the text, the POSIX one fills the buffer.
[[maybe_unused]] const char* text_of(const char* gnu_result, const char*) {
  // The GNU form may return a fixed string and leave the buffer untouched, so the returned pointer
  // is what counts and the buffer is ignored.
  return gnu_result;
}
[[maybe_unused]] const char* text_of(int posix_result, const char* buffer) {
  // The POSIX form returns 0 on success; on any other result the buffer's contents are not relied
  // on and a fixed text stands in.
  return posix_result == 0 ? buffer : "Unknown error";
}

std::string at_line(long line) {
  return ", line " + std::to_string(line);
}

}  // namespace

std::string system_text(int error_number) {
  // strerror may share one buffer between threads; strerror_r does not.
  char buffer[256];
  // Keeps the buffer a valid empty string even if the call writes nothing to it.
  buffer[0] = '\0';
  // The return type of strerror_r selects the text_of overload at compile time. The text is copied
  // into the returned string before the local buffer goes away.
  return text_of(::strerror_r(error_number, buffer, sizeof buffer), buffer);
}

std::string quoted(std::string_view name) {
  std::string out;
  // The two extra bytes are for the quotes.
  out.reserve(name.size() + 2);
  out += '\'';
  out += name;
  out += '\'';
  return out;
}

// The number comes by value, so building the strings here cannot disturb it as it could errno. The
// name goes in twice: quoted in the place, bare as the error's path.
void fail_open(const std::string& name, int error_number) {
  throw Error(Error::Kind::file, "cannot open " + quoted(name), system_text(error_number), name,
              error_number);
}

void fail_read(const std::string& name, long line, int error_number) {
  throw Error(Error::Kind::file, "cannot read " + quoted(name) + at_line(line),
              system_text(error_number), name, error_number);
}

void fail_read_write_only(const std::string& name, long line) {
  // Opening for reading was refused for permission before the file could be opened for
  // writing only; callers that sort by error number see a permission refusal.
  throw Error(Error::Kind::file, "cannot read " + quoted(name) + at_line(line),
              "Cannot read from file opened for WRITE", name, EACCES);
}

// The flag alone decides the wording: when it is set, `name` is ignored and the error carries an
// empty path.
void fail_write(const std::string& name, bool standard_output, int error_number) {
  throw Error(Error::Kind::file,
              standard_output ? std::string("cannot write standard output")
                              : "cannot write " + quoted(name),
              system_text(error_number), standard_output ? std::string() : name, error_number);
}

// EACCES serves the same purpose as in fail_read_write_only; there is no line to name.
void fail_write_read_only(const std::string& name) {
  throw Error(Error::Kind::file, "cannot write " + quoted(name),
              "Cannot write to file opened for READ", name, EACCES);
}

// The fault lies in the text, not in a system call, hence the content kind and error number 0.
void fail_field(const std::string& name, long line, const char* message) {
  throw Error(Error::Kind::content, "bad field in " + quoted(name) + at_line(line), message, name,
              0);
}

void fail_too_many_residues(const std::string& name, long line) {
  // Taken from the constant, so both mentions in the message follow a change of the limit.
  const std::string limit = std::to_string(max_residues);
  throw Error(Error::Kind::content, "too many residues in " + quoted(name) + at_line(line),
              "More than " + limit +
                  " C-alpha records before the first TER; a structure may have at most " + limit +
                  " residues",
              name, 0);
}

void fail_coordinate(const std::string& name, long line) {
  // Changing the bound stops the build here until the message is changed too. 1e6 is exact in a
  // float, so == is reliable.
  static_assert(max_coordinate == 1e6f, "the text names the bound");
  fail_field(name, line,
             "A coordinate outside -1000000 to 1000000 A: no structure lies so far out");
}

void fail_unreadable(const std::string& name, long line, const std::string& reason,
                     Error::Kind kind, int error_number) {
  throw Error(kind, "cannot read " + quoted(name) + at_line(line), reason, name, error_number);
}

void fail_line_too_long(const std::string& name, long line, bool text_field) {
  // 64 << 20 is 67108864 bytes, the 64 MiB that both messages spell out.
  static_assert(max_line_bytes == std::size_t{64} << 20, "the texts name the bound");
  // Leaves the kind and error number at their defaults: content and 0.
  fail_unreadable(name, line,
                  text_field ? "A text field longer than 64 MiB: not a structure file"
                             : "A line longer than 64 MiB: not a structure file");
}

void fail_cif_syntax(const std::string& name, long line, const std::string& reason) {
  throw Error(Error::Kind::content, "bad CIF syntax in " + quoted(name) + at_line(line), reason,
              name, 0);
}

void fail_atom_site(const std::string& name, long line, const std::string& reason) {
  throw Error(Error::Kind::content, "bad _atom_site table in " + quoted(name) + at_line(line),
              reason, name, 0);
}

void fail_models(const std::string& name, long line, const std::string& reason) {
  throw Error(Error::Kind::content, "bad models in " + quoted(name) + at_line(line), reason, name,
              0);
}

}  // namespace cafit
