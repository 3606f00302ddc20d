// Fuzz target: arbitrary bytes as a kept structure line, cut by (A17,A3,A2,I4,A4,3F8.3).
#include <cafit/error.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "reference_text.hpp"
#include "text/field_read.hpp"
#include "text/fp_mode.hpp"
#include "text/read_line.hpp"

namespace {

using cafit_fuzz::Outcome;

// The line is a bare character array with no terminator, so the printed length is bounded at 54,
// the sum of the format's widths (17+3+2+4+4+24).
[[noreturn]] void fail(const std::string& what, const char* text) {
  std::fprintf(stderr, "fuzz_fields: %s\nline: '%.*s'\n", what.c_str(), 54, text);
  std::abort();
}

// The next numeric field as the comma rule cuts it; moves `pos` past it (and its comma).
std::string cut_numeric(const char* text, int& pos, int width) {
  // Columns past the end of the line count as blanks. A comma ends the field early and is itself
  // consumed: with width 4 at position 22, "12,5" gives "12" and leaves `pos` at 25, not 26.
  std::string field;
  for (int k = 0; k < width; ++k) {
    const int at = pos + k;
    const char c = at < cafit::line_text_length ? text[at] : ' ';
    if (c == ',') {
      pos += k + 1;
      return field;
    }
    field += c;
  }
  pos += width;
  return field;
}

const char* message_of(Outcome outcome, bool integer) {
  if (integer) return "Bad value during integer read";
  return outcome == Outcome::bad ? "Bad value during floating point read"
                                 : "Range error during floating point read";
}

// Nine significant digits tell any two floats apart, and the hexadecimal form shows the exact
// bits.
std::string shown(float v) {
  char text[48];
  std::snprintf(text, sizeof text, "%.9g (%a)", static_cast<double>(v), static_cast<double>(v));
  return text;
}

// Bit for bit, except that a zero may carry either sign.
bool same_float(float a, float b) {
  // A NaN equals nothing, itself included, so one in either reading is reported as a difference.
  return a == b && (a == 0.0f || std::signbit(a) == std::signbit(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char text[cafit::line_text_length];
  std::memset(text, ' ', sizeof text);
  std::memcpy(text, data, size < sizeof text ? size : sizeof text);

  // The tool, in the floating-point mode of a run.
  char resname[3] = {};
  int32_t resnum = 0;
  float xyz[3] = {};
  int fields_read = 0;  // numeric fields converted before a stop
  bool stopped = false;
  struct {
    std::string place;
    std::string message;
  } stop;
  {
    // The block ends the guard's life before the reference reading starts.
    const cafit::FpModeGuard fp_mode;
    cafit::FieldCursor cursor{text, cafit::line_text_length, 0, "fuzz.pdb", 7};
    try {
      cafit::skip_field(cursor, 17);
      cafit::read_chars(cursor, 3, resname, 3);
      cafit::skip_field(cursor, 2);
      resnum = cafit::read_int(cursor, 4);
      // Counted only once the read has returned, so after a stop the count is the index of the
      // field that failed: 0 for the integer, 1 to 3 for the coordinates.
      ++fields_read;
      cafit::skip_field(cursor, 4);
      for (float& v : xyz) {
        v = cafit::read_real(cursor, 8, 3);
        ++fields_read;
      }
    } catch (const cafit::Error& e) {
      stopped = true;
      stop.place = e.place();
      stop.message = e.reason();
    }
  }

  // The reference reading, field by field.
  if (std::memcmp(resname, text + 17, 3) != 0) fail("residue name is not columns 18-20", text);
  // 17+3+2 columns, counted from zero; commas have no effect up to here.
  int pos = 22;
  const cafit_fuzz::IntReading want_int = cafit_fuzz::reference_int(cut_numeric(text, pos, 4));
  const char* want_message = nullptr;
  int want_fields = 0;
  if (want_int.outcome != Outcome::value) {
    want_message = message_of(want_int.outcome, true);
  } else {
    if (fields_read > 0 && resnum != want_int.value) fail("residue number differs", text);
    ++want_fields;
    // The four skipped columns start where the integer ended, so a comma there shifts every
    // coordinate: after "12," the first begins at 29 instead of 30.
    pos += 4;
    for (float got : xyz) {
      const std::string field = cut_numeric(text, pos, 8);
      const cafit_fuzz::RealReading want = cafit_fuzz::reference_real(field, 3);
      if (want.outcome == Outcome::bad || want.outcome == Outcome::range) {
        want_message = message_of(want.outcome, false);
        break;
      }
      // Either result passes for such a number: a range stop at this very field, or a value, which
      // is then compared below.
      if (want.outcome == Outcome::range_or_tiny && stopped && fields_read == want_fields &&
          stop.message == message_of(Outcome::range, false)) {
        want_message = stop.message.c_str();  // refusing a number this small is allowed
        break;
      }
      // After a stop, only coordinates converted before it hold a reading; the others still have
      // their initial zero.
      if (!stopped || fields_read > want_fields) {
        if (!same_float(got, want.value)) {
          fail(
              "decimal field '" + field + "' read as " + shown(got) + ", want " + shown(want.value),
              text);
        }
      }
      ++want_fields;
    }
  }
  if (want_message == nullptr) {
    if (stopped) fail("stopped with '" + stop.message + "' on a good line", text);
    return 0;
  }
  if (!stopped) fail(std::string("no stop, want '") + want_message + "'", text);
  // Checked before the message, since several fields can stop with the same one.
  if (fields_read != want_fields) fail("stopped at another field", text);
  if (stop.message != want_message) fail("message '" + stop.message + "'", text);
  if (stop.place != "cafit: bad field in 'fuzz.pdb', line 7")
    fail("place '" + stop.place + "'", text);
  return 0;
}
