// The library's Error as Python sees it: a cafit.Error of the file or the content side.
#ifndef CAFIT_PYTHON_ERRORS_HPP_
#define CAFIT_PYTHON_ERRORS_HPP_

#include <cafit/error.hpp>

#include "binding.hpp"

namespace cafit_python {

// The cafit.Error subclass for a library error, built by cafit._errors (which picks the
// OSError or ValueError side and the errno subclass); its str() is the error's brief. Its texts
// name the file by its bytes, which need not be UTF-8: they are decoded as the file name is.
// Needs the GIL.
py::object error_object(const cafit::Error& e);

}  // namespace cafit_python

#endif  // CAFIT_PYTHON_ERRORS_HPP_
