// Timing of reading a C-alpha trace from a file and of pairing two traces by residue number.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cafit/read.hpp>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "pairing/pairing.hpp"

namespace {

// A structure file of n residues in a temporary directory, removed at the end of the run:
// C-alpha records only, or about eight atom records a residue as in all-atom entries.
class StructureFile {
 public:
  StructureFile(int n, bool all_atom) {
    char dir[] = "/tmp/cafit_bench_XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::abort();
    dir_ = dir;
    path_ = dir_ + "/s.pdb";
    FILE* f = std::fopen(path_.c_str(), "w");
    if (f == nullptr) std::abort();
    std::fputs("HEADER    SYNTHETIC CHAIN FOR TIMING\n", f);
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> coord(-90.0, 90.0);
    const char* names[] = {" N  ", " CA ", " C  ", " O  ", " CB ", " CG ", " CD ", " NE "};
    int serial = 0;
    for (int k = 1; k <= n; ++k) {
      for (int a = 0; a < (all_atom ? 8 : 1); ++a) {
        const char* name = all_atom ? names[a] : " CA ";
        std::fprintf(f, "ATOM  %5d %4s ARG A%4d    %8.3f%8.3f%8.3f  1.00 20.00           C\n",
                     ++serial, name, k, coord(gen), coord(gen), coord(gen));
      }
    }
    std::fputs("TER\nEND\n", f);
    std::fclose(f);
  }
  ~StructureFile() {
    std::remove(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

// Arguments: residues, then 0 for C-alpha-only files and 1 for all-atom ones.
void bm_read_trace(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool all_atom = state.range(1) != 0;
  const StructureFile file(n, all_atom);
  for (auto _ : state) {
    const cafit::Trace trace = cafit::read_trace(file.path());
    benchmark::DoNotOptimize(trace.residues.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(all_atom ? "all-atom" : "C-alpha only");
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(bm_read_trace)->ArgsProduct({{100, 1000, 3000}, {0, 1}});

// Residue numbers 1..n in both structures (every residue pairs), or structure 2 reversed.
struct Numbers {
  cafit::Trace one;
  cafit::Trace two;
};

Numbers numbers(int n, bool reversed) {
  Numbers v;
  for (int k = 1; k <= n; ++k)
    v.one.residues.push_back(cafit::Residue{k, {{'A', 'L', 'A'}}, ' ', 0, 0, 0});
  for (int k = 1; k <= n; ++k) {
    v.two.residues.push_back(
        cafit::Residue{reversed ? n + 1 - k : k, {{'A', 'L', 'A'}}, ' ', 0, 0, 0});
  }
  return v;
}

template <void (*pair)(const cafit::Trace&, const cafit::Trace&, std::vector<cafit::Pair>&)>
void bm_pairing(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Numbers v = numbers(n, state.range(1) != 0);
  std::vector<cafit::Pair> pairs;
  for (auto _ : state) {
    pair(v.one, v.two, pairs);
    benchmark::DoNotOptimize(pairs.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(state.range(1) != 0 ? "structure 2 reversed" : "same order");
  state.SetItemsProcessed(state.iterations() * n);
}
// The indexed pairing the tool uses, and the plain scan it replaced.
BENCHMARK(bm_pairing<cafit::pair_residues>)
    ->Name("bm_pair_residues")
    ->ArgsProduct({{100, 1000, 3000}, {0, 1}});
BENCHMARK(bm_pairing<cafit::pair_residues_by_scan>)
    ->Name("bm_pair_residues_by_scan")
    ->ArgsProduct({{100, 1000, 3000}, {0, 1}});

}  // namespace
