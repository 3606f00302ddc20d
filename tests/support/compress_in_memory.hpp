// Compressing bytes in memory in each format cafit reads, one member each, for the tests, the
// fuzz targets and the benchmarks.
#ifndef CAFIT_TESTS_SUPPORT_COMPRESS_IN_MEMORY_HPP_
#define CAFIT_TESTS_SUPPORT_COMPRESS_IN_MEMORY_HPP_

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>
#include <string>

namespace cafit_test {

// gzip at `level` (gzip's own default is 6).
inline std::string gzip_bytes(const std::string& data, int level = 6) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

// bzip2 with blocks of `level` hundred kilobytes (bzip2's default is 9).
inline std::string bzip2_bytes(const std::string& data, int level = 9) {
  std::string out(data.size() + data.size() / 100 + 700, '\0');
  auto size = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(&out[0], &size, const_cast<char*>(data.data()),
                               static_cast<unsigned>(data.size()), level, 0, 0) != BZ_OK) {
    throw std::runtime_error("BZ2_bzBuffToBuffCompress");
  }
  out.resize(size);
  return out;
}

// xz at `preset` (xz's default is 6) with its default check, CRC-64.
inline std::string xz_bytes(const std::string& data, unsigned preset = 6) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  size_t size = 0;
  if (lzma_easy_buffer_encode(preset, LZMA_CHECK_CRC64, nullptr,
                              reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                              reinterpret_cast<uint8_t*>(&out[0]), &size, out.size()) != LZMA_OK) {
    throw std::runtime_error("lzma_easy_buffer_encode");
  }
  out.resize(size);
  return out;
}

// zstd at `level` (zstd's default is 3) with a checksum, as the zstd program writes it.
inline std::string zstd_bytes(const std::string& data, int level = 3) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const size_t size = ZSTD_compress2(c, &out[0], out.size(), data.data(), data.size());
  ZSTD_freeCCtx(c);
  if (ZSTD_isError(size)) throw std::runtime_error("ZSTD_compress2");
  out.resize(size);
  return out;
}

}  // namespace cafit_test

#endif  // CAFIT_TESTS_SUPPORT_COMPRESS_IN_MEMORY_HPP_
