#include "mosaic/tile_placement.h"

#include <nanoflann.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <utility>

#include "imaging/error.h"
#include "imaging/parallel.h"

namespace tesserine {
namespace {

// The index searches the leading principal axes of the library's signatures, where nearly all of
// their spread lies, and the few candidates it returns are ranked again on whole signatures.
constexpr int kIndexAxes = 8;
constexpr int kLeafSize = 8;
// The index may skip a branch that could only hold points less than sqrt(1 + slack) times nearer
// than those found: several times faster, and the whole-signature ranking of the candidates
// makes up most of the difference (see bench/bench_placement.cpp).
constexpr float kSearchSlack = 2.0f;
// Candidates kept per cell: more than the 24 neighbours that the default repeat distance can
// block. When all of them are used close by, the cell searches the whole library once more.
constexpr int kCandidates = 32;

using Matrix = std::array<std::array<double, kSignatureValues>, kSignatureValues>;

// Eigenvectors of a symmetric matrix by cyclic Jacobi rotations, as columns of the result, sorted
// by decreasing eigenvalue.
std::vector<std::array<float, kSignatureValues>> PrincipalAxes(Matrix a) {
  constexpr int n = kSignatureValues;
  Matrix v{};
  for (int i = 0; i < n; ++i) v[i][i] = 1.0;
  for (int sweep = 0; sweep < 50; ++sweep) {
    double off = 0;
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) off += a[p][q] * a[p][q];
    }
    if (off < 1e-18) break;
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) {
        if (std::abs(a[p][q]) < 1e-300) continue;
        const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        const double t =
            (theta >= 0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < n; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < n; ++k) {
          const double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
    }
  }
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int i, int j) { return a[i][i] > a[j][j]; });
  std::vector<std::array<float, kSignatureValues>> axes(n);
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < n; ++i) axes[k][i] = static_cast<float>(v[i][order[k]]);
  }
  return axes;
}

struct Projection {
  std::array<float, kSignatureValues> mean{};
  std::vector<std::array<float, kSignatureValues>> axes;  // the kIndexAxes leading ones

  void Apply(const TileSignature& s, float* out) const {
    for (int k = 0; k < kIndexAxes; ++k) {
      float sum = 0;
      for (int i = 0; i < kSignatureValues; ++i) sum += (s.lab[i] - mean[i]) * axes[k][i];
      out[k] = sum;
    }
  }
};

Projection ProjectionOf(const std::vector<TileSignature>& tiles) {
  Projection projection;
  std::array<double, kSignatureValues> mean{};
  for (const TileSignature& t : tiles) {
    for (int i = 0; i < kSignatureValues; ++i) mean[i] += t.lab[i];
  }
  for (int i = 0; i < kSignatureValues; ++i) {
    mean[i] /= static_cast<double>(tiles.size());
    projection.mean[i] = static_cast<float>(mean[i]);
  }
  Matrix covariance{};
  for (const TileSignature& t : tiles) {
    std::array<double, kSignatureValues> d;
    for (int i = 0; i < kSignatureValues; ++i) d[i] = t.lab[i] - mean[i];
    for (int i = 0; i < kSignatureValues; ++i) {
      for (int j = i; j < kSignatureValues; ++j) covariance[i][j] += d[i] * d[j];
    }
  }
  for (int i = 0; i < kSignatureValues; ++i) {
    for (int j = 0; j < i; ++j) covariance[i][j] = covariance[j][i];
  }
  projection.axes = PrincipalAxes(covariance);
  projection.axes.resize(kIndexAxes);
  return projection;
}

struct ProjectedTiles {
  std::vector<float> points;  // kIndexAxes values per tile
  std::size_t kdtree_get_point_count() const { return points.size() / kIndexAxes; }
  float kdtree_get_pt(std::size_t i, std::size_t axis) const {
    return points[i * kIndexAxes + axis];
  }
  template <class Box>
  bool kdtree_get_bbox(Box&) const {
    return false;
  }
};

