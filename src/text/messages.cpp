// Message lines: one blank, the text as it stands, a line feed; or a line feed alone.
#include "text/messages.hpp"

namespace cafit {

void append_message_line(std::string& out, std::string_view text) {
  out += ' ';
  out += text;
  out += '\n';
}

void append_empty_message_line(std::string& out) {
  out += '\n';
}

}  // namespace cafit
