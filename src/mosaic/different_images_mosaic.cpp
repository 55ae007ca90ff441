/*
 * Fills the cells of a mosaic from a set of different tiles, chosen at random or by best match. A
 * full run analyses the library first, then, inside the run's frame, prepares the source picture,
 * lays the grid, chooses a tile for each cell and renders. Placement depends on that analysis,
 * because the signatures, averages and placeholder marks it reads come from the library. Tiles are
 * named throughout by their position in the library, so an index returned by matching can be used
 * directly to fetch a tile or to mark it as laid.
 */
#include "mosaic/different_images_mosaic.h"

#include <string>
#include <utility>
#include <vector>

#include "imaging/error.h"
#include "imaging/random_range.h"
#include "imaging/resample.h"
#include "mosaic/colour_harmony.h"
#include "mosaic/mosaic_grid.h"
#include "mosaic/tile_placement.h"
#include "mosaic/tile_signature.h"

namespace tesserine {
namespace {

// The library's analysed tiles as the engine reads them; the library's tiles are never changed:
// the engine shifts a copy of each.
class LibraryTiles : public MosaicTiles {
 public:
  // Only a reference is kept, so the library must outlive this adapter and the prepared mosaic
  // that owns it.
  explicit LibraryTiles(const TileLibrary& library) : library_(library) {}
  ImageView Tile(int k) const override { return library_.TileView(k); }
  Colour Average(int k) const override { return library_.AverageColour(k); }
  // A placeholder still has an index and a view, so that positions stay those of the library; this
  // answer is what keeps it out of best match.
  bool Usable(int k) const override { return !library_.IsPlaceholder(k); }
  void ReleasePages() const override { library_.ReleaseTilePages(); }

