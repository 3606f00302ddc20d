// Cutting character, integer and decimal fields from a fixed-column text.
#ifndef CAFIT_TEXT_FIELD_READ_HPP_
#define CAFIT_TEXT_FIELD_READ_HPP_

#include <cstdint>
#include <string_view>

namespace cafit {

// Walks a kept line field by field, left to right. `source` and `line` only name the place
// in a diagnostic when a field cannot be converted.
struct FieldCursor {
  const char* text;
  int length;
  int pos = 0;
  std::string_view source;
  long line = 0;
};

// A character field of width w passed over.
void skip_field(FieldCursor& cursor, int width);
// A character field of width w into `out` of n characters (n >= w), blank-filled.
void read_chars(FieldCursor& cursor, int width, char* out, int n);
// An integer field (Iw). A comma ends it early. Bad values throw cafit::Error.
int32_t read_int(FieldCursor& cursor, int width);
// A decimal field (Fw.d) converted straight to the nearest float. A comma ends it early.
// Bad values and values out of the float range throw cafit::Error.
float read_real(FieldCursor& cursor, int width, int decimals);

// The conversions on one field's characters, for callers without a cursor. They return
// false with the message text on failure instead of throwing.
bool convert_int(std::string_view field, int32_t& value, const char*& message);
bool convert_real(std::string_view field, int decimals, float& value, const char*& message);

}  // namespace cafit

#endif  // CAFIT_TEXT_FIELD_READ_HPP_
