// A byte source over bytes in memory that hands them out in reads of a chosen size.
#ifndef CAFIT_TESTS_SUPPORT_CHUNKED_SOURCE_HPP_
#define CAFIT_TESTS_SUPPORT_CHUNKED_SOURCE_HPP_

#include <algorithm>
#include <cstring>
#include <string>

#include "text/byte_source.hpp"

namespace cafit_test {

// Every read returns at most `chunk` bytes, so line ends fall across refills where a test
// wants them.
class ChunkedSource : public cafit::ByteSource {
 public:
  ChunkedSource(std::string bytes, size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  size_t read(char* out, size_t capacity, long) override {
    const size_t n = std::min({chunk_, capacity, bytes_.size() - at_});
    std::memcpy(out, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  const std::string& name() const override { return name_; }

 private:
  std::string bytes_;
  size_t chunk_;
  size_t at_ = 0;
  std::string name_ = "chunked";
};

}  // namespace cafit_test

#endif  // CAFIT_TESTS_SUPPORT_CHUNKED_SOURCE_HPP_