 private:
  const TileLibrary& library_;
};

}  // namespace

std::vector<int> BestMatchTiles(const ImageView& picture, int columns, int rows,
                                const TileLibrary& library, int repeat_distance,
                                PlacementLimits limits) {
  // Replaces whatever `usable` the caller passed. The limits are taken by value, so the caller's
  // own are not changed.
  limits.usable = ReadableItems(library);
  return BestMatchTiles(picture, columns, rows, LibrarySignatures(library), repeat_distance,
                        limits);
}

std::vector<int> BestMatchTiles(const ImageView& picture, int columns, int rows,
                                const std::vector<TileSignature>& tiles, int repeat_distance,
                                const PlacementLimits& limits) {
  // The picture is reduced to one signature per cell, row by row, and the result has the same
  // order: the tile for column x of row y is at y * columns + x.
  return PlaceBestMatches(CellSignatures(picture, columns, rows), columns, rows, tiles,
                          repeat_distance, limits);
}

std::vector<bool> ReadableItems(const TileLibrary& library) {
  std::vector<bool> readable(static_cast<std::size_t>(library.Count()));
  for (int i = 0; i < library.Count(); ++i) {
    readable[static_cast<std::size_t>(i)] = !library.IsPlaceholder(i);
  }
  return readable;
}

// Only these three limits come from the settings and the caller; the others keep the defaults of
// PlacementLimits.
PlacementLimits PlacementLimitsOf(const MosaicSettings& settings, std::vector<bool> usable) {
  PlacementLimits limits;
  limits.max_uses = settings.MaxUses;
  limits.use_all = settings.UseAll;
  limits.usable = std::move(usable);
  return limits;
}

std::vector<TileSignature> LibrarySignatures(const TileLibrary& library) {
  std::vector<TileSignature> tiles;
  tiles.reserve(static_cast<std::size_t>(library.Count()));
  // Signature i must belong to tile i, since matching answers with positions in this list.
  for (int i = 0; i < library.Count(); ++i) tiles.push_back(library.Signature(i));
  return tiles;
}

void AnalyseTileLibrary(const MosaicSettings& settings, TileLibrary& library, ProgressHost& host,
                        const AnalysisOptions& analysis) {
  // Tested before the host is touched, so there is no status to undo. It also keeps an empty
  // library from reaching the test below, where 0 unreadable of 0 would be reported as pictures
  // that could not be read.
  if (library.Empty()) {
    throw Error("there are no pictures to make the tiles of: the tile library is empty");
  }
  host.SetStatus(kAnalysisRunningStatus);
  try {
    host.Step();
    host.SetGaugeMaximum(library.Count());
    library.Analyse(
        settings.TileSize, settings.GrayLevels,
        [&](int position) {
          host.SetGaugePosition(position);
          host.Step();
        },
        analysis);
    // One readable picture is enough: with 9 unreadable of 10 the run goes on, and only 10 of 10
    // is refused. The count is passed both inside the message and as a separate value.
    if (static_cast<int>(library.UnreadableNames().size()) == library.Count()) {
      const std::string count = std::to_string(library.Count());
      throw Error(ErrorKind::kNoReadableTile,
                  "none of the " + count + " pictures of the tile library could be read", {count});
    }
    host.SetStatus("");
  } catch (...) {
    // The analysis runs before the mosaic's own frame; after a failure there the host is left as
    // the frame leaves it.
    ReleaseHost(host);
    throw;
  }
}

std::unique_ptr<PreparedMosaic> PrepareMosaicOfTiles(const Image& picture,
                                                     const MosaicSettings& settings,
                                                     std::unique_ptr<MosaicTiles> tiles, int count,
                                                     const SignatureSource& signatures,
                                                     const MosaicMaking& making, ProgressHost& host,
                                                     const std::function<void(int)>& laid) {
  // The source comes first because its view gives the size for the grid and the pixels for harmony
  // and matching.
  MosaicSource source = PrepareSource(picture, settings, making, &host);
  const MosaicGrid grid = GridOf(source.view.width, source.view.height, settings, making);
  std::vector<int> best;
  if (settings.Placement == TilePlacement::kBestMatch) {
    // A picture that could not be read is never matched.
    std::vector<bool> usable(static_cast<std::size_t>(count));
    // Read before the harmony step, which takes ownership of `tiles` and leaves the pointer empty
    // until the harmonised set replaces it.
    for (int k = 0; k < count; ++k) usable[static_cast<std::size_t>(k)] = tiles->Usable(k);
    std::vector<TileSignature> matched;
    // Tiles and signatures are replaced together. The `signatures` source is not asked here, as it
    // would describe the tiles before their colours were moved.
    if (settings.HarmonyPercent > 0) {
      // Harmonised copies of the tiles, matched and laid in place of the library's own.
      HarmonisedLibrary harmonised =
          HarmoniseTiles(std::move(tiles), count, usable, source.view, settings.HarmonyPercent);
      tiles = std::move(harmonised.tiles);
      matched = std::move(harmonised.signatures);
    } else {
      matched = signatures();
    }
    // Two pixels per cell each way: a grid of 40 by 30 gives 80 by 60. Random placement does not
    // come here and leaves `quadrants` empty.
    if (settings.FineShift) {
      ResampleInto(source.view, source.quadrants, 2 * grid.Columns, 2 * grid.Rows,
                   ResampleFilter::kBicubic);
    }
    best = BestMatchTiles(source.view, grid.Columns, grid.Rows, matched, settings.RepeatDistance,
                          PlacementLimitsOf(settings, usable));
  }
  RandomSequence* const random = making.random;
  // The chooser captures locals by reference. That holds because the constructor makes the whole
  // plan before it returns; the chooser must not be kept for later. It uses neither `source` nor
  // `tiles`, which have been moved from by then.
  return std::make_unique<PreparedMosaic>(
      std::move(source), std::move(tiles), grid, settings,
      [&](int x, int y) {
        // An empty `best` means random placement. Otherwise the cell is looked up row by row: with
        // 40 columns, column 3 of row 2 reads entry 2 * 40 + 3 = 83.
        const int k =
            !best.empty()
                ? best[static_cast<std::size_t>(y) * static_cast<std::size_t>(grid.Columns) +
                       static_cast<std::size_t>(x)]
            : random ? random->Range(0, count)
                     : RandomRange(0, count);
        // Calling an empty std::function would throw, hence the test. A tile laid in several cells
        // is reported once for each of them.
        if (laid) laid(k);
        return k;
      },
      random);
}

std::unique_ptr<PreparedMosaic> PrepareDifferentImagesMosaic(const Image& picture,
                                                             const MosaicSettings& settings,
                                                             TileLibrary& library,
                                                             const MosaicMaking& making,
                                                             ProgressHost& host) {
  // Clears the marks of an earlier mosaic first, so that those left afterwards are of this one
  // alone.
  library.ForgetLaid();
  return PrepareMosaicOfTiles(
      picture, settings, std::make_unique<LibraryTiles>(library), library.Count(),
      [&library] { return LibrarySignatures(library); }, making, host,
      [&library](int k) { library.MarkLaid(k); });
}

MosaicPicture MakeDifferentImagesMosaic(const Image& picture, const MosaicSettings& settings,
                                        TileLibrary& library, ProgressHost& host,
                                        const AnalysisOptions& analysis,
                                        const MosaicMaking& making) {
  // The settings and the picture are checked before the analysis, so that a request that cannot
  // succeed does not first work through the library.
  CheckMosaicSettings(settings);
  if (picture.Empty()) throw Error("there is no picture to make a mosaic of");
  // Kept outside the frame below because it shows its own status and restores the host itself on
  // failure.
  AnalyseTileLibrary(settings, library, host, analysis);
  MosaicPicture made;
  RunLocked(host, [&] {
    // The prepared mosaic refers to the library and perhaps to the picture, and is released when
    // the body ends. Only the finished picture leaves, through `made`, as the body returns
    // nothing.
    const auto mosaic = PrepareDifferentImagesMosaic(picture, settings, library, making, host);
    made = RenderPrepared(*mosaic, making, host);
  });
  return made;
}

}  // namespace tesserine
