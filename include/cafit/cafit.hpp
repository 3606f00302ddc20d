// Everything of the cafit library: read traces and structures, compare them, and write what
// cafit writes.
#ifndef CAFIT_CAFIT_HPP_
#define CAFIT_CAFIT_HPP_

#include <cafit/chain_mapping.hpp>
#include <cafit/compare.hpp>
#include <cafit/complex.hpp>
#include <cafit/error.hpp>
#include <cafit/files.hpp>
#include <cafit/fit.hpp>
#include <cafit/json.hpp>
#include <cafit/many.hpp>
#include <cafit/matrix.hpp>
#include <cafit/models.hpp>
#include <cafit/numbering.hpp>
#include <cafit/pairing.hpp>
#include <cafit/processors.hpp>
#include <cafit/read.hpp>
#include <cafit/report.hpp>
#include <cafit/scores.hpp>
#include <cafit/structure.hpp>
#include <cafit/superpose.hpp>
#include <cafit/table.hpp>
#include <cafit/trace.hpp>
#include <cafit/version.hpp>
#include <cafit/write_structure.hpp>

#endif  // CAFIT_CAFIT_HPP_
