// The floating-point mode every comparison computes in.
#ifndef CAFIT_TEXT_FP_MODE_HPP_
#define CAFIT_TEXT_FP_MODE_HPP_

namespace cafit {

// Subnormal results flushed to zero, subnormal operands taken as zero, every exception
// masked (nothing traps: x/0 is an infinity, an invalid operation a NaN). The program sets
// it for good before anything else runs.
void set_fp_mode();

// The same mode for one library call: the caller's control register is saved on entry and
// restored on every way out, so results equal the program's and the caller is untouched.
class FpModeGuard {
 public:
  FpModeGuard();
  ~FpModeGuard();
  FpModeGuard(const FpModeGuard&) = delete;
  FpModeGuard& operator=(const FpModeGuard&) = delete;

 private:
  unsigned long saved_ = 0;
};

}  // namespace cafit

#endif  // CAFIT_TEXT_FP_MODE_HPP_
