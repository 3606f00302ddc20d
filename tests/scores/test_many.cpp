// Many models against one reference on threads: the bits of the calls one by one, the
// failures in their places, the hook between rows, and no thread on one processor.
#include <gtest/gtest.h>

#include <cafit/cafit.hpp>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/run_binary.hpp"
#include "support/threads.hpp"

namespace {

const std::string examples = CAFIT_EXAMPLES;

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void expect_same_comparison(const cafit::Comparison& got, const cafit::Comparison& want) {
  EXPECT_EQ(got.common(), want.common());
  EXPECT_EQ(got.length1, want.length1);
  EXPECT_TRUE(same_bits(got.rmsd_double, want.rmsd_double));
  EXPECT_TRUE(same_bits(got.distance_rmsd_double, want.distance_rmsd_double));
  EXPECT_EQ(std::memcmp(&got.fit.rotation, &want.fit.rotation, sizeof got.fit.rotation), 0);
  EXPECT_EQ(got.displacements.size(), want.displacements.size());
}

// The example structures, a renumbered one (nothing in common), an empty one, a missing and a
// broken file, as traces and as paths.
struct Models {
  cafit_test::ScratchDir dir;
  cafit::Trace m1 = cafit::read_trace(examples + "/2k39_model1.pdb");
  cafit::Trace m2 = cafit::read_trace(examples + "/2k39_model2.pdb");
  cafit::Trace ubi = cafit::read_trace(examples + "/1ubi.pdb");
  cafit::Trace renumbered = ubi;
  cafit::Trace empty;
  std::vector<cafit::ModelInput> inputs;

