// Files by name, standard output, message lines and held-back output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cafit {

// A structure file being read line by line. One is open at a time.
struct InputFile {
  int fd = -1;
  bool write_only = false;  // could only be opened for writing: the first read stops the run
  bool drained = false;     // the system has no more bytes for it
  long line = 0;            // lines read so far
  std::string name;
};

// The output file, or standard output. Lines are held back in a buffer until it fills,
// the file is closed or the run ends.
struct OutputFile {
  int fd = -1;
  bool read_only = false;  // could only be opened for reading: the first write stops the run
  bool cut = false;        // emptied already (standard output is never cut)
  std::string name;
  char* buffer = nullptr;
  size_t capacity = 0;
  size_t used = 0;
};

// Opens an existing file for reading: read-write, else read-only, else write-only.
// The name loses its trailing blanks first. A refusal stops the run.
void open_input_file(InputFile& file, std::string_view name_text);
// Opens or creates (mode 0666 under the umask) the output file in the same order. An
// existing file is emptied only when its first line is written.
void open_output_file(OutputFile& file, std::string_view name_text);
void close_file(InputFile& file);
void close_file(OutputFile& file);

// Appends bytes to an output file's held-back buffer; on the first bytes of a file opened
// here the file is emptied first.
void write_bytes(OutputFile& file, const char* data, size_t size);
// Writes out what is held back; a refusal by the system stops the run.
void flush_file(OutputFile& file);

OutputFile& standard_output();

// One blank, the text as it stands, a line feed.
void message_line(std::string_view text);
// A line feed alone.
void empty_message_line();

// End of a normal run: standard output written out; a failure stops the run.
void finish_standard_output();

// For stop_run: writes out standard output and the open output file, ignoring failures,
// and closes every open file.
void write_out_held_output();
// write(2) of the whole range, retried on interruption; failures are ignored.
void write_all_ignoring_errors(int fd, const char* data, size_t size);

// Drops all held-back output and forgets open files without writing (in-process drivers).
void reset_files();

// Shared by the input reader: the read buffer of the one open input file.
struct InputBuffer {
  char* data;
  size_t capacity;
  const char* pos;
  const char* end;
};
InputBuffer& input_buffer();
// Reads the next block of the open input file; false at its end. A failure stops the run.
bool refill_input(InputFile& file);

}  // namespace cafit
