// The search for the alignment of two chains with the largest TM-score.
//
// First after Zhang and Skolnick's TM-align (Nucleic Acids Res 33:2302, 2005): initial
// alignments from five sources, each refined by rounds of superposition and dynamic
// programming on the TM-score matrix until the score stops changing, the best kept:
//   1. gapless threading of one chain along the other;
//   2. secondary structure alone (classes from the C-alpha geometry);
//   3. local superpositions of fragment pairs, each alignment read from the matrix of its fit;
//   4. secondary structure added to the matrix of the best alignment so far;
//   5. threading of the longest run of consecutive residues of one chain along the other.
// An alignment is scored by the search for its best superposition (PairSearch), seeds every
// 40 pairs, and pairs farther apart than d8 count nothing.
//
// Then wider: fragment pairs on a grid four times finer in each chain, rated by the seed
// screen, the best of them aligned too, and the best few of all fragment alignments refined to
// convergence, each round scored by a lighter search. Last, the best alignment of all refined
// once more from the superposition of a fuller search.
#include "align/aligner.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "align/dynamic_programming.hpp"
#include "align/secondary_structure.hpp"
#include "align/seed_screen.hpp"

namespace cafit {

namespace {

constexpr int fast_step = 40;       // seed spacing of the search that scores an alignment
constexpr double converged = 1e-6;  // refinement stops when the score changes by less
constexpr int refine_rounds = 30;
constexpr int short_rounds = 2;  // for the seeds from fragments
constexpr float gap_open = -0.6f;

// x^0.3 for x >= 1 by Newton's method on y^10 = x^3, started above the root (so every step goes
// down) and stopped where rounding stops it going down: basic arithmetic only, the same bits on
// every machine.
double power_three_tenths(double x) {
  const double c = x * x * x;
  double y = x > 1.0 ? x : 1.0;
  for (int step = 0; step < 200; ++step) {
    const double y2 = y * y;
    const double y4 = y2 * y2;
    const double y9 = (y4 * y4) * y;
    const double next = y - (y9 * y - c) / (10.0 * y9);
    if (!(next < y)) break;
    y = next;
  }
  return y;
}

// The wider search's settings, chosen on pdb20 and afsp pairs against TMalign: a finer grid,
// more aligned or more refined seeds find little more there.
constexpr int fine_division = 4;  // the finer grid's steps: the fragment steps divided by this
constexpr int fine_starts = 96;   // ... with at most this many starts in a chain
constexpr int screened = 30;      // fragment pairs of the finer grid aligned
constexpr int screen_stride = 4;  // the screen rates every fourth residue of chain a
constexpr int wide_seeds = 10;    // fragment alignments refined
constexpr int light_lengths = 4;  // the lighter scoring's seed lengths: n, n/2, n/4, n/8
constexpr double light_seed_cut = 0.5;
// A refinement of the wider search below this share of the best stops.
constexpr double prune = 0.9;
// Fragment starts in a chain at most (TMalign's steps give 25 in a chain of 1,130 residues):
// longer chains take longer steps.
constexpr int coarse_starts = 26;

std::uint64_t alignment_key(const std::vector<int>& pa, const std::vector<int>& pb) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ pa.size();
  for (std::size_t k = 0; k < pa.size(); ++k) {
    h ^= (static_cast<std::uint64_t>(static_cast<std::uint32_t>(pa[k])) << 32) |
         static_cast<std::uint32_t>(pb[k]);
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
  }
  return h;
}

// The best few distinct alignments of one source, by a score; ties keep the earlier.
class TopSeeds {
 public:
  explicit TopSeeds(std::size_t size) : size_(size) {}
  struct Seed {
    double score;
    std::vector<int> a, b;
  };
  void offer(double score, const std::vector<int>& pa, const std::vector<int>& pb) {
    if (size_ == 0 || (seeds_.size() == size_ && !(score > seeds_.back().score))) return;
    for (const Seed& s : seeds_) {
      if (s.a == pa && s.b == pb) return;
    }
    std::size_t at = seeds_.size();
    while (at > 0 && score > seeds_[at - 1].score) --at;
    seeds_.insert(seeds_.begin() + static_cast<std::ptrdiff_t>(at), Seed{score, pa, pb});
    if (seeds_.size() > size_) seeds_.pop_back();
  }
  const std::vector<Seed>& seeds() const { return seeds_; }

