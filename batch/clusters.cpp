// Structures cut into clusters at a threshold on a matrix, greedily, the structure with the
// most neighbours first.
#include "clusters.hpp"

#include <cafit/processors.hpp>
#include <cmath>
#include <cstdint>

namespace cafit::batch {

namespace {

// The threshold itself counts: at 0.5, a score or a distance of exactly 0.5 passes. NaN never
// does.
bool within(double value, double threshold, bool score) {
  return !std::isnan(value) && (score ? value >= threshold : value <= threshold);
}

}  // namespace

Clusters cut_into_clusters(const CellStore& cells, std::size_t kind, float threshold,
                           double score_threshold, const std::vector<bool>& left_out,
                           unsigned threads) {
  const std::size_t n = cells.rows();
  const bool score = cells.kinds()[kind].score;
  const bool wide = cells.kinds()[kind].wide();
  // A float widened to double compares as it does as a float.
  const double t = wide ? score_threshold : double{threshold};
  auto cell = [&](std::size_t i, std::size_t j) {
    return wide ? cells.score_at(kind, i, j) : double{cells.at(kind, i, j)};
  };
  // Trying both cells makes the relation symmetric, which the later decrements of count rely on:
  // at a score threshold of 0.5, cells of 0.45 and 0.62 make neighbours from either side.
  auto neighbours = [&](std::size_t i, std::size_t j) {
    return i != j && !cells.empty(i, j) &&
           (within(cell(i, j), t, score) || within(cell(j, i), t, score));
  };
  // Each structure's neighbours, then fewer as structures go into clusters.
  std::vector<std::size_t> count(n, 0);
  // Each call writes only count[i], so the threads share no element they write. Column j is not
  // checked against left_out here: the cells of such a structure must already be marked empty.
  run_on_threads(n, threads, [&](std::size_t i) {
    if (left_out[i]) return;
    std::size_t c = 0;
    for (std::size_t j = 0; j < n; ++j) c += neighbours(i, j) ? 1 : 0;
    count[i] = c;
  });
  Clusters out;
  out.cluster.assign(n, 0);
  out.representative.assign(n, 0);
  std::size_t left = 0;
  for (std::size_t k = 0; k < n; ++k) left += left_out[k] ? 0 : 1;
  std::vector<std::size_t> members;
  for (std::size_t number = 1; left > 0; ++number) {
    // n stands for none found yet; left > 0 means a free structure exists, so best ends below n.
    std::size_t best = n;
    for (std::size_t k = 0; k < n; ++k) {
      if (left_out[k] || out.cluster[k] != 0) continue;
      if (best == n || count[k] > count[best]) best = k;
    }
    // The representative is put in by hand, as neighbours(best, best) is false. Each round thus
    // takes at least one structure and the loop ends.
    members.assign(1, best);
    for (std::size_t j = 0; j < n; ++j) {
      if (!left_out[j] && out.cluster[j] == 0 && neighbours(best, j)) members.push_back(j);
    }
    // Numbered before the counts are lowered, so that the test for cluster 0 below passes over the
    // members themselves.
    for (const std::size_t m : members) {
      out.cluster[m] = number;
      out.representative[m] = best;
    }
    left -= members.size();
    // Structures still free lose the neighbours that have just gone.
    for (const std::size_t m : members) {
      for (std::size_t j = 0; j < n; ++j) {
        // A free structure next to three of the members loses three, one for each.
        if (!left_out[j] && out.cluster[j] == 0 && neighbours(m, j)) --count[j];
      }
    }
  }
  return out;
}

std::string clusters_table(const Clusters& clusters, const std::vector<std::string>& names) {
  std::string out = "structure\tcluster\trepresentative\n";
  for (std::size_t k = 0; k < names.size(); ++k) {
    out += names[k];
    out += '\t';
    // Tested by cluster, since a representative of 0 is also a real position.
    if (clusters.cluster[k] != 0) {
      out += std::to_string(clusters.cluster[k]);
      out += '\t';
      out += names[clusters.representative[k]];
    } else {
      out += '\t';
    }
    out += '\n';
  }
  return out;
}

}  // namespace cafit::batch
