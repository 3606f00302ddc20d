// Writes a homomer made from one real chain and a model of it, for the benchmarks and checks:
//   make_homomer UNIT CHAIN PER_RING RINGS SEED ANGLE SHIFT REFERENCE_OUT MODEL_OUT [SHUFFLE]
// (rings of PER_RING copies stacked RINGS high; every model chain turned by up to ANGLE radians
// and shifted by up to SHIFT A; with SHUFFLE, the model's chains renamed and reordered by it).
#include <cafit/structure.hpp>
#include <cafit/write_structure.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "complex/made_complexes.hpp"

int main(int argc, char** argv) {
  if (argc != 10 && argc != 11) {
    std::fprintf(stderr,
                 "usage: make_homomer UNIT CHAIN PER_RING RINGS SEED ANGLE SHIFT REFERENCE MODEL "
                 "[SHUFFLE]\n");
    return 2;
  }
  try {
    const cafit::Structure unit =
        cafit::read_structure(argv[1], {std::string(argv[2]), std::nullopt});
    const cafit::StructureModel native =
        cafit_test::stacked_rings(unit.models.front().chains.front(), std::atoi(argv[3]),
                                  std::atoi(argv[4]), std::strtoull(argv[5], nullptr, 10));
    cafit::StructureModel model = cafit_test::perturbed(
        native, std::strtoull(argv[5], nullptr, 10) + 1, std::atof(argv[6]), std::atof(argv[7]));
    if (argc == 11) {
      std::vector<std::size_t> origin;
      model = cafit_test::shuffled(model, std::strtoull(argv[10], nullptr, 10), true, true, origin);
    }
    cafit::Structure out;
    out.models.push_back(native);
    cafit::write_structure(out, argv[8]);
    out.models.front() = model;
    cafit::write_structure(out, argv[9]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  return 0;
}
