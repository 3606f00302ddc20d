// The structural alignment in process: the whole call on real pairs, and its inner parts.
#include <benchmark/benchmark.h>

#include <cafit/read.hpp>
#include <limits>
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

// The median pair of pdb20 by length (216 and 224 residues) and a pair of about 1,000.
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

const RealPair& median_pair() {
  static const RealPair p = read_pair("2021-09-18_00000037_1", "2021-10-09_00000210_2");
  return p;
}

const RealPair& large_pair() {
  static const RealPair p = read_pair("2021-07-31_00000198_1", "2021-09-18_00000039_1");
  return p;
}

void align_whole(benchmark::State& state, const RealPair& p) {
  if (!p.ok) {
    state.SkipWithError("the pdb20 chains are not at CAFIT_SHARED_DATA");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(cafit::align_structures(p.a, p.b).by_second.tm_score);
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
  const RealPair& p = median_pair();
  if (!p.ok) {
    state.SkipWithError("the pdb20 chains are not at CAFIT_SHARED_DATA");
    return;
  }
  cafit::set_fp_mode();
  const cafit::Chain a(p.a);
  const cafit::Chain b(p.b);
  cafit::DynamicProgramming dp;
  dp.prepare(b.fx.data(), b.fy.data(), b.fz.data(), b.classes.data(), b.size, a.classes.data(),
             a.size);
  cafit::DpTask task;
  task.scale = 1.0f / 16.0f;
  task.gap = -0.6f;
  task.ax = a.fx.data();
  task.ay = a.fy.data();
  task.az = a.fz.data();
  std::vector<int> ia;
  std::vector<int> ib;
  const auto build = static_cast<cafit::DpBuild>(state.range(0));
  if (!cafit::DynamicProgramming::runs(build)) {
    state.SkipWithError("this processor does not run the build");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(dp.align_by(build, task, &ia, &ib));
  static const char* const names[] = {"plain", "avx2", "avx512"};
  state.SetLabel(names[state.range(0)]);
  state.SetItemsProcessed(state.iterations() * a.size * b.size);
}
BENCHMARK(BM_AlignDynamicProgramming)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The superposition search on the median pair's gapless pairing of 200 residues: the fast
// scoring of an alignment (seeds every 40 pairs), the full search, the quick score.
void BM_AlignPairSearch(benchmark::State& state) {
  const RealPair& p = median_pair();
  if (!p.ok) {
    state.SkipWithError("the pdb20 chains are not at CAFIT_SHARED_DATA");
    return;
  }
  cafit::set_fp_mode();
  const cafit::Chain a(p.a);
  const cafit::Chain b(p.b);
  std::vector<int> ia;
  std::vector<int> ib;
  for (int k = 0; k < 200; ++k) {
    ia.push_back(k);
    ib.push_back(k + 10);
  }
  cafit::PairSearch search;
  search.load(a.view(), b.view(), ia.data(), ib.data(), 200);
  cafit::SearchSettings s;
  s.d0 = 5.0;
  s.core_cut = 5.0;
  s.score_cut = state.range(0) == 0 ? 7.0 : std::numeric_limits<double>::infinity();
  s.start_step = state.range(0) == 0 ? 40 : 1;
  for (auto _ : state) {
    if (state.range(0) == 2) {
      search.load(a.view(), b.view(), ia.data(), ib.data(), 200);
      benchmark::DoNotOptimize(search.quick(5.0, 25.0).sum);
    } else {
      benchmark::DoNotOptimize(search.search(s).sum);
    }
  }
  state.SetLabel(state.range(0) == 0 ? "fast" : (state.range(0) == 1 ? "full" : "quick"));
}
BENCHMARK(BM_AlignPairSearch)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The seed screen on the median pair: the grid of chain b once, a rating of one superposition.
void BM_AlignSeedScreen(benchmark::State& state) {
  const RealPair& p = median_pair();
  if (!p.ok) {
    state.SkipWithError("the pdb20 chains are not at CAFIT_SHARED_DATA");
    return;
  }
  cafit::set_fp_mode();
  const cafit::Chain a(p.a);
  const cafit::Chain b(p.b);
  cafit::SeedScreen screen;
  screen.prepare(b.x.data(), b.y.data(), b.z.data(), b.size, 5.5);
  const cafit::Fit identity;
  for (auto _ : state) {
    if (state.range(0) == 0) {
      screen.prepare(b.x.data(), b.y.data(), b.z.data(), b.size, 5.5);
    } else {
      benchmark::DoNotOptimize(
          screen.rate(identity, a.x.data(), a.y.data(), a.z.data(), a.size, 2));
    }
  }
  state.SetLabel(state.range(0) == 0 ? "prepare" : "rate");
}
BENCHMARK(BM_AlignSeedScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