 private:
  std::size_t size_;
  std::vector<Seed> seeds_;
};

// TMalign's fragment steps: 45, 35, 25 or 15 residues for a chain longer than 250, 200, 150
// residues or not, at most a third of the chain; for fragments of `len` residues in a chain
// longer than about 1,000 residues, longer, so that the starts stay at most coarse_starts.
int fragment_step(int length, int len) {
  int step = length > 250 ? 45 : (length > 200 ? 35 : (length > 150 ? 25 : 15));
  if (step > length / 3) step = length / 3;
  const int span = length - len;
  if (span > 0 && (span + coarse_starts - 2) / (coarse_starts - 1) > step) {
    step = (span + coarse_starts - 2) / (coarse_starts - 1);
  }
  return step < 1 ? 1 : step;
}

// The finer grid's step for fragments of `len` residues.
int fine_step(int length, int len, int coarse) {
  int step = coarse / fine_division;
  const int span = length - len;
  if (span > 0 && (span + fine_starts - 2) / (fine_starts - 1) > step) {
    step = (span + fine_starts - 2) / (fine_starts - 1);
  }
  return step < 1 ? 1 : step;
}

// The longest run of residues with consecutive numbers and neighbouring C-alpha atoms closer
// than the cut, the cut raised by 0.01 A from 4.25 A until the run is at least min(4, n / 3)
// long (or no longer cut would join more): its first residue and length. The cut goes
// straight to the first step past the next distance that would join a link.
void longest_run(const Chain& c, int* first, int* length) {
  const int want = std::min(4, c.size / 3);
  // Squared distances of the links between neighbours with consecutive numbers; infinity
  // where the numbers do not run on.
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> link(c.size > 1 ? static_cast<std::size_t>(c.size - 1) : 0, inf);
  for (std::size_t i = 1; i < static_cast<std::size_t>(c.size); ++i) {
    if (c.number[i] != c.number[i - 1] + 1) continue;
    const double dx = c.x[i] - c.x[i - 1];
    const double dy = c.y[i] - c.y[i - 1];
    const double dz = c.z[i] - c.z[i - 1];
    link[i - 1] = (dx * dx + dy * dy) + dz * dz;
  }
  for (int m = 0;; ++m) {
    const double cut = 4.25 + 0.01 * m;
    const double cut2 = cut * cut;
    int best_first = 0;
    int best_length = c.size > 0 ? 1 : 0;
    int run_first = 0;
    double next = inf;  // the least squared link distance not joined yet
    for (int k = 1; k <= c.size; ++k) {
      const bool joined = k < c.size && link[static_cast<std::size_t>(k - 1)] < cut2;
      if (k < c.size && !joined && link[static_cast<std::size_t>(k - 1)] < next) {
        next = link[static_cast<std::size_t>(k - 1)];
      }
      if (!joined) {
        if (k - run_first > best_length) {
          best_length = k - run_first;
          best_first = run_first;
        }
        run_first = k;
      }
    }
    if (best_length >= want || next == inf) {
      *first = best_first;
      *length = best_length;
      return;
    }
    // Cuts up to the next distance join nothing more: on to the first past it.
    const double d = std::sqrt(next);
    int jump = static_cast<int>((d - 4.25) / 0.01);
    while (jump > m && (4.25 + 0.01 * jump) * (4.25 + 0.01 * jump) > next) --jump;
    if (jump > m) m = jump;
  }
}

class Aligner {
 public:
  Aligner(const Chain& a, const Chain& b);
  void run();
  const std::vector<int>& faithful_a() const { return faithful_a_; }
  const std::vector<int>& faithful_b() const { return faithful_b_; }
  const std::vector<int>& best_a() const { return best_a_; }
  const std::vector<int>& best_b() const { return best_b_; }

