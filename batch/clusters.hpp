// Structures cut into clusters at a threshold on a matrix, greedily, the structure with the
// most neighbours first.
#ifndef CAFIT_BATCH_CLUSTERS_HPP_
#define CAFIT_BATCH_CLUSTERS_HPP_

#include <cstddef>
#include <string>
#include <vector>

#include "cell_store.hpp"

namespace cafit::batch {

// Two structures are neighbours when one of their two cells of the kind holds a number within
// the threshold: at or below it for a distance, at or above it for a score. A distance is the
// same both ways; for a TM-score normalised by the row's structure, the cells (i, j) and
// (j, i) are the pair's two normalisations, and the larger (as a rule the one by the shorter
// structure) decides.
// A kind of floats is compared with `threshold`, one of TM-scores (doubles) with
// `score_threshold`, the same decimal read to the nearest double. Among the structures
// not yet in a cluster, the one with the most neighbours among them (the first of the list
// on a tie) is the representative of the next cluster, which takes it and those neighbours;
// until every structure is in one. Every member of a cluster is thus within the threshold of
// its representative (not always of each other), and the result is the same on every run.
// cluster[k] is the number of structure k's cluster (1 for the first formed), 0 for one left
// out; representative[k] the position of its cluster's representative.
struct Clusters {
  std::vector<std::size_t> cluster;
  std::vector<std::size_t> representative;
};

Clusters cut_into_clusters(const CellStore& cells, std::size_t kind, float threshold,
                           double score_threshold, const std::vector<bool>& left_out,
                           unsigned threads);

// The table PREFIX.clusters.tsv: a header line, then "structure, cluster, representative"
// for every structure in order (the last two empty for one left out).
std::string clusters_table(const Clusters& clusters, const std::vector<std::string>& names);

}  // namespace cafit::batch

#endif  // CAFIT_BATCH_CLUSTERS_HPP_
