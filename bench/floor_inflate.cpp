// Floor for compressed input: inflates each gzip file named (every member) and discards the bytes.
#include <zlib.h>

#include <cstdio>

int main(int argc, char** argv) {
  // The same block size as cafit's reader.
  static char out[1 << 15];
  unsigned long total = 0;
  for (int k = 1; k < argc; ++k) {
    gzFile f = gzopen(argv[k], "rb");
    if (f == nullptr) return 1;
    gzbuffer(f, 1 << 15);
    int n = 0;
    while ((n = gzread(f, out, sizeof out)) > 0) total += static_cast<unsigned long>(n);
    if (n < 0) return 1;
    gzclose(f);
  }
  return total == 0 ? 1 : 0;
}
