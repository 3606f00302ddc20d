// Writing structures as PDB or mmCIF files: whole, or moved onto another by a fit.
#include <cafit/write_structure.hpp>