 private:
  // The search's TM-score of the alignment (pa, pb) and its best superposition, by the full
  // scoring (seeds of six lengths) or the lighter one of the wider search.
  double score(const std::vector<int>& pa, const std::vector<int>& pb, Fit* fit);
  // The quick score of the alignment: the best of three fits, summed over all pairs.
  double quick(const std::vector<int>& pa, const std::vector<int>& pb, Fit* fit);
  // The alignment from the matrix of chain a moved by the fit.
  void align_moved(const Fit& fit, PairScore kind, float scale, float weight, float gap,
                   std::vector<int>* pa, std::vector<int>* pb);
  void consider(double tm, const std::vector<int>& pa, const std::vector<int>& pb);
  // Rounds of dynamic programming from a superposition and scoring of the alignment, for
  // each gap penalty in turn, the next one starting from the last superposition found.
  void refine(const Fit& start, const float* gaps, int gap_count, int rounds);
  // An alignment of seed (pa, pb), scored and refined when it scores above share * best;
  // whether it was refined.
  bool seed(const std::vector<int>& pa, const std::vector<int>& pb, double share, const float* gaps,
            int gap_count, int rounds);

  void gapless_threading();
  void secondary_alone();
  // Visits the fit of each fragment pair: of the first grid, or of the finer one (less the
  // first grid's).
  template <typename Visit>
  void each_fragment_pair(bool fine, const Visit& visit);
  void fragment_superpositions();
  void secondary_and_best();
  void fragment_threading();
  void wider_fragments();

