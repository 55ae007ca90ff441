#include "mosaic/tile_placement.h"

#include <nanoflann.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <numeric>
#include <set>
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
  float worstDist() const { return worst_; }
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
    if (full()) {
      worst_ = std::nextafter(distances_[capacity_ - 1], std::numeric_limits<float>::max());
    }
    return true;
  }

 private:
  std::size_t capacity_;
  std::size_t count_ = 0;
  float worst_ = std::numeric_limits<float>::max();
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
    BuildIndex();
  }

  // The tiles `ids` of `whole`'s library alone, on its axes: a search among the tiles that still
  // have uses left never wades through the others.
  Matcher(const Matcher& whole, std::vector<int> ids)
      : tiles_(whole.tiles_), projection_(whole.projection_), ids_(std::move(ids)) {
    if (!whole.index_ || ids_.size() <= static_cast<std::size_t>(2 * kCandidates)) return;
    BuildIndex();
  }

  // The result set of a search that only offers the usable tiles to `nearest`.
  template <class Usable>
  struct UsableOnly {
    const Matcher& matcher;
    NearestSet& nearest;
    const Usable& usable;
    float worstDist() const { return nearest.worstDist(); }
    bool full() const { return nearest.full(); }
    bool addPoint(float distance, std::uint32_t index) {
      if (usable(matcher.Id(index))) nearest.addPoint(distance, index);
      return true;
    }
  };

  // The `count` best candidates for `cell`, nearest first.
  void Nearest(const TileSignature& cell, int count,
               std::vector<std::pair<float, int>>& out) const {
    count = std::min(count, Count());
    out.clear();
    if (count <= 0) return;
    if (!index_) {
      for (int i = 0; i < Count(); ++i) out.push_back({0.0f, Id(i)});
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
    for (std::size_t i = 0; i < nearest.size(); ++i) out.push_back({0.0f, Id(indices[i])});
    RankCandidates(cell, tiles_, out);
  }

  // The nearest tile for which `usable` holds, by an exact search of the index's axes, ranked
  // again on whole signatures among the best few; -1 when no tile is usable.
  template <class Usable>
  int NearestUsable(const TileSignature& cell, const Usable& usable,
                    std::vector<std::pair<float, int>>& out) const {
    out.clear();
    if (!index_) {
      for (int i = 0; i < Count(); ++i) {
        if (usable(Id(i))) out.push_back({0.0f, Id(i)});
      }
    } else {
      float query[kIndexAxes];
      projection_.Apply(cell, query);
      std::uint32_t indices[kCandidates];
      float distances[kCandidates];
      NearestSet nearest(kCandidates, indices, distances);
      // An exact search of the index that passes over the tiles not usable: the tree still
      // prunes by distance, however few usable tiles are left near the cell.
      UsableOnly<Usable> usable_nearest{*this, nearest, usable};
      index_->findNeighbors(usable_nearest, query, nanoflann::SearchParams());
      for (std::size_t i = 0; i < nearest.size(); ++i) out.push_back({0.0f, Id(indices[i])});
    }
    if (out.empty()) return -1;
    RankCandidates(cell, tiles_, out);
    return out.front().second;
  }

 private:
  int Count() const { return static_cast<int>(ids_.empty() ? tiles_.size() : ids_.size()); }
  int Id(std::size_t point) const { return ids_.empty() ? static_cast<int>(point) : ids_[point]; }

  void BuildIndex() {
    projected_.points.resize(static_cast<std::size_t>(Count()) * kIndexAxes);
    for (int i = 0; i < Count(); ++i) {
      projection_.Apply(tiles_[static_cast<std::size_t>(Id(static_cast<std::size_t>(i)))],
                        projected_.points.data() + static_cast<std::size_t>(i) * kIndexAxes);
    }
    index_ = std::make_unique<TileIndex>(kIndexAxes, projected_,
                                         nanoflann::KDTreeSingleIndexAdaptorParams(kLeafSize));
  }

  const std::vector<TileSignature>& tiles_;
  Projection projection_;
  std::vector<int> ids_;  // the library's index of each tile searched; empty: all of them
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

// The last phase of the auction raises a price by at least this part of the largest cost at each
// bid; the phases before it start from a quarter of that cost and divide it by 4.
constexpr double kAuctionEpsilon = 1e-3;
// Auctions for the cells that the one before left out, each among the tiles with uses left: a
// flat sky of a few thousand alike cells takes several, each serving some hundreds of them.
constexpr int kAuctionRounds = 64;

// A transportation problem on sparse lists: each person may take one of the objects its edges
// name, at the edge's cost, and object o serves at most capacity[o] persons.
struct SparseProblem {
  std::vector<int> start{0};  // person p's edges are start[p] .. start[p + 1] - 1
  std::vector<int> object;
  std::vector<double> cost;
  std::vector<int> capacity;

  int Persons() const { return static_cast<int>(start.size()) - 1; }
};

// Bertsekas' forward auction with epsilon scaling, each unit of an object's capacity a slot of its
// own price. Every person may also give up at a cost above any edge's, so that lists too short
// for the capacities still end; those persons get -1, the others their object. There are more
// slots than persons, so between phases the prices are lowered together until the cheapest held
// slot costs 0 (never below 0): otherwise they would climb phase after phase towards the cost of
// giving up, and slots left free would stay dearer than the ones taken. That makes the result
// near-optimal rather than provably within Persons() x epsilon; the tests compare it with the
// greedy placement. Persons bid in a fixed order on one thread, so the result never depends on
// the thread count.
std::vector<int> SolveAuction(const SparseProblem& problem) {
  const int persons = problem.Persons();
  const auto objects = static_cast<int>(problem.capacity.size());
  double max_cost = 0;
  for (const double c : problem.cost) max_cost = std::max(max_cost, c);
  const double final_epsilon = std::max(max_cost * kAuctionEpsilon, 1e-9);

  // Slots nobody has bid for cost 0; the others, by (price, slot), in their object's set.
  std::vector<int> untouched = problem.capacity;
  std::vector<std::set<std::pair<double, int>>> slots(static_cast<std::size_t>(objects));
  std::vector<int> slot_holder;
  std::vector<int> slot_object;
  std::vector<int> holds(static_cast<std::size_t>(persons), -1);  // a slot, or -1
  constexpr double kNever = std::numeric_limits<double>::infinity();
  auto cheapest = [&](int o) {
    const auto& s = slots[static_cast<std::size_t>(o)];
    if (untouched[static_cast<std::size_t>(o)] > 0) return 0.0;
    return s.empty() ? kNever : s.begin()->first;
  };
  auto next_cheapest = [&](int o) {
    const auto& s = slots[static_cast<std::size_t>(o)];
    const int free_slots = untouched[static_cast<std::size_t>(o)];
    if (free_slots >= 2) return 0.0;
    if (free_slots == 1) return s.empty() ? kNever : s.begin()->first;
    return s.size() >= 2 ? std::next(s.begin())->first : kNever;
  };

  std::vector<double> slot_price;
  for (double epsilon = std::max(max_cost / 4, final_epsilon);; epsilon /= 4) {
    epsilon = std::max(epsilon, final_epsilon);
    for (int& h : slot_holder) h = -1;
    std::fill(holds.begin(), holds.end(), -1);
    std::deque<int> waiting(static_cast<std::size_t>(persons));
    std::iota(waiting.begin(), waiting.end(), 0);
    while (!waiting.empty()) {
      const int p = waiting.front();
      waiting.pop_front();
      double best = -kNever, second = -kNever;
      int best_edge = -1;
      for (int e = problem.start[static_cast<std::size_t>(p)];
           e < problem.start[static_cast<std::size_t>(p) + 1]; ++e) {
        const double value = -problem.cost[static_cast<std::size_t>(e)] -
                             cheapest(problem.object[static_cast<std::size_t>(e)]);
        if (value > best) {
          second = best;
          best = value;
          best_edge = e;
        } else if (value > second) {
          second = value;
        }
      }
      // Any tile past a person's list is at least as far as the last one in it: that is what
      // giving up costs, so no person is pushed to the end of its list only to serve one more.
      double give_up = 0;
      for (int e = problem.start[static_cast<std::size_t>(p)];
           e < problem.start[static_cast<std::size_t>(p) + 1]; ++e) {
        give_up = std::max(give_up, problem.cost[static_cast<std::size_t>(e)]);
      }
      give_up += final_epsilon;
      if (best_edge < 0 || best < -give_up) continue;  // gives up, holding nothing
      const int o = problem.object[static_cast<std::size_t>(best_edge)];
      second = std::max({second, -give_up,
                         -problem.cost[static_cast<std::size_t>(best_edge)] - next_cheapest(o)});
      const double bid = cheapest(o) + (best - second) + epsilon;
      auto& set = slots[static_cast<std::size_t>(o)];
      int slot;
      if (untouched[static_cast<std::size_t>(o)] > 0) {
        --untouched[static_cast<std::size_t>(o)];
        slot = static_cast<int>(slot_holder.size());
        slot_holder.push_back(-1);
        slot_object.push_back(o);
        slot_price.push_back(0);
      } else {
        slot = set.begin()->second;
        set.erase(set.begin());
      }
      const int evicted = slot_holder[static_cast<std::size_t>(slot)];
      if (evicted >= 0) {
        holds[static_cast<std::size_t>(evicted)] = -1;
        waiting.push_back(evicted);
      }
      slot_holder[static_cast<std::size_t>(slot)] = p;
      holds[static_cast<std::size_t>(p)] = slot;
      slot_price[static_cast<std::size_t>(slot)] = bid;
      set.insert({bid, slot});
    }
    if (epsilon <= final_epsilon) break;
    double cheapest_held = kNever;
    for (std::size_t s = 0; s < slot_holder.size(); ++s) {
      if (slot_holder[s] >= 0) cheapest_held = std::min(cheapest_held, slot_price[s]);
    }
    if (cheapest_held == kNever) break;
    for (auto& set : slots) set.clear();
    for (std::size_t s = 0; s < slot_price.size(); ++s) {
      slot_price[s] = std::max(0.0, slot_price[s] - cheapest_held);
      slots[static_cast<std::size_t>(slot_object[s])].insert({slot_price[s], static_cast<int>(s)});
    }
  }
  std::vector<int> result(static_cast<std::size_t>(persons), -1);
  for (int p = 0; p < persons; ++p) {
    const int slot = holds[static_cast<std::size_t>(p)];
    if (slot >= 0)
      result[static_cast<std::size_t>(p)] = slot_object[static_cast<std::size_t>(slot)];
  }
  return result;
}

// Edges from each of `persons` to its `per_person` candidates (row by row in `candidates`), at
// the match distance, computed on the workers.
SparseProblem EdgesOf(const std::vector<int>& persons, const std::vector<int>& candidates,
                      int per_person, const std::vector<TileSignature>& person_signatures,
                      const std::vector<TileSignature>& object_signatures) {
  SparseProblem problem;
  const auto count = static_cast<int>(persons.size());
  const auto edges = static_cast<std::size_t>(count) * static_cast<std::size_t>(per_person);
  problem.object.resize(edges);
  problem.cost.resize(edges);
  problem.start.resize(static_cast<std::size_t>(count) + 1);
  for (int i = 0; i <= count; ++i) problem.start[static_cast<std::size_t>(i)] = i * per_person;
  ParallelFor(count, [&](int i0, int i1) {
    for (int i = i0; i < i1; ++i) {
      const int p = persons[static_cast<std::size_t>(i)];
      for (int j = 0; j < per_person; ++j) {
        const std::size_t e = static_cast<std::size_t>(i) * per_person + j;
        const int o = candidates[static_cast<std::size_t>(p) * per_person + j];
        problem.object[e] = o;
        problem.cost[e] = SignatureDistance(person_signatures[static_cast<std::size_t>(p)],
                                            object_signatures[static_cast<std::size_t>(o)]);
      }
    }
  });
  return problem;
}

int Chebyshev(int a, int b, int columns) {
  return std::max(std::abs(a % columns - b % columns), std::abs(a / columns - b / columns));
}

// Moves away the repeats within `distance` cells that the assignment left, cell by cell in
// order: to the cell's best candidate that is free around it and has uses left, else by a swap
// with a cell holding such a candidate far enough away, else to the nearest free tile with uses
// left in the whole library. Under use_all a tile's last use is only ever swapped.
void RepairRepeats(std::vector<int>& placed, std::vector<int>& uses, int max_uses, bool use_all,
                   const std::vector<int>& candidates, int kept,
                   const std::vector<TileSignature>& cells, const Matcher& matcher, int columns,
                   int rows, int distance) {
  const auto tile_count = static_cast<int>(uses.size());
  const int cell_count = columns * rows;
  std::vector<std::vector<int>> cells_of(static_cast<std::size_t>(tile_count));
  for (int c = 0; c < cell_count; ++c) {
    cells_of[static_cast<std::size_t>(placed[static_cast<std::size_t>(c)])].push_back(c);
  }
  auto lay = [&](int c, int tile) {
    const int old = placed[static_cast<std::size_t>(c)];
    auto& from = cells_of[static_cast<std::size_t>(old)];
    from.erase(std::find(from.begin(), from.end(), c));
    cells_of[static_cast<std::size_t>(tile)].push_back(c);
    --uses[static_cast<std::size_t>(old)];
    ++uses[static_cast<std::size_t>(tile)];
    placed[static_cast<std::size_t>(c)] = tile;
  };
  auto used_near = [&](int c, int tile) {
    const int cx = c % columns, cy = c / columns;
    for (int y = std::max(0, cy - distance); y <= std::min(rows - 1, cy + distance); ++y) {
      for (int x = std::max(0, cx - distance); x <= std::min(columns - 1, cx + distance); ++x) {
        const int o = y * columns + x;
        if (o != c && placed[static_cast<std::size_t>(o)] == tile) return true;
      }
    }
    return false;
  };
  std::vector<int> stamp(static_cast<std::size_t>(tile_count), -1);
  std::vector<std::pair<float, int>> ranked;
  // Enough swap partners to find one in a crowded part, few enough to stay quick.
  constexpr int kSwapTrials = 256;
  for (int c = 0; c < cell_count; ++c) {
    const int tile = placed[static_cast<std::size_t>(c)];
    const int cx = c % columns, cy = c / columns;
    for (int y = std::max(0, cy - distance); y <= std::min(rows - 1, cy + distance); ++y) {
      for (int x = std::max(0, cx - distance); x <= std::min(columns - 1, cx + distance); ++x) {
        const int o = y * columns + x;
        if (o != c) stamp[static_cast<std::size_t>(placed[static_cast<std::size_t>(o)])] = c;
      }
    }
    auto is_free = [&](int t) { return stamp[static_cast<std::size_t>(t)] != c; };
    if (is_free(tile)) continue;
    const bool may_move = !use_all || uses[static_cast<std::size_t>(tile)] > 1;
    const int* first = candidates.data() + static_cast<std::size_t>(c) * kept;
    bool done = false;
    for (int j = 0; j < kept && may_move && !done; ++j) {
      if (is_free(first[j]) && uses[static_cast<std::size_t>(first[j])] < max_uses) {
        lay(c, first[j]);
        done = true;
      }
    }
    int trials = 0;
    for (int j = 0; j < kept && !done && trials < kSwapTrials; ++j) {
      const int other = first[j];
      if (other == tile || !is_free(other)) continue;
      for (const int c2 : cells_of[static_cast<std::size_t>(other)]) {
        if (++trials > kSwapTrials) break;
        if (Chebyshev(c, c2, columns) <= distance || used_near(c2, tile)) continue;
        lay(c2, tile);
        lay(c, other);
        done = true;
        break;
      }
    }
    if (!done && may_move) {
      const int other = matcher.NearestUsable(
          cells[static_cast<std::size_t>(c)],
          [&](int t) { return is_free(t) && uses[static_cast<std::size_t>(t)] < max_uses; },
          ranked);
      if (other >= 0) lay(c, other);
    }
  }
}

// The placement as an assignment under the limits: first, under use_all, every tile takes one
// cell among the cells it is nearest to; then the other cells take the tiles' remaining uses,
// each among its candidates. Whoever an auction leaves out takes the nearest free one of all.
std::vector<int> PlaceAssigned(const std::vector<TileSignature>& cells, int columns, int rows,
                               const std::vector<TileSignature>& tiles, const Matcher& matcher,
                               const std::vector<int>& candidates, int kept, int repeat_distance,
                               const PlacementLimits& limits) {
  const int cell_count = columns * rows;
  const auto tile_count = static_cast<int>(tiles.size());
  const int fewest_covering = (cell_count + tile_count - 1) / tile_count;
  const int max_uses =
      limits.max_uses > 0 ? std::max(limits.max_uses, fewest_covering) : cell_count;
  const bool use_all = limits.use_all && cell_count >= tile_count;
  std::vector<int> placed(static_cast<std::size_t>(cell_count), -1);
  std::vector<int> uses(static_cast<std::size_t>(tile_count), 0);
  std::vector<std::pair<float, int>> ranked;

  if (use_all) {
    const Matcher cell_matcher(cells);
    const int per_tile = std::min(kCandidates, cell_count);
    std::vector<int> nearest_cells(static_cast<std::size_t>(tile_count) * per_tile);
    ParallelFor(tile_count, [&](int t0, int t1) {
      std::vector<std::pair<float, int>> found;
      for (int t = t0; t < t1; ++t) {
        cell_matcher.Nearest(tiles[static_cast<std::size_t>(t)], per_tile, found);
        for (int j = 0; j < per_tile; ++j) {
          nearest_cells[static_cast<std::size_t>(t) * per_tile + j] =
              found[static_cast<std::size_t>(j)].second;
        }
      }
    });
    std::vector<int> all_tiles(static_cast<std::size_t>(tile_count));
    std::iota(all_tiles.begin(), all_tiles.end(), 0);
    SparseProblem first = EdgesOf(all_tiles, nearest_cells, per_tile, tiles, cells);
    first.capacity.assign(static_cast<std::size_t>(cell_count), 1);
    const std::vector<int> cell_of = SolveAuction(first);
    for (int t = 0; t < tile_count; ++t) {
      const int c = cell_of[static_cast<std::size_t>(t)];
      if (c < 0) continue;
      placed[static_cast<std::size_t>(c)] = t;
      uses[static_cast<std::size_t>(t)] = 1;
    }
    for (int t = 0; t < tile_count; ++t) {
      if (uses[static_cast<std::size_t>(t)] > 0) continue;
      const int c = cell_matcher.NearestUsable(
          tiles[static_cast<std::size_t>(t)],
          [&](int cell) { return placed[static_cast<std::size_t>(cell)] < 0; }, ranked);
      placed[static_cast<std::size_t>(c)] = t;
      uses[static_cast<std::size_t>(t)] = 1;
    }
  }

  std::vector<int> open;
  for (int c = 0; c < cell_count; ++c) {
    if (placed[static_cast<std::size_t>(c)] < 0) open.push_back(c);
  }
  SparseProblem rest = EdgesOf(open, candidates, kept, cells, tiles);
  rest.capacity.resize(static_cast<std::size_t>(tile_count));
  for (int t = 0; t < tile_count; ++t) {
    rest.capacity[static_cast<std::size_t>(t)] = max_uses - uses[static_cast<std::size_t>(t)];
  }
  // Cells that all want the same few tiles (a flat sky) outnumber those tiles' uses: the cells
  // left out bid again, a few rounds, among the nearest tiles that still have uses left.
  for (int round = 0; round < kAuctionRounds && !open.empty(); ++round) {
    const std::vector<int> tile_of = SolveAuction(rest);
    std::vector<int> left;
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (tile_of[i] < 0) {
        left.push_back(open[i]);
        continue;
      }
      placed[static_cast<std::size_t>(open[i])] = tile_of[i];
      ++uses[static_cast<std::size_t>(tile_of[i])];
    }
    const bool placed_some = left.size() < open.size();
    open = std::move(left);
    if (!placed_some) break;
    // Each cell's new list depends on that cell and the uses alone, so it is found on the workers,
    // among the tiles with uses left.
    std::vector<int> live;
    for (int t = 0; t < tile_count; ++t) {
      if (uses[static_cast<std::size_t>(t)] < max_uses) live.push_back(t);
    }
    const Matcher live_matcher(matcher, std::move(live));
    const auto left_count = static_cast<int>(open.size());
    std::vector<std::pair<float, int>> lists(static_cast<std::size_t>(left_count) * kCandidates);
    std::vector<int> list_sizes(static_cast<std::size_t>(left_count));
    ParallelFor(left_count, [&](int i0, int i1) {
      std::vector<std::pair<float, int>> found;
      for (int i = i0; i < i1; ++i) {
        live_matcher.Nearest(cells[static_cast<std::size_t>(open[static_cast<std::size_t>(i)])],
                             kCandidates, found);
        list_sizes[static_cast<std::size_t>(i)] = static_cast<int>(found.size());
        std::copy(found.begin(), found.end(),
                  lists.begin() + static_cast<std::ptrdiff_t>(i) * kCandidates);
      }
    });
    rest = SparseProblem{};
    for (int i = 0; i < left_count; ++i) {
      for (int j = 0; j < list_sizes[static_cast<std::size_t>(i)]; ++j) {
        const auto& [distance, tile] = lists[static_cast<std::size_t>(i) * kCandidates + j];
        rest.object.push_back(tile);
        rest.cost.push_back(distance);
      }
      rest.start.push_back(static_cast<int>(rest.object.size()));
    }
    rest.capacity.resize(static_cast<std::size_t>(tile_count));
    for (int t = 0; t < tile_count; ++t) {
      rest.capacity[static_cast<std::size_t>(t)] = max_uses - uses[static_cast<std::size_t>(t)];
    }
  }
  for (const int c : open) {
    const int t = matcher.NearestUsable(
        cells[static_cast<std::size_t>(c)],
        [&](int tile) { return uses[static_cast<std::size_t>(tile)] < max_uses; }, ranked);
    placed[static_cast<std::size_t>(c)] = t;
    ++uses[static_cast<std::size_t>(t)];
  }
  if (repeat_distance > 0) {
    RepairRepeats(placed, uses, max_uses, use_all, candidates, kept, cells, matcher, columns, rows,
                  repeat_distance);
  }
  return placed;
}

}  // namespace

