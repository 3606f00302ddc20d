// The library's Error as Python sees it: a cafit.Error of the file or the content side.
#include "errors.hpp"

#include <exception>

#include "names.hpp"

namespace cafit_python {

py::object error_object(const cafit::Error& e) {
  const bool file = e.kind() == cafit::Error::Kind::file;
  return py::module_::import("cafit._errors")
      .attr("_from_library")(file, decode_text(e.place()), decode_text(e.message()),
                             py::bytes(e.path()), e.error_number(), decode_text(e.brief()));
}

void add_errors(py::module_&) {
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const cafit::Error& e) {
      const py::object exc = error_object(e);
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
    }
  });
}

}  // namespace cafit_python
