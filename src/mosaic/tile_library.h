#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/cancel.h"
#include "imaging/colour.h"
#include "imaging/image.h"
#include "mosaic/tile_signature.h"

namespace tesserine {

class AnalysisCache;
class TileStore;

// Past this many bytes of tile pixels (count x tile size^2 x 3), an analysis keeps the tiles in
// a temporary file rather than in memory: a poster's library of 20,000 photos at a tile size of
// 150 would otherwise hold 1.35 GB.
inline constexpr std::int64_t kTileMemoryBudget = std::int64_t{256} << 20;

// Where an analysis may find earlier results and keep its own, and how it is stopped.
struct AnalysisOptions {
  // Files whose analysis it holds (same file, size, modification time, tile size and colour mode)
  // are not decoded; the others' results are added to it.
  AnalysisCache* cache = nullptr;
  // Checked between pictures; a stop throws Cancelled.
  const CancelToken* cancel = nullptr;
  // Libraries whose tiles take more bytes than this keep them in a file (see TileLibrary).
  std::int64_t tile_memory_budget = kTileMemoryBudget;
};

// The pictures a different-images mosaic takes its tiles from, in the order they were added.
// Items are sources until the library is analysed: a file is only a path and a download only its
// bytes, so filling the library decodes nothing. Analysis turns every item into a tile of the
// tile size and its 1 x 1 average colour and drops the source's data, so what the library holds
// afterwards does not grow with the size of the source pictures. When the tiles would take more
// than the analysis's memory budget, they live in an unnamed temporary file (a TileStore) read
// through a mapping, and only the averages and signatures stay in memory.
class TileLibrary {
 public:
  void Clear();
  // A picture file, read when the library is analysed. `name` is what the user sees (the file
  // name without its folder).
  void AddFile(std::filesystem::path path, std::string name);
  // A picture already in memory, a download for instance. `name` names it in messages. Formats
  // that carry no signature are recognised by `extension_hint` (lower case, no dot), or by the
  // extension of `name` when the hint is empty.
  void AddBytes(std::vector<std::uint8_t> bytes, std::string name, std::string extension_hint = {});

  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  const std::string& Name(int i) const { return At(i).name; }
  const std::filesystem::path& Path(int i) const { return At(i).path; }

  // True once every item has been analysed.
  bool Analysed() const;
  // After analysis: a copy of item i's tile (tile size x tile size), its 1 x 1 average and that
  // average's colour, and whether the item could not be read and stands as the placeholder
  // picture.
  Image Tile(int i) const;
  // The same tile's pixels without a copy, readable from any thread at once until the library
  // next changes (Clear, AddFile, AddBytes, Analyse).
  ImageView TileView(int i) const;
  const Image& Average(int i) const { return At(i).average; }
  Colour AverageColour(int i) const { return At(i).average.ReadPixel(0, 0); }
  bool IsPlaceholder(int i) const { return At(i).placeholder; }
  // After analysis: what item i's tile looks like from a little way off.
  const TileSignature& Signature(int i) const { return At(i).signature; }
  // After analysis: the names of the items that could not be read, in library order.
  std::vector<std::string> UnreadableNames() const;
  // After analysis: how many items came from the cache rather than being decoded.
  int CachedCount() const { return cached_; }
  // True when some tiles live in a temporary file rather than in memory.
  bool TilesInFile() const { return !stores_.empty(); }
  // Lets the system take back the memory that reading tiles from the file has made resident
  // (nothing to do for tiles in memory). Views stay valid and may be read meanwhile, from any
  // thread: their pages come back from the system's file cache. Whoever reads every tile, band
  // after band, calls it between bands so that what it holds follows the band.
  void ReleaseTilePages() const;

  // Cuts every picture's centred square, scales it to tile_size x tile_size and takes the
  // square's mean colour as the tile's average; in gray levels both are converted. Tiles past
  // the options' memory budget go to a temporary file as each picture is done (where no such
  // file can be made, they stay in memory). A picture that
  // cannot be read becomes the placeholder picture and is analysed like any other. Pictures are
  // decoded on several threads and the results do not depend on their number. `step` is called
  // on the calling thread with 0, 1, ..., Count() - 1 in turn, position i once the items before
  // it are done. An item analysed before is scaled again from its tile and keeps its average.
  void Analyse(int tile_size, bool gray_levels, const std::function<void(int position)>& step = {},
               const AnalysisOptions& options = {});

  // Which items the last mosaic laid in at least one cell, so that their authors can be
  // credited: a mosaic forgets the marks of the one before and marks every item it lays.
  void ForgetLaid();
  void MarkLaid(int i) { ++items_.at(static_cast<std::size_t>(i)).laid; }
  // The items marked, in library order.
  std::vector<int> LaidItems() const;
  // How many times the item laid most was marked: the cells it fills (0 before any mosaic).
  int MostLaid() const;

 private:
  struct Item {
    std::filesystem::path path;       // a file item
    std::vector<std::uint8_t> bytes;  // a memory item, until analysed
    std::string name;
    std::string extension;             // of a memory item
    Image tile;                        // once analysed, when the tiles are held in memory
    const TileStore* store = nullptr;  // else the file holding the tile, at `slot`
    int slot = 0;
    Image average;
    TileSignature signature;
    bool placeholder = false;
    int laid = 0;  // cells laid with the item by the last mosaic
  };
  const Item& At(int i) const { return items_.at(static_cast<std::size_t>(i)); }
  static bool HasTile(const Item& item) { return item.store != nullptr || !item.tile.Empty(); }
  // Analyses one item; its tile goes to `store` at `slot` when there is a store.
  static void AnalyseItem(Item& item, int tile_size, bool gray_levels, TileStore* store, int slot);
  // Closes the files that no item's tile is in any more.
  void DropUnusedStores();

  std::vector<Item> items_;
  // The files holding tiles; shared by copies of the library, which never write to them.
  std::vector<std::shared_ptr<TileStore>> stores_;
  int cached_ = 0;
};

}  // namespace tesserine
