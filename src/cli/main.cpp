// The cafit executable: C-alpha superposition of two protein structures.
#include "cli/entry.hpp"

int main(int argc, char** argv) {
  return cafit::run_entry(argc, argv);
}
