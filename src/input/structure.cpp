// Whole structures: every model, chain, residue and atom of a structure file, as read.
#include <cafit/structure.hpp>