  const Chain& a_;
  const Chain& b_;
  SearchScale scale_;
  double ddcc_ = 0.4;
  bool light_ = false;  // scoring by the lighter search
  double prune_ = 0.0;
  PairSearch search_;
  DynamicProgramming dp_;
  SeedScreen screen_;
  std::vector<float> mx_, my_, mz_;
  double best_tm_ = -1.0;
  std::vector<int> best_a_, best_b_;
  std::vector<int> faithful_a_, faithful_b_;
  bool secondary_refined_ = false;
  // Every fragment alignment of the first pass with its quick score, for the wider search.
  TopSeeds fragment_seeds_;
  // An alignment's score and superposition, by the full and by the lighter scoring.
  std::unordered_map<std::uint64_t, std::pair<double, Fit>> scored_[2];
  std::unordered_set<std::uint64_t> followed_;
  std::vector<int> pa_, pb_, qa_, qb_, ra_, rb_;
};

Aligner::Aligner(const Chain& a, const Chain& b)
    : a_(a),
      b_(b),
      scale_(a.size < b.size ? a.size : b.size),
      fragment_seeds_(static_cast<std::size_t>(wide_seeds)) {
  ddcc_ = scale_.ls <= 40 ? 0.1 : 0.4;
  dp_.prepare(b.fx.data(), b.fy.data(), b.fz.data(), b.classes.data(), b.size, a.classes.data(),
              a.size);
  const auto n = static_cast<std::size_t>(a.size);
  mx_.resize(n);
  my_.resize(n);
  mz_.resize(n);
}

double Aligner::score(const std::vector<int>& pa, const std::vector<int>& pb, Fit* fit) {
  const std::uint64_t key = alignment_key(pa, pb);
  auto& memo = scored_[light_ ? 1 : 0];
  const auto known = memo.find(key);
  if (known != memo.end()) {
    *fit = known->second.second;
    return known->second.first;
  }
  search_.load(a_.view(), b_.view(), pa.data(), pb.data(), static_cast<int>(pa.size()));
  SearchSettings s;
  s.d0 = scale_.d0;
  s.score_cut = scale_.d8;
  s.core_cut = scale_.d0s;
  s.start_step = fast_step;
  if (light_) {
    s.lengths = light_lengths;
    s.seed_cut = light_seed_cut;
  }
  const SearchBest best = search_.search(s);
  *fit = best.fit;
  const double tm = best.sum / scale_.ls;
  memo.emplace(key, std::make_pair(tm, best.fit));
  return tm;
}

double Aligner::quick(const std::vector<int>& pa, const std::vector<int>& pb, Fit* fit) {
  search_.load(a_.view(), b_.view(), pa.data(), pb.data(), static_cast<int>(pa.size()));
  const SearchBest best = search_.quick(scale_.d0, scale_.d0s * scale_.d0s);
  *fit = best.fit;
  return best.sum / scale_.ls;
}

void Aligner::align_moved(const Fit& fit, PairScore kind, float scale, float weight, float gap,
                          std::vector<int>* pa, std::vector<int>* pb) {
  const auto& u = fit.rotation;
  const auto& t = fit.translation;
  for (std::size_t i = 0; i < mx_.size(); ++i) {
    const double px = a_.x[i];
    const double py = a_.y[i];
    const double pz = a_.z[i];
    mx_[i] = static_cast<float>(((t[0] + u[0][0] * px) + u[0][1] * py) + u[0][2] * pz);
    my_[i] = static_cast<float>(((t[1] + u[1][0] * px) + u[1][1] * py) + u[1][2] * pz);
    mz_[i] = static_cast<float>(((t[2] + u[2][0] * px) + u[2][1] * py) + u[2][2] * pz);
  }
  DpTask task;
  task.score = kind;
  task.scale = scale;
  task.weight = weight;
  task.gap = gap;
  task.ax = mx_.data();
  task.ay = my_.data();
  task.az = mz_.data();
  dp_.align(task, pa, pb);
}

void Aligner::consider(double tm, const std::vector<int>& pa, const std::vector<int>& pb) {
  if (!(tm > best_tm_)) return;
  best_tm_ = tm;
  best_a_ = pa;
  best_b_ = pb;
}

void Aligner::refine(const Fit& start, const float* gaps, int gap_count, int rounds) {
  const float scale = static_cast<float>(1.0 / (scale_.d0 * scale_.d0));
  Fit fit = start;
  for (int g = 0; g < gap_count; ++g) {
    double last = 0.0;
    for (int round = 0; round < rounds; ++round) {
      align_moved(fit, PairScore::distance, scale, 0.0f, gaps[g], &ra_, &rb_);
      // The same alignment scores the same and leads to the same one: nothing changes more.
      if (round > 0 && ra_ == qa_ && rb_ == qb_) break;
      // In the wider search (one gap penalty, the lighter scoring), an alignment met before
      // leads where it led then.
      if (light_ && !followed_.insert(alignment_key(ra_, rb_)).second) break;
      Fit next;
      const double tm = score(ra_, rb_, &next);
      consider(tm, ra_, rb_);
      fit = next;
      if (round > 0 && std::fabs(tm - last) < converged) break;
      if (round > 0 && tm < prune_ * best_tm_) break;
      last = tm;
      qa_.swap(ra_);
      qb_.swap(rb_);
    }
  }
}

bool Aligner::seed(const std::vector<int>& pa, const std::vector<int>& pb, double share,
                   const float* gaps, int gap_count, int rounds) {
  if (pa.empty()) return false;
  Fit fit;
  const double tm = score(pa, pb, &fit);
  consider(tm, pa, pb);
  if (!(tm > share * best_tm_)) return false;
  refine(fit, gaps, gap_count, rounds);
  return true;
}

void Aligner::gapless_threading() {
  const int la = a_.size;
  const int lb = b_.size;
  int overlap = scale_.ls / 2 > 5 ? scale_.ls / 2 : 5;
  if (overlap > scale_.ls) overlap = scale_.ls;
  double best = -1.0;
  int best_shift = 0;
  // Residue i of a with residue i + shift of b.
  for (int shift = overlap - la; shift <= lb - overlap; ++shift) {
    pa_.clear();
    pb_.clear();
    for (int i = shift < 0 ? -shift : 0; i < la && i + shift < lb; ++i) {
      pa_.push_back(i);
      pb_.push_back(i + shift);
    }
    Fit fit;
    const double s = quick(pa_, pb_, &fit);
    if (s > best) {
      best = s;
      best_shift = shift;
    }
  }
  pa_.clear();
  pb_.clear();
  for (int i = best_shift < 0 ? -best_shift : 0; i < la && i + best_shift < lb; ++i) {
    pa_.push_back(i);
    pb_.push_back(i + best_shift);
  }
  const float gaps[2] = {gap_open, 0.0f};
  seed(pa_, pb_, 0.0, gaps, 2, refine_rounds);
}

void Aligner::secondary_alone() {
  const Fit identity;
  align_moved(identity, PairScore::secondary, 0.0f, 0.0f, -1.0f, &pa_, &pb_);
  const float gaps[2] = {gap_open, 0.0f};
  secondary_refined_ = seed(pa_, pb_, 0.2, gaps, 2, refine_rounds);
}

template <typename Visit>
void Aligner::each_fragment_pair(bool fine, const Visit& visit) {
  const int la = a_.size;
  const int lb = b_.size;
  const int lengths[2] = {std::min(20, scale_.ls / 3), std::min(100, scale_.ls / 2)};
  for (int f = 0; f < 2; ++f) {
    const int len = lengths[f];
    if (len < 3 || (f == 1 && len == lengths[0])) continue;
    const int step_a = fragment_step(la, len);
    const int step_b = fragment_step(lb, len);
    const int next_a = fine ? fine_step(la, len, step_a) : step_a;
    const int next_b = fine ? fine_step(lb, len, step_b) : step_b;
    for (int i = 0; i + len <= la; i += next_a) {
      for (int j = 0; j + len <= lb; j += next_b) {
        if (fine && i % step_a == 0 && j % step_b == 0) continue;  // on the first grid
        visit(fit_runs(a_.view(), b_.view(), i, j, len));
      }
    }
  }
}

void Aligner::fragment_superpositions() {
  const double d01 = scale_.d0 + 1.5;
  const float scale = static_cast<float>(1.0 / (d01 * d01));
  // The gap penalty is the last one set: 0 after the secondary-structure seed's refinement,
  // -1 where that seed was not refined.
  const float gap = secondary_refined_ ? 0.0f : -1.0f;
  double best = -1.0;
  each_fragment_pair(false, [&](const Fit& local) {
    align_moved(local, PairScore::distance, scale, 0.0f, gap, &ra_, &rb_);
    Fit fit;
    const double s = quick(ra_, rb_, &fit);
    fragment_seeds_.offer(s, ra_, rb_);
    if (s > best) {
      best = s;
      pa_ = ra_;
      pb_ = rb_;
    }
  });
  if (best < 0.0) return;
  const float gaps[2] = {gap_open, 0.0f};
  seed(pa_, pb_, ddcc_, gaps, 2, short_rounds);
}

void Aligner::secondary_and_best() {
  if (best_a_.empty()) return;
  search_.load(a_.view(), b_.view(), best_a_.data(), best_b_.data(),
               static_cast<int>(best_a_.size()));
  const Fit fit = search_.fit_all();
  const double d01 = scale_.d0 + 1.5;
  align_moved(fit, PairScore::distance_and_secondary, static_cast<float>(1.0 / (d01 * d01)), 0.5f,
              -1.0f, &pa_, &pb_);
  const float gaps[2] = {gap_open, 0.0f};
  seed(pa_, pb_, ddcc_, gaps, 2, refine_rounds);
}

void Aligner::fragment_threading() {
  int first_a = 0;
  int len_a = 0;
  int first_b = 0;
  int len_b = 0;
  longest_run(a_, &first_a, &len_a);
  longest_run(b_, &first_b, &len_b);
  // The chain whose longest run is shorter (on a tie, the shorter chain; on a tie again, a) has
  // its run threaded along the other.
  const bool from_a = len_a < len_b || (len_a == len_b && a_.size <= b_.size);
  const Chain& c = from_a ? a_ : b_;
  const int other = from_a ? b_.size : a_.size;
  int first = from_a ? first_a : first_b;
  int length = from_a ? len_a : len_b;
  if (length == c.size) {
    // A run of the whole chain: its middle part, from 10% to 89% of its length.
    first = c.size / 10;
    length = (c.size * 89) / 100 - first;
  }
  if (length < 3) return;
  int overlap = static_cast<int>(length / 2.5);
  if (overlap < 3) overlap = 3;
  if (overlap > length) overlap = length;
  if (overlap > other) return;
  std::vector<int>& run_side = from_a ? pa_ : pb_;
  std::vector<int>& other_side = from_a ? pb_ : pa_;
  // Residue first + k of the run with residue shift + k of the other chain.
  const auto thread = [&](int shift) {
    run_side.clear();
    other_side.clear();
    for (int k = 0; k < length; ++k) {
      if (shift + k < 0 || shift + k >= other) continue;
      run_side.push_back(first + k);
      other_side.push_back(shift + k);
    }
  };
  double best = -1.0;
  int best_shift = 0;
  for (int shift = overlap - length; shift <= other - overlap; ++shift) {
    thread(shift);
    Fit fit;
    const double s = quick(pa_, pb_, &fit);
    if (s > best) {
      best = s;
      best_shift = shift;
    }
  }
  thread(best_shift);
  const float gaps[1] = {0.0f};
  seed(pa_, pb_, ddcc_, gaps, 1, short_rounds);
}

void Aligner::wider_fragments() {
  const double d01 = scale_.d0 + 1.5;
  const float scale = static_cast<float>(1.0 / (d01 * d01));
  screen_.prepare(b_.x.data(), b_.y.data(), b_.z.data(), b_.size, d01);
  // The fragment pairs of the finer grid (those of the first grid aligned already), rated.
  std::vector<double> rating;
  std::vector<Fit> fits;
  each_fragment_pair(true, [&](const Fit& local) {
    rating.push_back(
        screen_.rate(local, a_.x.data(), a_.y.data(), a_.z.data(), a_.size, screen_stride));
    fits.push_back(local);
  });
  // The best rated (the earlier first on a tie) are aligned.
  std::vector<int> order(rating.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
  const auto count = std::min<std::size_t>(order.size(), static_cast<std::size_t>(screened));
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count), order.end(),
                    [&rating](int p, int q) {
                      const double rp = rating[static_cast<std::size_t>(p)];
                      const double rq = rating[static_cast<std::size_t>(q)];
                      return rp > rq || (rp == rq && p < q);
                    });
  for (std::size_t k = 0; k < count; ++k) {
    align_moved(fits[static_cast<std::size_t>(order[k])], PairScore::distance, scale, 0.0f, 0.0f,
                &ra_, &rb_);
    Fit fit;
    fragment_seeds_.offer(quick(ra_, rb_, &fit), ra_, rb_);
  }
  // The best fragment alignments of both grids, refined to convergence with the gap free.
  const float gaps[1] = {0.0f};
  for (const TopSeeds::Seed& s : fragment_seeds_.seeds()) {
    seed(s.a, s.b, ddcc_, gaps, 1, refine_rounds);
  }
}

