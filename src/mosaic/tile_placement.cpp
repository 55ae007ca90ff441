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
// The most tiles a cell's list grows to under use limits.
constexpr int kLongestList = 128;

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
    std::uint32_t indices[kLongestList];
    float distances[kLongestList];
    const auto wanted = static_cast<std::size_t>(std::min(count, kLongestList));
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

// The `count` nearest of `matcher`'s signatures to each of `queries`, row by row, nearest first,
// found on the workers; each row depends on its query alone.
std::vector<int> NearestLists(const Matcher& matcher, const std::vector<TileSignature>& queries,
                              int count) {
  std::vector<int> lists(queries.size() * static_cast<std::size_t>(count));
  ParallelFor(static_cast<int>(queries.size()), [&](int q0, int q1) {
    std::vector<std::pair<float, int>> ranked;
    for (int q = q0; q < q1; ++q) {
      matcher.Nearest(queries[static_cast<std::size_t>(q)], count, ranked);
      int* out = lists.data() + static_cast<std::size_t>(q) * count;
      for (int j = 0; j < count; ++j) out[j] = ranked[static_cast<std::size_t>(j)].second;
    }
  });
  return lists;
}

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

// Each bid raises a price by at least this part of the largest cost of the first lists: the
// total distance of the result is within persons x epsilon of the best on the lists.
constexpr double kAuctionEpsilon = 2e-2;
// Times that the cells left out get more tiles and bid again: a flat sky of a few thousand alike
// cells takes several.
constexpr int kAuctionRounds = 64;

// A transportation problem on sparse lists solved by Bertsekas' forward auction: each person
// takes one of the objects its list names, at the edge's cost, and object o serves at most
// capacity[o] persons, each unit of capacity a slot of its own price. A person may also give up,
// at the cost of the last object in its list: any object past the list is at least as far, so
// no person is pushed to the end of its list only to serve one more; such a person may then be
// given a longer list and bid again, the prices kept. There are more slots than persons, so the
// auction runs in one phase from prices of 0 (a scaled epsilon would leave slots freed between
// phases dearer than the ones taken). Persons bid in a fixed order on one thread, so the result
// never depends on the thread count.
class Auction {
 public:
  using List = std::vector<std::pair<float, int>>;  // (cost, object)

  Auction(std::vector<List> lists, const std::vector<int>& capacity)
      : lists_(std::move(lists)),
        untouched_(capacity),
        slots_(capacity.size()),
        cheapest_(capacity.size()),
        last_cost_(lists_.size(), 0.0f),
        holds_(lists_.size(), -1) {
    double max_cost = 0;
    for (std::size_t p = 0; p < lists_.size(); ++p) {
      for (const auto& edge : lists_[p]) last_cost_[p] = std::max(last_cost_[p], edge.first);
      max_cost = std::max(max_cost, static_cast<double>(last_cost_[p]));
    }
    for (std::size_t o = 0; o < capacity.size(); ++o) cheapest_[o] = capacity[o] > 0 ? 0.0 : kNever;
    epsilon_ = std::max(max_cost * kAuctionEpsilon, 1e-9);
    for (std::size_t p = 0; p < lists_.size(); ++p) waiting_.push_back(static_cast<int>(p));
  }

  // The object person p holds, or -1 when it gave up.
  int ObjectOf(int p) const {
    const int slot = holds_[static_cast<std::size_t>(p)];
    return slot < 0 ? -1 : slot_object_[static_cast<std::size_t>(slot)];
  }
  // Whether object o has slots that nobody has bid for.
  bool HasUntouched(int o) const { return untouched_[static_cast<std::size_t>(o)] > 0; }

  const List& ListOf(int p) const { return lists_[static_cast<std::size_t>(p)]; }

  // Adds the edges to person p's list, which has given up, for it to bid again.
  void Extend(int p, const List& more) {
    List& list = lists_[static_cast<std::size_t>(p)];
    list.insert(list.end(), more.begin(), more.end());
    for (const auto& edge : more) {
      last_cost_[static_cast<std::size_t>(p)] =
          std::max(last_cost_[static_cast<std::size_t>(p)], edge.first);
    }
    waiting_.push_back(p);
  }

  // Bids until every person holds a slot or gives up.
  void Run() {
    while (!waiting_.empty()) {
      const int p = waiting_.front();
      waiting_.pop_front();
      Bid(p);
    }
  }

 private:
  static constexpr double kNever = std::numeric_limits<double>::infinity();

  using Slot = std::pair<double, int>;  // (price, slot)
  using Heap = std::vector<Slot>;       // a tile's slots bid for, the cheapest on top
  static bool Dearer(const Slot& a, const Slot& b) { return a > b; }

