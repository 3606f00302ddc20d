// Timing of reading a C-alpha trace from a file and of pairing two traces by residue number.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "input/ca_trace.hpp"
#include "input/pairing.hpp"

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

struct Trace {
  int32_t count = 0;
  std::vector<int32_t> resnum = std::vector<int32_t>(cafit::max_residues);
  std::vector<cafit::ResName> resname = std::vector<cafit::ResName>(cafit::max_residues);
  std::vector<float> x = std::vector<float>(cafit::max_residues);
  std::vector<float> y = std::vector<float>(cafit::max_residues);
  std::vector<float> z = std::vector<float>(cafit::max_residues);
  cafit::TraceSlot slot() {
    return {&count, resnum.data(), resname.data(), x.data(), y.data(), z.data()};
  }
};

// Arguments: residues, then 0 for C-alpha-only files and 1 for all-atom ones.
void bm_read_ca_trace(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool all_atom = state.range(1) != 0;
  const StructureFile file(n, all_atom);
  Trace trace;
  for (auto _ : state) {
    cafit::read_ca_trace(file.path(), trace.slot());
    benchmark::DoNotOptimize(trace.count);
    benchmark::ClobberMemory();
  }
  state.SetLabel(all_atom ? "all-atom" : "C-alpha only");
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(bm_read_ca_trace)->ArgsProduct({{100, 1000, 3000}, {0, 1}});

// Residue numbers 1..n in both structures (every residue pairs), or structure 2 reversed.
struct Numbers {
  std::vector<int32_t> one;
  std::vector<int32_t> two;
};

Numbers numbers(int n, bool reversed) {
  Numbers v;
  for (int k = 1; k <= n; ++k) v.one.push_back(k);
  for (int k = 1; k <= n; ++k) v.two.push_back(reversed ? n + 1 - k : k);
  return v;
}

template <void (*pair)(const int32_t*, int32_t, const int32_t*, int32_t, cafit::Align&)>
void bm_pairing(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Numbers v = numbers(n, state.range(1) != 0);
  auto align = std::make_unique<cafit::Align>();
  for (auto _ : state) {
    pair(v.one.data(), n, v.two.data(), n, *align);
    benchmark::DoNotOptimize(align->n);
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
