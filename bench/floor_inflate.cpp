// Floor for compressed input: decompresses each file named whole (gzip, bzip2, xz or zstd by
// its first bytes, every member) and discards the bytes.
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <cstring>

namespace {

// The same block size as cafit's reader.
char in[1 << 15];
char out[1 << 15];
// Bytes decompressed over all files; the decoders overwrite out on each round and keep only this
// count, which main tests at the end.
unsigned long total = 0;

// Takes the path because gzopen opens the file itself. gzread passes from one member to the next,
// and returns 0 at the end and a negative value on an error.
bool gzip(const char* path) {
  gzFile f = gzopen(path, "rb");
  if (f == nullptr) return false;
  // zlib accepts a buffer size only before the first read.
  gzbuffer(f, sizeof in);
  int n = 0;
  while ((n = gzread(f, out, sizeof out)) > 0) total += static_cast<unsigned long>(n);
  gzclose(f);
  return n == 0;
}

// libbz2 stops at the end of each stream, so a file of several needs a new decoder for each. It is
// opened only when input is left: a stream ending exactly with the file opens no other, and status
// stays BZ_STREAM_END.
bool bzip2(FILE* f) {
  bz_stream s{};
  bool open = false;
  size_t got = 0;
  int status = BZ_STREAM_END;
  while ((got = std::fread(in, 1, sizeof in, f)) > 0) {
    s.next_in = in;
    s.avail_in = static_cast<unsigned>(got);
    while (s.avail_in > 0) {
      if (!open) {
        BZ2_bzDecompressInit(&s, 0, 0);  // another stream
        open = true;
      }
      s.next_out = out;
      s.avail_out = sizeof out;
      status = BZ2_bzDecompress(&s);
      total += sizeof out - s.avail_out;
      if (status == BZ_STREAM_END) {
        BZ2_bzDecompressEnd(&s);
        open = false;
      } else if (status != BZ_OK) {
        return false;
      }
    }
  }
  if (open) BZ2_bzDecompressEnd(&s);
  return status == BZ_STREAM_END;
}

bool xz(FILE* f) {
  lzma_stream s = LZMA_STREAM_INIT;
  // UINT64_MAX sets no memory limit. With LZMA_CONCATENATED the decoder reads on through further
  // streams and reports the end only once it is given LZMA_FINISH.
  if (lzma_stream_decoder(&s, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) return false;
  lzma_ret status = LZMA_OK;
  while (status == LZMA_OK) {
    if (s.avail_in == 0) {
      s.next_in = reinterpret_cast<uint8_t*>(in);
      s.avail_in = std::fread(in, 1, sizeof in, f);
    }
    s.next_out = reinterpret_cast<uint8_t*>(out);
    s.avail_out = sizeof out;
    // Input is refilled just above when it runs out, so avail_in can be 0 here only when fread had
    // nothing more to give.
    status = lzma_code(&s, s.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
    total += sizeof out - s.avail_out;
  }
  lzma_end(&s);
  return status == LZMA_STREAM_END;
}

bool zstd(FILE* f) {
  ZSTD_DCtx* d = ZSTD_createDCtx();
  size_t got = 0;
  size_t status = 0;
  while ((got = std::fread(in, 1, sizeof in, f)) > 0) {
    ZSTD_inBuffer i{in, got, 0};
    while (i.pos < i.size) {
      ZSTD_outBuffer o{out, sizeof out, 0};
      // Returns 0 when a frame is fully decoded and flushed, and starts the next frame by itself;
      // a file cut inside a frame therefore leaves a nonzero status.
      status = ZSTD_decompressStream(d, &o, &i);
      if (ZSTD_isError(status)) return false;
      total += o.pos;
    }
  }
  ZSTD_freeDCtx(d);
  return status == 0;
}

bool decompress(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  unsigned char magic[4] = {0, 0, 0, 0};
  const size_t got = std::fread(magic, 1, 4, f);
  std::rewind(f);
  bool ok = false;
  if (got >= 2 && magic[0] == 0x1f && magic[1] == 0x8b) {
    ok = gzip(path);
  } else if (got >= 3 && std::memcmp(magic, "BZh", 3) == 0) {
    ok = bzip2(f);
  } else if (got >= 4 && std::memcmp(magic,
                                     "\xfd"
                                     "7zX",
                                     4) == 0) {
    // The signature is split in two literals because \x takes every hex digit after it, and the 7
    // would join the fd.
    ok = xz(f);
  } else if (got >= 4 && std::memcmp(magic, "\x28\xb5\x2f\xfd", 4) == 0) {
    ok = zstd(f);
  }
  std::fclose(f);
  return ok;
}

}  // namespace

// Stops with 1 at the first file that fails, and also returns 1 when nothing was decompressed, as
// with no arguments.
int main(int argc, char** argv) {
  for (int k = 1; k < argc; ++k) {
    if (!decompress(argv[k])) return 1;
  }
  return total == 0 ? 1 : 0;
}