  double Cheapest(int o) const { return cheapest_[static_cast<std::size_t>(o)]; }
  double NextCheapest(int o) const {
    const Heap& h = slots_[static_cast<std::size_t>(o)];
    const int free_slots = untouched_[static_cast<std::size_t>(o)];
    if (free_slots >= 2) return 0.0;
    if (free_slots == 1) return h.empty() ? kNever : h.front().first;
    if (h.size() < 2) return kNever;
    return h.size() == 2 ? h[1].first : std::min(h[1], h[2]).first;
  }

  void Bid(int p) {
    const List& list = lists_[static_cast<std::size_t>(p)];
    double best = -kNever, second = -kNever;
    int best_object = -1;
    float best_cost = 0;
    for (const auto& [cost, o] : list) {
      const double value = -cost - Cheapest(o);
      if (value > best) {
        second = best;
        best = value;
        best_object = o;
        best_cost = cost;
      } else if (value > second) {
        second = value;
      }
    }
    const double give_up = last_cost_[static_cast<std::size_t>(p)] + epsilon_;
    if (best_object < 0 || best < -give_up) return;  // gives up, holding nothing
    const int o = best_object;
    second = std::max({second, -give_up, -best_cost - NextCheapest(o)});
    const double bid = Cheapest(o) + (best - second) + epsilon_;
    Heap& heap = slots_[static_cast<std::size_t>(o)];
    int slot;
    if (untouched_[static_cast<std::size_t>(o)] > 0) {
      --untouched_[static_cast<std::size_t>(o)];
      slot = static_cast<int>(slot_holder_.size());
      slot_holder_.push_back(-1);
      slot_object_.push_back(o);
    } else {
      std::pop_heap(heap.begin(), heap.end(), Dearer);
      slot = heap.back().second;
      heap.pop_back();
    }
    const int evicted = slot_holder_[static_cast<std::size_t>(slot)];
    if (evicted >= 0) {
      holds_[static_cast<std::size_t>(evicted)] = -1;
      waiting_.push_back(evicted);
    }
    slot_holder_[static_cast<std::size_t>(slot)] = p;
    holds_[static_cast<std::size_t>(p)] = slot;
    heap.push_back({bid, slot});
    std::push_heap(heap.begin(), heap.end(), Dearer);
    cheapest_[static_cast<std::size_t>(o)] =
        untouched_[static_cast<std::size_t>(o)] > 0 ? 0.0 : heap.front().first;
  }

  std::vector<List> lists_;
  std::vector<int> untouched_;    // per object, slots nobody bid for
  std::vector<Heap> slots_;       // per object
  std::vector<double> cheapest_;  // per object, the price of its cheapest slot
  std::vector<float> last_cost_;  // per person, the cost of the farthest object in its list
  std::vector<int> slot_holder_;
  std::vector<int> slot_object_;
  std::vector<int> holds_;  // per person, a slot or -1
  std::deque<int> waiting_;
  double epsilon_ = 0;
};