using TileIndex =
    nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, ProjectedTiles>,
                                        ProjectedTiles, kIndexAxes, std::uint32_t>;

// The k nearest points offered, by (distance, index), so that ties are settled the same way
// whatever order the search offers them in.
class NearestSet {
 public:
  NearestSet(std::size_t capacity, std::uint32_t* indices, float* distances)
      : capacity_(capacity), indices_(indices), distances_(distances) {}

  std::size_t size() const { return count_; }
  bool full() const { return count_ == capacity_; }
  // Points at exactly the worst distance are still offered, for the index to decide the tie.
  float worstDist() const {
    return full() ? std::nextafter(distances_[capacity_ - 1], std::numeric_limits<float>::max())
                  : std::numeric_limits<float>::max();
  }
  bool addPoint(float distance, std::uint32_t index) {
    auto before = [](float d1, std::uint32_t i1, float d2, std::uint32_t i2) {
      return d1 < d2 || (d1 == d2 && i1 < i2);
    };
    if (full() && !before(distance, index, distances_[count_ - 1], indices_[count_ - 1])) {
      return true;
    }
    for (std::size_t i = 0; i < count_; ++i) {
      if (indices_[i] == index) return true;
    }
    std::size_t i = count_ < capacity_ ? count_++ : count_ - 1;
    for (; i > 0 && before(distance, index, distances_[i - 1], indices_[i - 1]); --i) {
      distances_[i] = distances_[i - 1];
      indices_[i] = indices_[i - 1];
    }
    distances_[i] = distance;
    indices_[i] = index;
    return true;
  }

 private:
  std::size_t capacity_;
  std::size_t count_ = 0;
  std::uint32_t* indices_;
  float* distances_;
};

// Candidates ranked on whole signatures, ties by index, so the order never depends on the search.
void RankCandidates(const TileSignature& cell, const std::vector<TileSignature>& tiles,
                    std::vector<std::pair<float, int>>& ranked) {
  for (auto& [distance, tile] : ranked) {
    distance = SignatureDistance(cell, tiles[static_cast<std::size_t>(tile)]);
  }
  std::sort(ranked.begin(), ranked.end());
}

class Matcher {
 public:
  explicit Matcher(const std::vector<TileSignature>& tiles) : tiles_(tiles) {
    // A small library is searched whole; the index pays from a few hundred tiles on.
    if (tiles.size() <= static_cast<std::size_t>(2 * kCandidates)) return;
    projection_ = ProjectionOf(tiles);
    projected_.points.resize(tiles.size() * kIndexAxes);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      projection_.Apply(tiles[i], projected_.points.data() + i * kIndexAxes);
    }
    index_ = std::make_unique<TileIndex>(kIndexAxes, projected_,
                                         nanoflann::KDTreeSingleIndexAdaptorParams(kLeafSize));
  }

  // The `count` best candidates for `cell`, nearest first.
  void Nearest(const TileSignature& cell, int count,
               std::vector<std::pair<float, int>>& out) const {
    const auto n = static_cast<int>(tiles_.size());
    count = std::min(count, n);
    out.clear();
    if (!index_) {
      for (int i = 0; i < n; ++i) out.push_back({0.0f, i});
      RankCandidates(cell, tiles_, out);
      out.resize(static_cast<std::size_t>(count));
      return;
    }
    float query[kIndexAxes];
    projection_.Apply(cell, query);
    std::uint32_t indices[kCandidates];
    float distances[kCandidates];
    const auto wanted = static_cast<std::size_t>(std::min(count, kCandidates));
    NearestSet nearest(wanted, indices, distances);
    nanoflann::SearchParams params;
    params.eps = kSearchSlack;
    index_->findNeighbors(nearest, query, params);
    for (std::size_t i = 0; i < nearest.size(); ++i)
      out.push_back({0.0f, static_cast<int>(indices[i])});
    RankCandidates(cell, tiles_, out);
  }

  // The nearest tile for which `usable` holds, by a pass over the whole library on the index's
  // axes, ranked again on whole signatures among the best few; -1 when no tile is usable.
  template <class Usable>
  int NearestUsable(const TileSignature& cell, const Usable& usable,
                    std::vector<std::pair<float, int>>& out) const {
    const auto n = static_cast<int>(tiles_.size());
    out.clear();
    if (!index_) {
      for (int i = 0; i < n; ++i) {
        if (usable(i)) out.push_back({0.0f, i});
      }
    } else {
      float query[kIndexAxes];
      projection_.Apply(cell, query);
      std::uint32_t indices[kCandidates];
      float distances[kCandidates];
      NearestSet nearest(kCandidates, indices, distances);
      for (int i = 0; i < n; ++i) {
        if (!usable(i)) continue;
        const float d = ProjectedDistance(query, i);
        if (d <= nearest.worstDist()) nearest.addPoint(d, static_cast<std::uint32_t>(i));
      }
      for (std::size_t i = 0; i < nearest.size(); ++i)
        out.push_back({0.0f, static_cast<int>(indices[i])});
    }
    if (out.empty()) return -1;
    RankCandidates(cell, tiles_, out);
    return out.front().second;
  }

 private:
  // Computed as the index computes it, term by term, so a seed's distance is the index's own.
  float ProjectedDistance(const float* query, int tile) const {
    const float* p = projected_.points.data() + static_cast<std::size_t>(tile) * kIndexAxes;
    float result = 0;
    for (int i = 0; i < kIndexAxes; ++i) {
      const float diff = query[i] - p[i];
      result += diff * diff;
    }
    return result;
  }

  const std::vector<TileSignature>& tiles_;
  Projection projection_;
  ProjectedTiles projected_;
  std::unique_ptr<TileIndex> index_;
};

