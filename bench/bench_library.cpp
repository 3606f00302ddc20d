// One comparison in process: the program's own steps against the library calls they are made of.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cafit/cafit.hpp>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/run_flow.hpp"
#include "floor_read_file.hpp"
#include "text/files.hpp"

namespace {

const std::string examples = CAFIT_EXAMPLES;
const std::string small1 = examples + "/1ubi.pdb";
const std::string small2 = examples + "/2k39_model1.pdb";

// What the program does for "cafit 1ubi.pdb 2k39_model1.pdb": read, pair, fit, report,
// with standard output going to /dev/null.
void bm_program_steps(benchmark::State& state) {
  const int null_fd = ::open("/dev/null", O_WRONLY);
  const char* args[] = {small1.c_str(), small2.c_str()};
  for (auto _ : state) {
    cafit::OutputFile out = cafit::OutputFile::standard_output(null_fd, 8192);
    cafit::run_driver(cafit::Arguments{2, args}, out);
    out.flush();
  }
  ::close(null_fd);
}
BENCHMARK(bm_program_steps);

// The same through the public library: read_trace twice and compare.
void bm_read_trace_and_compare(benchmark::State& state) {
  for (auto _ : state) {
    const cafit::Trace a = cafit::read_trace(small1);
    const cafit::Trace b = cafit::read_trace(small2);
    const cafit::Comparison c = cafit::compare(a, b);
    benchmark::DoNotOptimize(c.rmsd_printed);
  }
}
BENCHMARK(bm_read_trace_and_compare);

// compare alone, on traces read once.
void bm_compare(benchmark::State& state) {
  const cafit::Trace a = cafit::read_trace(small1);
  const cafit::Trace b = cafit::read_trace(small2);
  for (auto _ : state) {
    const cafit::Comparison c = cafit::compare(a, b);
    benchmark::DoNotOptimize(c.rmsd_printed);
  }
}
BENCHMARK(bm_compare);

// compare by residue number and by sequence alignment on traces read once: the medium pair
// (3O21 / 3P3W chain A, 374 / 373 residues, from Debian's python3-prody-tests) and the small
// pair.
void bm_compare_pairing(benchmark::State& state, const std::string& path1, const std::string& path2,
                        cafit::Pairing pairing) {
  cafit::Trace a, b;
  try {
    a = cafit::read_trace(path1);
    b = cafit::read_trace(path2);
  } catch (const cafit::Error& e) {
    state.SkipWithError(e.what());
    return;
  }
  cafit::CompareOptions options;
  options.pairing = pairing;
  for (auto _ : state) {
    const cafit::Comparison c = cafit::compare(a, b, options);
    benchmark::DoNotOptimize(c.rmsd_printed);
  }
}
const std::string prody = "/usr/lib/python3/dist-packages/prody/tests/datafiles/";
BENCHMARK_CAPTURE(bm_compare_pairing, medium_number, prody + "pdb3o21.pdb", prody + "pdb3p3w.pdb",
                  cafit::Pairing::number);
BENCHMARK_CAPTURE(bm_compare_pairing, medium_sequence, prody + "pdb3o21.pdb", prody + "pdb3p3w.pdb",
                  cafit::Pairing::sequence);
BENCHMARK_CAPTURE(bm_compare_pairing, small_number, small1, small2, cafit::Pairing::number);
BENCHMARK_CAPTURE(bm_compare_pairing, small_sequence, small1, small2, cafit::Pairing::sequence);

// Sequence pairing of two traces of the most residues a file may hold (random sequences, one
// the other with every tenth residue changed), against number pairing of the same.
void bm_compare_largest(benchmark::State& state, cafit::Pairing pairing) {
  const char* names[] = {"ALA", "GLY", "LEU", "LYS", "ASP", "TRP", "SER", "VAL", "PRO", "HIS"};
  cafit::Trace a, b;
  unsigned seed = 20;
  for (int k = 0; k < cafit::max_residues; ++k) {
    seed = seed * 1103515245u + 12345u;
    const char* n1 = names[(seed >> 16) % 10];
    const char* n2 = k % 10 == 0 ? names[(seed >> 20) % 10] : n1;
    const float x = 3.8f * static_cast<float>(k);
    const float y = static_cast<float>(k % 2);
    a.residues.push_back(cafit::Residue{k + 1, {{n1[0], n1[1], n1[2]}}, ' ', x, y, 0.0f});
    b.residues.push_back(cafit::Residue{k + 1, {{n2[0], n2[1], n2[2]}}, ' ', y, x, 1.0f});
  }
  cafit::CompareOptions options;
  options.pairing = pairing;
  for (auto _ : state) {
    const cafit::Comparison c = cafit::compare(a, b, options);
    benchmark::DoNotOptimize(c.rmsd_printed);
  }
}
BENCHMARK_CAPTURE(bm_compare_largest, number, cafit::Pairing::number)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_compare_largest, sequence, cafit::Pairing::sequence)
    ->Unit(benchmark::kMillisecond);

