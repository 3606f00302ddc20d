// Message lines: one blank, the text as it stands, a line feed; or a line feed alone.
#ifndef CAFIT_TEXT_MESSAGES_HPP_
#define CAFIT_TEXT_MESSAGES_HPP_

#include <string>
#include <string_view>

namespace cafit {

void append_message_line(std::string& out, std::string_view text);
void append_empty_message_line(std::string& out);

}  // namespace cafit

#endif  // CAFIT_TEXT_MESSAGES_HPP_
