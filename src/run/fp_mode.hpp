// The floating-point mode every run computes in.
#pragma once

namespace cafit {

// Subnormal results flushed to zero, subnormal operands taken as zero, every exception
// masked (nothing traps: x/0 is an infinity, an invalid operation a NaN).
void set_fp_mode();

}  // namespace cafit
