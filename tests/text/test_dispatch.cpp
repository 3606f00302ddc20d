// The choice among the builds of an inner loop, for processors of any description.
#include <gtest/gtest.h>

#include <string>

#include "text/dispatch.hpp"

namespace {

struct Loops {
  int mark;
};

// Each family picks the widest build the processor runs, no wider than the one it wants; a
// family without that build falls back to a narrower one, at the end to its plain build.
TEST(Dispatch, WidestBuildTheProcessorRunsUpToTheOneWanted) {
  const cafit::Build<Loops> all[] = {{cafit::Isa::plain, {0}},
                                     {cafit::Isa::sse2, {1}},
                                     {cafit::Isa::avx2, {2}},
                                     {cafit::Isa::avx512, {3}}};
  const cafit::Build<Loops> plain_avx2[] = {{cafit::Isa::plain, {0}}, {cafit::Isa::avx2, {2}}};
  const cafit::Build<Loops> plain_only[] = {{cafit::Isa::plain, {0}}};
  const cafit::CpuDescription none = cafit::describe_cpu(0, false, false);
  const cafit::CpuDescription avx2 = cafit::describe_cpu(0x000506E3, true, false);
  const cafit::CpuDescription avx512 = cafit::describe_cpu(0x000A0671, true, true);
  const cafit::CpuDescription avx512_alone = cafit::describe_cpu(0, false, true);
  struct Case {
    const char* what;
    const cafit::CpuDescription& cpu;
    cafit::Isa wanted;
    int all, plain_avx2, plain_only;
  };
  const Case cases[] = {
      {"no vector unit, widest wanted", none, cafit::widest_isa(none), 1, 0, 0},
      {"AVX2, widest wanted", avx2, cafit::widest_isa(avx2), 2, 2, 0},
      {"AVX2, AVX-512 wanted", avx2, cafit::Isa::avx512, 2, 2, 0},
      {"AVX-512, widest wanted", avx512, cafit::widest_isa(avx512), 3, 2, 0},
      {"AVX-512, SSE2 wanted", avx512, cafit::Isa::sse2, 1, 0, 0},
      {"AVX-512, the plain loop wanted", avx512, cafit::Isa::plain, 0, 0, 0},
      {"AVX-512 without AVX2", avx512_alone, cafit::Isa::avx512, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cafit::pick_build(all, c.cpu, c.wanted).loops.mark, c.all);
    EXPECT_EQ(cafit::pick_build(plain_avx2, c.cpu, c.wanted).loops.mark, c.plain_avx2);
    EXPECT_EQ(cafit::pick_build(plain_only, c.cpu, c.wanted).loops.mark, c.plain_only);
  }
  EXPECT_EQ(std::string(all[3].name()), "avx512");
}

}  // namespace
