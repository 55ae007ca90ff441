#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/cancel.h"
#include "imaging/colour.h"
#include "imaging/image.h"
#include "mosaic/tile_signature.h"

namespace tesserine {

class AnalysisCache;

// Where an analysis may find earlier results and keep its own, and how it is stopped.
struct AnalysisOptions {
  // Files whose analysis it holds (same file, size, modification time, tile size and colour mode)
  // are not decoded; the others' results are added to it.
  AnalysisCache* cache = nullptr;
  // Checked between pictures; a stop throws Cancelled.
  const CancelToken* cancel = nullptr;
};

// The pictures a different-images mosaic takes its tiles from, in the order they were added.
// Items are sources until the library is analysed: a file is only a path and a download only its
// bytes, so filling the library decodes nothing. Analysis turns every item into a tile of the
// tile size and its 1 x 1 average colour and drops the source's data, so what the library holds
// afterwards does not grow with the size of the source pictures.
class TileLibrary {
 public:
  void Clear() { items_.clear(); }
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
  // After analysis: item i's tile (tile size x tile size), its 1 x 1 average and that average's
  // colour, and whether the item could not be read and stands as the placeholder picture.
  const Image& Tile(int i) const { return At(i).tile; }
  // The same tile's pixels, readable from any thread until the library next changes.
  ImageView TileView(int i) const { return At(i).tile.View(); }
  const Image& Average(int i) const { return At(i).average; }
  Colour AverageColour(int i) const { return At(i).average.ReadPixel(0, 0); }
  bool IsPlaceholder(int i) const { return At(i).placeholder; }
  // After analysis: what item i's tile looks like from a little way off.
  const TileSignature& Signature(int i) const { return At(i).signature; }
  // After analysis: the names of the items that could not be read, in library order.
  std::vector<std::string> UnreadableNames() const;
  // After analysis: how many items came from the cache rather than being decoded.
  int CachedCount() const { return cached_; }

  // Cuts every picture's centred square, scales it to tile_size x tile_size and takes the
  // square's mean colour as the tile's average; in gray levels both are converted. A picture that
  // cannot be read becomes the placeholder picture and is analysed like any other. Pictures are
  // decoded on several threads and the results do not depend on their number. `step` is called
  // on the calling thread with 0, 1, ..., Count() - 1 in turn, position i once the items before
  // it are done. An item analysed before is scaled again from its tile and keeps its average.
  void Analyse(int tile_size, bool gray_levels, const std::function<void(int position)>& step = {},
               const AnalysisOptions& options = {});

  // Which items the last mosaic laid in at least one cell, so that their authors can be
  // credited: a mosaic forgets the marks of the one before and marks every item it lays.
  void ForgetLaid();
  void MarkLaid(int i) { items_.at(static_cast<std::size_t>(i)).laid = true; }
  // The items marked, in library order.
  std::vector<int> LaidItems() const;

 private:
  struct Item {
    std::filesystem::path path;       // a file item
    std::vector<std::uint8_t> bytes;  // a memory item, until analysed
    std::string name;
    std::string extension;  // of a memory item
    Image tile;
    Image average;
    TileSignature signature;
    bool placeholder = false;
    bool laid = false;
  };
  const Item& At(int i) const { return items_.at(static_cast<std::size_t>(i)); }
  static void AnalyseItem(Item& item, int tile_size, bool gray_levels);

  std::vector<Item> items_;
  int cached_ = 0;
};

}  // namespace tesserine
