// The one exception the library throws for a file that cannot be read or written.
#ifndef CAFIT_ERROR_HPP_
#define CAFIT_ERROR_HPP_

#include <stdexcept>
#include <string>

namespace cafit {

// A failure that stops a comparison, with the two lines cafit prints on standard error for
// it: place() is the first ("cafit: cannot open 'b.pdb'"), message() the second ("cafit:
// error: No such file or directory"), and what() both, joined by a line feed.
class Error : public std::runtime_error {
 public:
  enum class Kind {
    file,     // the system refused to open, read or write the file (error_number() says why)
    content,  // the file was read but does not hold a structure cafit can take
  };

  // `place` and `reason` without their "cafit: " and "cafit: error: " prefixes.
  Error(Kind kind, const std::string& place, const std::string& reason, std::string path,
        int error_number);

  Kind kind() const noexcept { return kind_; }
  const std::string& place() const noexcept { return place_; }
  const std::string& message() const noexcept { return message_; }
  // The first line without its prefix: "cannot open 'b.pdb'".
  std::string where() const;
  // The second line without its prefix: "No such file or directory".
  std::string reason() const;
  // Both in one line, the way every door but the program shows a failure (a row of a table, a
  // Python exception, the page's status): "bad field in 'b.pdb', line 31: Bad value during
  // floating point read", "cannot open 'b.pdb': No such file or directory".
  std::string brief() const;
  // The file concerned, as it was named; empty for standard output.
  const std::string& path() const noexcept { return path_; }
  // The system's error number for Kind::file; 0 for Kind::content.
  int error_number() const noexcept { return error_number_; }

 private:
  Kind kind_;
  std::string place_;
  std::string message_;
  std::string path_;
  int error_number_;
};

}  // namespace cafit

#endif  // CAFIT_ERROR_HPP_
