// The version of cafit: the library, the programs and the Python package are released as one.
#ifndef CAFIT_VERSION_HPP_
#define CAFIT_VERSION_HPP_

namespace cafit {

// MAJOR.MINOR.PATCH, as CMake's project() and the Python package give it.
constexpr const char version[] = "1.2.0";

}  // namespace cafit

#endif  // CAFIT_VERSION_HPP_