void Aligner::run() {
  gapless_threading();
  secondary_alone();
  fragment_superpositions();
  secondary_and_best();
  fragment_threading();
  faithful_a_ = best_a_;
  faithful_b_ = best_b_;
  light_ = true;
  prune_ = prune;
  wider_fragments();
  // The best alignment refined again, from its best superposition by a search that starts at
  // every fourth pair (a superposition the scoring's seeds every 40 pairs may have missed).
  light_ = false;
  prune_ = 0.0;
  const std::vector<int> ba = best_a_;
  const std::vector<int> bb = best_b_;
  search_.load(a_.view(), b_.view(), ba.data(), bb.data(), static_cast<int>(ba.size()));
  SearchSettings s;
  s.d0 = scale_.d0;
  s.score_cut = scale_.d8;
  s.core_cut = scale_.d0s;
  s.start_step = 4;
  const Fit fit = search_.search(s).fit;
  const float gaps[2] = {gap_open, 0.0f};
  refine(fit, gaps, 2, refine_rounds);
}

}  // namespace

Chain::Chain(const Trace& trace) : size(static_cast<int>(trace.size())) {
  const auto n = trace.size();
  x.resize(n);
  y.resize(n);
  z.resize(n);
  fx.resize(n);
  fy.resize(n);
  fz.resize(n);
  number.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Residue& r = trace[k];
    fx[k] = r.x;
    fy[k] = r.y;
    fz[k] = r.z;
    x[k] = r.x;
    y[k] = r.y;
    z[k] = r.z;
    number[k] = r.number;
  }
  const std::vector<Secondary> s = assign_secondary(x.data(), y.data(), z.data(), size);
  classes.resize(n);
  for (std::size_t k = 0; k < n; ++k) classes[k] = static_cast<std::uint8_t>(s[k]);
}

SearchScale::SearchScale(int shorter) : ls(shorter) {
  const double l = static_cast<double>(shorter);
  d0 = (shorter > 19 ? 1.24 * std::cbrt(l - 15.0) - 1.8 : 0.168) + 0.8;
  d0s = d0 < 4.5 ? 4.5 : (d0 > 8.0 ? 8.0 : d0);
  d8 = 1.5 * power_three_tenths(l < 1.0 ? 1.0 : l) + 3.5;
}

void find_alignments(const Chain& a, const Chain& b, std::vector<std::vector<int>>* ia,
                     std::vector<std::vector<int>>* ib) {
  Aligner aligner(a, b);
  aligner.run();
  ia->clear();
  ib->clear();
  ia->push_back(aligner.faithful_a());
  ib->push_back(aligner.faithful_b());
  if (aligner.best_a() != aligner.faithful_a() || aligner.best_b() != aligner.faithful_b()) {
    ia->push_back(aligner.best_a());
    ib->push_back(aligner.best_b());
  }
}

}  // namespace cafit