// A fixed shuffle of 0 .. count - 1 (Fisher-Yates driven by SplitMix64), the same on every
// machine and run.
std::vector<int> ShuffledCells(int count) {
  std::vector<int> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  std::uint64_t state = 0x7e55e71e5eedULL;
  auto next = [&state] {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  };
  for (int i = count - 1; i > 0; --i) {
    // The top 32 bits scaled to the range: unbiased enough for an order, and exact everywhere.
    const auto j = static_cast<int>(((next() >> 32) * static_cast<std::uint64_t>(i + 1)) >> 32);
    std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
  }
  return order;
}

// The colour shift brings every tile's mean to its cell's colour, so what a tile adds is its
// layout of light and colour about its mean: that counts whole, and the difference of the means
// only in part (a large shift still clips and tints). Each sample s becomes s - (1 - w) m, m the
// mean of the 16 samples, so that squared distances weigh the pattern by 1 and the mean by w^2.
// 0.5 is the balance measured on photos whose library holds none of their own crops: lower
// weights match outlines better still but pick flatter tiles, whose detail then falls below 70 %
// of that of random tiles on a low-contrast photo.
constexpr float kMeanWeight = 0.5f;
std::vector<TileSignature> ForMatching(const std::vector<TileSignature>& signatures) {
  std::vector<TileSignature> out = signatures;
  constexpr int kSamples = kSignatureSide * kSignatureSide;
  for (TileSignature& s : out) {
    float mean[3] = {0, 0, 0};
    for (int i = 0; i < kSamples; ++i) {
      for (int c = 0; c < 3; ++c) mean[c] += s.lab[static_cast<std::size_t>(3 * i + c)];
    }
    for (int i = 0; i < kSamples; ++i) {
      for (int c = 0; c < 3; ++c) {
        s.lab[static_cast<std::size_t>(3 * i + c)] -= (1.0f - kMeanWeight) * mean[c] / kSamples;
      }
    }
  }
  return out;
}

}  // namespace

float MatchDistance(const TileSignature& cell, const TileSignature& tile) {
  const std::vector<TileSignature> both = ForMatching({cell, tile});
  return SignatureDistance(both[0], both[1]);
}

