// The structural alignment in process: the whole call on real pairs, and its inner parts.
#include <benchmark/benchmark.h>

#include <cafit/read.hpp>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "align/aligner.hpp"
#include "align/dynamic_programming.hpp"
#include "align/pair_search.hpp"
#include "align/seed_screen.hpp"
#include "align/structure_alignment.hpp"
#include "text/fp_mode.hpp"

namespace {

const std::string data = CAFIT_SHARED_DATA;

struct RealPair {
  cafit::Trace a;
  cafit::Trace b;
  bool ok = false;
};

RealPair read_pair(const char* first, const char* second) {
  RealPair p;
  try {
    p.a = cafit::read_trace(data + "/pdb20/" + first + ".pdb.gz");
    p.b = cafit::read_trace(data + "/pdb20/" + second + ".pdb.gz");
    p.ok = true;
  } catch (const std::exception&) {
  }
  return p;
}

// The pair of pdb20 of median lengths (216 and 224 residues) and a pair of about 1,000.
const RealPair& median_pair() {
  static const RealPair p = read_pair("2021-09-18_00000037_1", "2021-10-09_00000210_2");
  return p;
}

const RealPair& large_pair() {
  static const RealPair p = read_pair("2021-07-31_00000198_1", "2021-09-18_00000039_1");
  return p;
}

// The median pair as the aligner holds its chains, or null (the benchmark skipped) where the
// data are not there.
struct Chains {
  cafit::Chain a;
  cafit::Chain b;
};

std::unique_ptr<Chains> median_chains(benchmark::State& state) {
  const RealPair& p = median_pair();
  if (!p.ok) {
    state.SkipWithError("the pdb20 chains are not at CAFIT_SHARED_DATA");
    return nullptr;
  }
  cafit::set_fp_mode();
  return std::make_unique<Chains>(Chains{cafit::Chain(p.a), cafit::Chain(p.b)});
}

void align_whole(benchmark::State& state, const RealPair& p) {
  if (!p.ok) {
    state.SkipWithError("the pdb20 chains are not at CAFIT_SHARED_DATA");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(cafit::align_structures(p.a, p.b).by_second.tm_score);
  }
}

void BM_AlignMedianPair(benchmark::State& state) {
  align_whole(state, median_pair());
}
BENCHMARK(BM_AlignMedianPair)->Unit(benchmark::kMillisecond);

void BM_AlignLargePair(benchmark::State& state) {
  align_whole(state, large_pair());
}
BENCHMARK(BM_AlignLargePair)->Unit(benchmark::kMillisecond)->Iterations(3);

// One dynamic-programming pass on the median pair's distance matrix, by build.
void BM_AlignDynamicProgramming(benchmark::State& state) {
  const auto c = median_chains(state);
  if (!c) return;
  const auto build = static_cast<cafit::DpBuild>(state.range(0));
  if (!cafit::DynamicProgramming::runs(build)) {
    state.SkipWithError("this processor does not run the build");
    return;
  }
  cafit::DynamicProgramming dp;
  dp.prepare(c->b.fx.data(), c->b.fy.data(), c->b.fz.data(), c->b.classes.data(), c->b.size,
             c->a.classes.data(), c->a.size);
  cafit::DpTask task;
  task.scale = 1.0f / 16.0f;
  task.gap = -0.6f;
  task.ax = c->a.fx.data();
  task.ay = c->a.fy.data();
  task.az = c->a.fz.data();
  std::vector<int> ia;
  std::vector<int> ib;
  for (auto _ : state) benchmark::DoNotOptimize(dp.align_by(build, task, &ia, &ib));
  static const char* const names[] = {"plain", "avx2", "avx512"};
  state.SetLabel(names[state.range(0)]);
  state.SetItemsProcessed(state.iterations() * c->a.size * c->b.size);
}
BENCHMARK(BM_AlignDynamicProgramming)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The superposition search on the median pair's gapless pairing of 200 residues: the fast
// scoring of an alignment (seeds every 40 pairs), the full search, the quick score.
void BM_AlignPairSearch(benchmark::State& state) {
  const auto c = median_chains(state);
  if (!c) return;
  std::vector<int> ia;
  std::vector<int> ib;
  for (int k = 0; k < 200; ++k) {
    ia.push_back(k);
    ib.push_back(k + 10);
  }
  cafit::PairSearch search;
  search.load(c->a.view(), c->b.view(), ia.data(), ib.data(), 200);
  cafit::SearchSettings s;
  s.d0 = 5.0;
  s.core_cut = 5.0;
  s.score_cut = state.range(0) == 0 ? 7.0 : std::numeric_limits<double>::infinity();
  s.start_step = state.range(0) == 0 ? 40 : 1;
  for (auto _ : state) {
    if (state.range(0) == 2) {
      search.load(c->a.view(), c->b.view(), ia.data(), ib.data(), 200);
      benchmark::DoNotOptimize(search.quick(5.0, 25.0).sum);
    } else {
      benchmark::DoNotOptimize(search.search(s).sum);
    }
  }
  state.SetLabel(state.range(0) == 0 ? "fast" : (state.range(0) == 1 ? "full" : "quick"));
}
BENCHMARK(BM_AlignPairSearch)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The seed screen on the median pair: the grid of chain b; the rating of the fit of a fragment
// pair (20 residues, pairs every 24 residues in each chain taken in turn), every fourth
// residue of chain a rated, as the aligner rates them.
void BM_AlignSeedScreen(benchmark::State& state) {
  const auto c = median_chains(state);
  if (!c) return;
  cafit::SeedScreen screen;
  screen.prepare(c->b.x.data(), c->b.y.data(), c->b.z.data(), c->b.size, 5.5);
  std::vector<cafit::Fit> fits;
  for (int i = 0; i + 20 <= c->a.size; i += 24) {
    for (int j = 0; j + 20 <= c->b.size; j += 24) {
      fits.push_back(cafit::fit_runs(c->a.view(), c->b.view(), i, j, 20));
    }
  }
  std::size_t k = 0;
  for (auto _ : state) {
    if (state.range(0) == 0) {
      screen.prepare(c->b.x.data(), c->b.y.data(), c->b.z.data(), c->b.size, 5.5);
    } else {
      benchmark::DoNotOptimize(
          screen.rate(fits[k], c->a.x.data(), c->a.y.data(), c->a.z.data(), c->a.size, 4));
      k = k + 1 == fits.size() ? 0 : k + 1;
    }
  }
  state.SetLabel(state.range(0) == 0 ? "prepare" : "rate");
}
BENCHMARK(BM_AlignSeedScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