// read_trace of one file, and the floor under it: opening, reading and closing the same file
// with nothing done to its bytes.
void bm_read_trace(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    const cafit::Trace t = cafit::read_trace(path);
    benchmark::DoNotOptimize(t.residues.data());
  }
}
BENCHMARK_CAPTURE(bm_read_trace, 1ubi_all_atoms, small1);
BENCHMARK_CAPTURE(bm_read_trace, 2k39_c_alpha, small2);

void bm_read_bytes_floor(benchmark::State& state, const std::string& path) {
  unsigned mix = 1;
  for (auto _ : state) benchmark::DoNotOptimize(floor_bench::read_file(path.c_str(), mix));
}
BENCHMARK_CAPTURE(bm_read_bytes_floor, 1ubi_all_atoms, small1);
BENCHMARK_CAPTURE(bm_read_bytes_floor, 2k39_c_alpha, small2);

// One model of a batch: read_trace of the model and compare with a reference read once, the
// work cafit-batch does per model. The files come from CAFIT_BENCH_MODEL and
// CAFIT_BENCH_REFERENCE (bench/batch.sh sets them); without them it is skipped.
void bm_batch_model(benchmark::State& state) {
  const char* model = std::getenv("CAFIT_BENCH_MODEL");
  const char* reference = std::getenv("CAFIT_BENCH_REFERENCE");
  if (model == nullptr || reference == nullptr) {
    state.SkipWithError("CAFIT_BENCH_MODEL and CAFIT_BENCH_REFERENCE are not set");
    return;
  }
  // As cafit-batch without -o: the reference prepared once, no displacements listed.
  const cafit::Reference b(cafit::read_trace(reference));
  cafit::CompareOptions options;
  options.displacements = false;
  for (auto _ : state) {
    const cafit::Trace a = cafit::read_trace(model);
    const cafit::Comparison c = cafit::compare(a, b, options);
    benchmark::DoNotOptimize(c.rmsd_printed);
  }
}
BENCHMARK(bm_batch_model);

// The rows of `cafit-batch --scores` for the 116 NMR models of 2K39 against model 1, their
// traces read once: compare and score each, as the batch does a row.
void bm_batch_scores_2k39(benchmark::State& state) {
  const std::vector<cafit::Model> nmr = cafit::read_models(prody + "pdb2k39_ca.pdb");
  const cafit::Reference reference(nmr.front().trace);
  cafit::CompareOptions options;
  options.displacements = false;
  for (auto _ : state) {
    for (const cafit::Model& m : nmr) {
      const cafit::Comparison c = cafit::compare(m.trace, reference, options);
      const cafit::Scores s = cafit::score(m.trace, reference.trace(), c);
      benchmark::DoNotOptimize(s.tm_score);
    }
  }
  state.counters["models"] = static_cast<double>(nmr.size());
}
BENCHMARK(bm_batch_scores_2k39)->Unit(benchmark::kMillisecond);

// The all-against-all matrix of 1,000 models of 2K39 (the 116 NMR models of Debian's
// python3-prody-tests, cycled), on every processor available: the matrix alone, after reading.
void bm_compare_all_1000(benchmark::State& state) {
  const std::vector<cafit::Model> nmr = cafit::read_models(prody + "pdb2k39_ca.pdb");
  std::vector<cafit::Trace> traces;
  for (std::size_t k = 0; k < 1000; ++k) traces.push_back(nmr[k % nmr.size()].trace);
  for (auto _ : state) {
    const cafit::PairwiseMatrix m = cafit::compare_all(traces);
    benchmark::DoNotOptimize(m.rmsd.data());
  }
}
BENCHMARK(bm_compare_all_1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same matrix as cafit-batch --matrix keeps it: compare_all_into, each cell and its
// mirror stored as the two single-precision values (8 bytes a cell), on the threads given
// (0: every processor available).
void bm_compare_all_into_1000(benchmark::State& state) {
  const std::vector<cafit::Model> nmr = cafit::read_models(prody + "pdb2k39_ca.pdb");
  std::vector<cafit::Trace> traces;
  for (std::size_t k = 0; k < 1000; ++k) traces.push_back(nmr[k % nmr.size()].trace);
  const std::size_t n = traces.size();
  const auto threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    std::unique_ptr<float[]> rmsd(new float[n * n]);
    std::unique_ptr<float[]> distance_rmsd(new float[n * n]);
    cafit::compare_all_into(
        traces,
        [&](const cafit::MatrixCells& run) {
          for (std::size_t k = 0; k < run.count; ++k) {
            const std::size_t j = run.first + k;
            rmsd[run.row * n + j] = rmsd[j * n + run.row] = run.rmsd[k];
            distance_rmsd[run.row * n + j] = distance_rmsd[j * n + run.row] = run.distance_rmsd[k];
          }
        },
        {}, threads);
    benchmark::DoNotOptimize(rmsd.get());
    benchmark::DoNotOptimize(distance_rmsd.get());
  }
}
BENCHMARK(bm_compare_all_into_1000)
    ->Arg(0)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
