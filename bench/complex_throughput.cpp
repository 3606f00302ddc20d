// Many complexes compared at once: COUNT comparisons of a model file with a reference, on
// THREADS threads, each reading its model (the reference is read once, as a batch reads it),
// and the wall time they take.
//   complex_throughput MODEL REFERENCE COUNT THREADS [ALLOWED_MISMATCHES [dockq]]
// (with "dockq": the mapping, the interfaces and the assembly only, without the chains' scores,
// the QS-score and the lDDT over all atoms)
#include <atomic>
#include <cafit/complex.hpp>
#include <cafit/structure.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 5 || argc > 7) {
    std::fprintf(stderr,
                 "usage: complex_throughput MODEL REFERENCE COUNT THREADS [MISMATCHES [dockq]]\n");
    return 2;
  }
  const std::string model = argv[1];
  const int count = std::atoi(argv[3]);
  const int threads = std::atoi(argv[4]);
  cafit::ComplexOptions options;
  if (argc >= 6) options.allowed_mismatches = std::atoi(argv[5]);
  if (argc == 7 && std::string(argv[6]) == "dockq") {
    options.chain_scores = false;
    options.qs_score = false;
    options.complex_lddt = false;
  }
  try {
    const auto start = std::chrono::steady_clock::now();
    const cafit::Structure reference = cafit::read_structure(argv[2]);
    std::atomic<int> next{0};
    std::atomic<long> checksum{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&]() {
        while (next.fetch_add(1) < count) {
          const cafit::Structure m = cafit::read_structure(model);
          const cafit::ComplexComparison c =
              cafit::compare_complexes(m.models.front(), reference.models.front(), options);
          checksum += static_cast<long>(c.interfaces.size());
        }
      });
    }
    for (std::thread& t : pool) t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "%d comparisons on %d threads: %.2f s, %.1f ms a comparison a thread (%ld interfaces)\n",
        count, threads, seconds, 1000.0 * seconds * threads / count, static_cast<long>(checksum));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  return 0;
}