// The lists of each of `persons` to its `per_person` candidates (row by row in `candidates`), at
// the match distance, computed on the workers.
std::vector<Auction::List> ListsOf(const std::vector<int>& persons,
                                   const std::vector<int>& candidates, int per_person,
                                   const std::vector<TileSignature>& person_signatures,
                                   const std::vector<TileSignature>& object_signatures) {
  std::vector<Auction::List> lists(persons.size());
  ParallelFor(static_cast<int>(persons.size()), [&](int i0, int i1) {
    for (int i = i0; i < i1; ++i) {
      const int p = persons[static_cast<std::size_t>(i)];
      Auction::List& list = lists[static_cast<std::size_t>(i)];
      for (int j = 0; j < per_person; ++j) {
        const int o = candidates[static_cast<std::size_t>(p) * per_person + j];
        list.push_back({SignatureDistance(person_signatures[static_cast<std::size_t>(p)],
                                          object_signatures[static_cast<std::size_t>(o)]),
                        o});
      }
    }
  });
  return lists;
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

// The auction of the `open` cells for the tiles' uses, each tile taking at most capacity[tile]
// of them.
Auction AssignByAuction(const std::vector<int>& open, const std::vector<int>& capacity,
                        const std::vector<TileSignature>& cells,
                        const std::vector<TileSignature>& tiles, const Matcher& matcher,
                        const std::vector<int>& candidates, int kept) {
  const auto tile_count = static_cast<int>(tiles.size());
  // The open cells bid for the tiles' uses, each among its candidates. The cells that give up
  // (a flat sky whose few tiles ran out of uses) get the nearest tiles with uses nobody bid for
  // added to their lists, and bid again, the prices kept, until every cell has a tile.
  const auto open_count = static_cast<int>(open.size());
  Auction auction(ListsOf(open, candidates, kept, cells, tiles), capacity);
  for (int round = 0; round < kAuctionRounds; ++round) {
    auction.Run();
    std::vector<int> left;
    for (int i = 0; i < open_count; ++i) {
      if (auction.ObjectOf(i) < 0) left.push_back(i);
    }
    if (left.empty()) break;
    std::vector<int> live;
    for (int t = 0; t < tile_count; ++t) {
      if (auction.HasUntouched(t)) live.push_back(t);
    }
    if (live.empty()) break;
    const Matcher live_matcher(matcher, std::move(live));
    // A cell's new tiles are the next nearest of all, which the prices may still make worth
    // their cost, and the nearest with uses nobody bid for, so that each round places some.
    // They depend on that cell, its list and the untouched uses alone: found on the workers.
    std::vector<Auction::List> more(left.size());
    ParallelFor(static_cast<int>(left.size()), [&](int k0, int k1) {
      std::vector<std::pair<float, int>> found;
      for (int k = k0; k < k1; ++k) {
        const int i = left[static_cast<std::size_t>(k)];
        const TileSignature& cell =
            cells[static_cast<std::size_t>(open[static_cast<std::size_t>(i)])];
        const Auction::List& list = auction.ListOf(i);
        Auction::List& added = more[static_cast<std::size_t>(k)];
        auto add = [&](const std::pair<float, int>& candidate) {
          auto held = [&](const auto& e) { return e.second == candidate.second; };
          if (std::none_of(list.begin(), list.end(), held) &&
              std::none_of(added.begin(), added.end(), held)) {
            added.push_back(candidate);
          }
        };
        const int longer = static_cast<int>(list.size()) + kCandidates;
        if (longer <= kLongestList) {
          matcher.Nearest(cell, longer, found);
          for (const auto& candidate : found) add(candidate);
        }
        live_matcher.Nearest(cell, kCandidates, found);
        for (const auto& candidate : found) add(candidate);
      }
    });
    for (std::size_t k = 0; k < left.size(); ++k) auction.Extend(left[k], more[k]);
  }
  return auction;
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
    const std::vector<int> nearest_cells = NearestLists(cell_matcher, tiles, per_tile);
    std::vector<int> all_tiles(static_cast<std::size_t>(tile_count));
    std::iota(all_tiles.begin(), all_tiles.end(), 0);
    Auction first(ListsOf(all_tiles, nearest_cells, per_tile, tiles, cells),
                  std::vector<int>(static_cast<std::size_t>(cell_count), 1));
    first.Run();
    for (int t = 0; t < tile_count; ++t) {
      const int c = first.ObjectOf(t);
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
  // A grid too large for one auction is dealt out, by a fixed shuffle, into groups of cells
  // spread over the whole picture, each assigned with its part of every tile's uses left: each
  // group is then as hard as a grid of its size, whatever the grid's.
  const auto open_count = static_cast<long long>(open.size());
  const int together = std::max(1, limits.most_cells_together);
  const auto groups = static_cast<int>((open_count + together - 1) / together);
  const std::vector<int> order =
      groups > 1 ? ShuffledCells(static_cast<int>(open_count)) : std::vector<int>();
  for (int g = 0; g < groups; ++g) {
    const long long first = open_count * g / groups;
    const long long last = open_count * (g + 1) / groups;
    std::vector<int> group;  // cells, in the grid's order
    for (long long k = first; k < last; ++k) {
      group.push_back(
          open[static_cast<std::size_t>(groups > 1 ? order[static_cast<std::size_t>(k)] : k)]);
    }
    std::sort(group.begin(), group.end());
    const long long cells_left = open_count - first;
    const auto group_size = static_cast<long long>(group.size());
    std::vector<int> capacity(static_cast<std::size_t>(tile_count));
    for (int t = 0; t < tile_count; ++t) {
      const long long left = max_uses - uses[static_cast<std::size_t>(t)];
      // The tile's even part of the group, a use more so that the best tiles may serve it.
      capacity[static_cast<std::size_t>(t)] = static_cast<int>(
          std::min(left, (left * group_size + cells_left - 1) / cells_left + (g + 1 < groups)));
    }
    const Auction auction =
        AssignByAuction(group, capacity, cells, tiles, matcher, candidates, kept);
    for (std::size_t k = 0; k < group.size(); ++k) {
      const int t = auction.ObjectOf(static_cast<int>(k));
      if (t < 0) continue;
      placed[static_cast<std::size_t>(group[k])] = t;
      ++uses[static_cast<std::size_t>(t)];
    }
  }
  // Whoever the auctions left out takes the nearest tile with uses left.
  for (const int c : open) {
    if (placed[static_cast<std::size_t>(c)] >= 0) continue;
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

  // Each cell's candidates.
  const int kept = std::min(kCandidates, tile_count);
  const std::vector<int> candidates = NearestLists(matcher, cells, kept);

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