float MatchDistance(const TileSignature& cell, const TileSignature& tile) {
  const std::vector<TileSignature> both = ForMatching({cell, tile});
  return SignatureDistance(both[0], both[1]);
}

namespace {

std::vector<int> PlaceAmong(const std::vector<TileSignature>& cell_signatures, int columns,
                            int rows, const std::vector<TileSignature>& tile_signatures,
                            int repeat_distance, const PlacementLimits& limits) {
  const std::vector<TileSignature> cells = ForMatching(cell_signatures);
  const std::vector<TileSignature> tiles = ForMatching(tile_signatures);
  const int cell_count = columns * rows;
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

  if (limits.max_uses > 0 || (limits.use_all && cell_count >= tile_count)) {
    return PlaceAssigned(cells, columns, rows, tiles, matcher, candidates, kept, repeat_distance,
                         limits);
  }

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

}  // namespace

std::vector<int> PlaceBestMatches(const std::vector<TileSignature>& cells, int columns, int rows,
                                  const std::vector<TileSignature>& tiles, int repeat_distance,
                                  const PlacementLimits& limits) {
  if (tiles.empty()) throw Error("there are no tiles to place");
  if (cells.size() != static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows)) {
    throw Error("the cells' signatures do not match the grid");
  }
  if (limits.usable.empty())
    return PlaceAmong(cells, columns, rows, tiles, repeat_distance, limits);
  if (limits.usable.size() != tiles.size()) throw Error("the usable tiles do not match the tiles");
  // The usable tiles alone are placed, and their indices mapped back to the library's.
  std::vector<int> library_index;
  std::vector<TileSignature> usable;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    if (!limits.usable[i]) continue;
    library_index.push_back(static_cast<int>(i));
    usable.push_back(tiles[i]);
  }
  if (usable.empty()) throw Error("there are no usable tiles to place");
  std::vector<int> placed = PlaceAmong(cells, columns, rows, usable, repeat_distance, limits);
  for (int& t : placed) t = library_index[static_cast<std::size_t>(t)];
  return placed;
}

}  // namespace tesserine
