// Timing of the superposition and the distance RMSD at typical and capacity sizes.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "geometry/drmsd.hpp"
#include "geometry/drmsd_variants.hpp"
#include "geometry/u3b.hpp"

namespace {

// A fixed-seed cloud of protein-like extent and a noisy, shifted copy of it.
struct Clouds {
  // Coordinates lie flat, three to a point, so x and y have 3n values while w has one weight for
  // each of the n points.
  std::vector<double> x;
  std::vector<double> y;
  std::vector<double> w;
};

Clouds make_clouds(int n) {
  std::mt19937_64 gen(12345);
  std::uniform_real_distribution<double> coord(-40.0, 40.0);
  std::uniform_real_distribution<double> noise(-1.5, 1.5);
  Clouds c;
  c.x.resize(static_cast<size_t>(3 * n));
  c.y.resize(static_cast<size_t>(3 * n));
  c.w.assign(static_cast<size_t>(n), 1.0);
  // Both draws come from one generator, so their order fixes the data: the same n gives the same
  // clouds in every run. Each y exceeds its x by 3.0 plus noise, hence by 1.5 to 4.5.
  for (size_t k = 0; k < c.x.size(); ++k) {
    c.x[k] = coord(gen);
    c.y[k] = c.x[k] + 3.0 + noise(gen);
  }
  return c;
}

void bm_u3b(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Clouds c = make_clouds(n);
  double rms = 0;
  double u[9];
  double t[3];
  int ier = 0;
  for (auto _ : state) {
    cafit::u3b(c.w.data(), c.x.data(), c.y.data(), n, 1, rms, u, t, ier);
    benchmark::DoNotOptimize(rms);
    benchmark::DoNotOptimize(u);
    benchmark::DoNotOptimize(t);
    // Makes the compiler treat the results in u and t as written to memory on each pass, so the
    // work behind them cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(bm_u3b)->Arg(100)->Arg(1000)->Arg(3000);

void bm_drmsd(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Clouds c = make_clouds(n);
  for (auto _ : state) {
    double d = cafit::drmsd(c.x.data(), c.y.data(), n);
    benchmark::DoNotOptimize(d);
  }
  // Items are point pairs, n(n-1)/2: 4950 for n = 100. The cast comes before the product, so a
  // large n does not overflow int.
  state.SetItemsProcessed(state.iterations() * (static_cast<long long>(n) * (n - 1) / 2));
}
BENCHMARK(bm_drmsd)->Arg(100)->Arg(1000)->Arg(3000);

// Each build of the distance RMSD loop this processor can run, by its index in the table.
void bm_drmsd_variant(benchmark::State& state) {
  const cafit::DrmsdBuild& build = cafit::drmsd_build(static_cast<int>(state.range(0)));
  // Checked before the loop is called, since an instruction the processor lacks would end the
  // whole run.
  if (!cafit::runs(cafit::running_cpu(), build.isa)) {
    state.SkipWithError("not usable on this processor");
    return;
  }
  state.SetLabel(build.name());
  const int n = static_cast<int>(state.range(1));
  const Clouds c = make_clouds(n);
  for (auto _ : state) {
    double d = build.loops.run(c.x.data(), c.y.data(), n);
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(state.iterations() * (static_cast<long long>(n) * (n - 1) / 2));
}
// The number of builds is known only from the table, so the arguments are generated when the
// benchmark is registered: k becomes range(0) and n range(1), three sizes for each build.
BENCHMARK(bm_drmsd_variant)->Apply([](benchmark::internal::Benchmark* b) {
  for (int k = 0; k < cafit::drmsd_build_count(); ++k) {
    for (int n : {100, 1000, 3000}) b->Args({k, n});
  }
});

}  // namespace