  Models() {
    for (cafit::Residue& r : renumbered.residues) r.number += 1000;
    cafit_test::write_file(dir.file("bad.pdb"),
                           "ATOM      1  CA  ALA A   1       1.2.3   0.000   0.000\n");
    inputs = {{&m2, ""},    {nullptr, examples + "/1ubi.pdb"},       {&renumbered, ""},
              {&empty, ""}, {nullptr, dir.file("missing.pdb")},      {nullptr, dir.file("bad.pdb")},
              {&ubi, ""},   {nullptr, examples + "/2k39_model2.pdb"}};
  }
};

TEST(CompareMany, TheCallsOneByOneOnAnyThreads) {
  const Models m;
  const cafit::Reference reference(m.m1);
  cafit::ManyOptions options;
  cafit::set_pairing("sequence", options.compare);
  options.scores = cafit::ScoreOptions{};
  for (const unsigned threads : {1u, 3u, 0u}) {
    std::vector<cafit::ModelOutcome> outcomes;
    ASSERT_TRUE(cafit::compare_many(m.inputs, reference, outcomes, options, threads));
    ASSERT_EQ(outcomes.size(), m.inputs.size());
    for (std::size_t k = 0; k < outcomes.size(); ++k) {
      const cafit::ModelOutcome& o = outcomes[k];
      const cafit::ModelInput& in = m.inputs[k];
      if (in.trace == nullptr && in.path.find("/2k39") == std::string::npos &&
          in.path.find("/1ubi") == std::string::npos) {
        // The missing and the broken file: the library's error, with the file's brief.
        ASSERT_TRUE(o.error) << k;
        EXPECT_NE(o.error->brief().find(in.path), std::string::npos);
        EXPECT_FALSE(o.scores);
        continue;
      }
      ASSERT_FALSE(o.error) << k << ": " << o.error->brief();
      const cafit::Trace trace = in.trace != nullptr ? *in.trace : cafit::read_trace(in.path);
      const cafit::Comparison want = cafit::compare(trace, m.m1, options.compare);
      expect_same_comparison(o.comparison, want);
      // Scored only when something pairs (not the renumbered and the empty traces).
      ASSERT_EQ(o.scores.has_value(), !want.pairs.empty()) << k;
      if (o.scores) {
        const cafit::Scores s = cafit::score(trace, m.m1, want);
        EXPECT_TRUE(same_bits(o.scores->tm_score, s.tm_score));
        EXPECT_TRUE(same_bits(o.scores->lddt, s.lddt));
        EXPECT_EQ(o.scores->gdt_p, s.gdt_p);
      }
    }
  }
  // The prepared reference scores as its trace does.
  const cafit::Comparison c = cafit::compare(m.ubi, reference);
  EXPECT_TRUE(
      same_bits(cafit::score(m.ubi, reference, c).tm_score, cafit::score(m.ubi, m.m1, c).tm_score));
  // Options compare() refuses are refused before any work.
  cafit::ManyOptions refused;
  refused.compare.gap_open = 5;
  std::vector<cafit::ModelOutcome> outcomes;
  EXPECT_THROW(cafit::compare_many(m.inputs, reference, outcomes, refused), std::invalid_argument);
}

// The hook sees the finished rows from the first, never fewer than before, never two at once;
// it stops the work, and what it throws comes out of the call.
TEST(CompareMany, TheHookBetweenRows) {
  const Models m;
  const cafit::Reference reference(m.m1);
  std::vector<cafit::ModelInput> many;
  for (int k = 0; k < 40; ++k) many.push_back(m.inputs[static_cast<std::size_t>(k) % 8]);
  std::vector<cafit::ModelOutcome> outcomes;
  std::size_t last = 0;
  std::size_t calls = 0;
  bool in_order = true;
  ASSERT_TRUE(cafit::compare_many(many, reference, outcomes, {}, 3, [&](std::size_t done) {
    in_order = in_order && done >= last && done <= many.size();
    // Every row before `done` is final: read it here, as a door writing rows in order would.
    for (std::size_t k = last; k < done; ++k) {
      in_order = in_order && (outcomes[k].error || outcomes[k].comparison.length2 == 76);
    }
    last = done;
    ++calls;
    return true;
  }));
  EXPECT_TRUE(in_order);
  EXPECT_EQ(last, many.size());
  EXPECT_EQ(calls, many.size());

  // Stopped after the fifth row: no row is begun after it (one thread), the rest stay empty.
  std::size_t seen = 0;
  EXPECT_FALSE(cafit::compare_many(many, reference, outcomes, {}, 1, [&](std::size_t done) {
    seen = done;
    return done < 5;
  }));
  EXPECT_EQ(seen, 5u);
  EXPECT_EQ(outcomes.size(), many.size());
  for (std::size_t k = 0; k < outcomes.size(); ++k) {
    const bool reached = outcomes[k].error || outcomes[k].comparison.length2 == 76;
    EXPECT_EQ(reached, k < 5) << k;
  }
  EXPECT_THROW(cafit::compare_many(many, reference, outcomes, {}, 2,
                                   [](std::size_t) -> bool { throw std::runtime_error("sink"); }),
               std::runtime_error);
}

// What score() refuses for a model (a coordinate that is not finite) stops the call and comes
// out of it once every thread has ended.
TEST(CompareMany, AFailureOfTheScoresStopsTheCall) {
  const Models m;
  cafit::Trace broken = m.m2;
  broken.residues[3].x = std::numeric_limits<float>::infinity();
  const std::vector<cafit::ModelInput> inputs = {{&m.m2, ""}, {&broken, ""}, {&m.ubi, ""}};
  cafit::ManyOptions options;
  options.scores = cafit::ScoreOptions{};
  std::vector<cafit::ModelOutcome> outcomes;
  EXPECT_THROW(cafit::compare_many(inputs, cafit::Reference(m.m1), outcomes, options, 2),
               std::invalid_argument);
}

// 0 threads is one per processor: on one (as under `taskset -c 0`) the caller compares every
// model and starts no thread; three threads asked start helpers.
TEST(CompareMany, NoThreadOnOneProcessor) {
  const Models m;
  const cafit::Reference reference(m.m1);
  std::vector<cafit::ModelOutcome> outcomes;
  const cafit_test::OneProcessor one;
  ASSERT_EQ(cafit::available_processors(), 1u);
  const unsigned long before = cafit_test::threads_started();
  cafit::compare_many(m.inputs, reference, outcomes);
  EXPECT_EQ(cafit_test::threads_started(), before);
  EXPECT_EQ(outcomes[0].comparison.common(), 76);
  cafit::compare_many(m.inputs, reference, outcomes, {}, 3);
  EXPECT_GT(cafit_test::threads_started(), before);
}

}  // namespace