std::vector<int> PlaceBestMatches(const std::vector<TileSignature>& cell_signatures, int columns,
                                  int rows, const std::vector<TileSignature>& tile_signatures,
                                  int repeat_distance) {
  const std::vector<TileSignature> cells = ForMatching(cell_signatures);
  const std::vector<TileSignature> tiles = ForMatching(tile_signatures);
  if (tiles.empty()) throw Error("there are no tiles to place");
  const int cell_count = columns * rows;
  if (cells.size() != static_cast<std::size_t>(cell_count)) {
    throw Error("the cells' signatures do not match the grid");
  }
  const auto tile_count = static_cast<int>(tiles.size());
  const Matcher matcher(tiles);

  // Each cell's candidates, found on the workers; a cell's list depends on that cell alone.
  const int kept = std::min(kCandidates, tile_count);
  std::vector<int> candidates(static_cast<std::size_t>(cell_count) * kept);
  ParallelFor(cell_count, [&](int c0, int c1) {
    std::vector<std::pair<float, int>> ranked;
    for (int c = c0; c < c1; ++c) {
      matcher.Nearest(cells[static_cast<std::size_t>(c)], kept, ranked);
      int* out = candidates.data() + static_cast<std::size_t>(c) * kept;
      for (int j = 0; j < kept; ++j) out[j] = ranked[static_cast<std::size_t>(j)].second;
    }
  });

  std::vector<int> placed(static_cast<std::size_t>(cell_count), -1);
  if (repeat_distance <= 0) {
    for (int c = 0; c < cell_count; ++c) {
      placed[static_cast<std::size_t>(c)] = candidates[static_cast<std::size_t>(c) * kept];
    }
    return placed;
  }

  // Tiles used near the current cell: stamp[t] == the cell when tile t is used within the
  // distance, and nearest_use[t] how close its nearest use is.
  std::vector<int> stamp(static_cast<std::size_t>(tile_count), -1);
  std::vector<int> nearest_use(static_cast<std::size_t>(tile_count), 0);
  std::vector<std::pair<float, int>> ranked;
  const int d = repeat_distance;
  for (const int c : ShuffledCells(cell_count)) {
    const int cx = c % columns, cy = c / columns;
    for (int y = std::max(0, cy - d); y <= std::min(rows - 1, cy + d); ++y) {
      for (int x = std::max(0, cx - d); x <= std::min(columns - 1, cx + d); ++x) {
        const int t = placed[static_cast<std::size_t>(y) * columns + x];
        if (t < 0) continue;
        const int distance = std::max(std::abs(x - cx), std::abs(y - cy));
        auto& mark = stamp[static_cast<std::size_t>(t)];
        auto& nearest = nearest_use[static_cast<std::size_t>(t)];
        if (mark != c) {
          mark = c;
          nearest = distance;
        } else {
          nearest = std::min(nearest, distance);
        }
      }
    }
    auto is_free = [&](int t) { return stamp[static_cast<std::size_t>(t)] != c; };
    int choice = -1;
    const int* first = candidates.data() + static_cast<std::size_t>(c) * kept;
    for (int j = 0; j < kept && choice < 0; ++j) {
      if (is_free(first[j])) choice = first[j];
    }
    const TileSignature& cell = cells[static_cast<std::size_t>(c)];
    // Every near candidate is used close by: the nearest free tile of the whole library.
    if (choice < 0) choice = matcher.NearestUsable(cell, is_free, ranked);
    if (choice < 0) {
      // Too few tiles for the distance: the one whose nearest use is farthest, the nearest to
      // the cell among equals.
      float best_distance = 0;
      int best_use = -1;
      for (int t = 0; t < tile_count; ++t) {
        const int use = nearest_use[static_cast<std::size_t>(t)];
        const float distance = SignatureDistance(cell, tiles[static_cast<std::size_t>(t)]);
        if (use > best_use || (use == best_use && distance < best_distance)) {
          best_use = use;
          best_distance = distance;
          choice = t;
        }
      }
    }
    placed[static_cast<std::size_t>(c)] = choice;
  }
  return placed;
}

}  // namespace tesserine
