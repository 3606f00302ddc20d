// The one exception the library throws for a file that cannot be read or written.
#include <cafit/error.hpp>
#include <string>
#include <utility>

namespace cafit {

namespace {
constexpr const char* place_prefix = "cafit: ";
constexpr const char* message_prefix = "cafit: error: ";
}  // namespace

Error::Error(Kind kind, const std::string& place, const std::string& reason, std::string path,
             int error_number)
    : std::runtime_error(place_prefix + place + "\n" + message_prefix + reason),
      kind_(kind),
      place_(place_prefix + place),
      message_(message_prefix + reason),
      path_(std::move(path)),
      error_number_(error_number) {}

std::string Error::where() const {
  return place_.substr(std::char_traits<char>::length(place_prefix));
}

std::string Error::reason() const {
  return message_.substr(std::char_traits<char>::length(message_prefix));
}

std::string Error::brief() const {
  return where() + ": " + reason();
}

}  // namespace cafit
