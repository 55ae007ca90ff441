#include "mosaic/different_images_mosaic.h"

#include <string>
#include <vector>

#include "imaging/error.h"
#include "imaging/random_range.h"
#include "mosaic/mosaic_grid.h"
#include "mosaic/tile_placement.h"
#include "mosaic/tile_signature.h"

namespace tesserine {
namespace {

// The library's analysed tiles as the engine reads them; the library's tiles are never changed:
// the engine shifts a copy of each.
class LibraryTiles : public MosaicTiles {
 public:
  explicit LibraryTiles(const TileLibrary& library) : library_(library) {}
  ImageView Tile(int k) const override { return library_.TileView(k); }
  Colour Average(int k) const override { return library_.AverageColour(k); }
  void ReleasePages() const override { library_.ReleaseTilePages(); }

 private:
  const TileLibrary& library_;
};

}  // namespace

std::vector<int> BestMatchTiles(const ImageView& picture, int columns, int rows,
                                const TileLibrary& library, int repeat_distance) {
  std::vector<TileSignature> tiles;
  tiles.reserve(static_cast<std::size_t>(library.Count()));
  for (int i = 0; i < library.Count(); ++i) tiles.push_back(library.Signature(i));
  return PlaceBestMatches(CellSignatures(picture, columns, rows), columns, rows, tiles,
                          repeat_distance);
}

void AnalyseTileLibrary(const MosaicSettings& settings, TileLibrary& library, ProgressHost& host,
                        const AnalysisOptions& analysis) {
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

std::unique_ptr<PreparedMosaic> PrepareDifferentImagesMosaic(const Image& picture,
                                                             const MosaicSettings& settings,
                                                             TileLibrary& library,
                                                             const MosaicMaking& making,
                                                             ProgressHost& host) {
  MosaicSource source = PrepareSource(picture, settings, making, &host);
  const MosaicGrid grid = ComputeMosaicGrid(source.view.width, source.view.height, settings);
  const int count = library.Count();
  library.ForgetLaid();
  std::vector<int> best;
  if (settings.Placement == TilePlacement::kBestMatch) {
    best = BestMatchTiles(source.view, grid.Columns, grid.Rows, library, settings.RepeatDistance);
  }
  return std::make_unique<PreparedMosaic>(
      std::move(source), std::make_unique<LibraryTiles>(library), grid, settings,
      [&](int x, int y) {
        const int k =
            best.empty()
                ? RandomRange(0, count)
                : best[static_cast<std::size_t>(y) * static_cast<std::size_t>(grid.Columns) +
                       static_cast<std::size_t>(x)];
        library.MarkLaid(k);
        return k;
      });
}

MosaicPicture MakeDifferentImagesMosaic(const Image& picture, const MosaicSettings& settings,
                                        TileLibrary& library, ProgressHost& host,
                                        const AnalysisOptions& analysis,
                                        const MosaicMaking& making) {
  CheckMosaicSettings(settings);
  if (picture.Empty()) throw Error("there is no picture to make a mosaic of");
  AnalyseTileLibrary(settings, library, host, analysis);
  MosaicPicture made;
  RunLocked(host, [&] {
    const auto mosaic = PrepareDifferentImagesMosaic(picture, settings, library, making, host);
    made = RenderPrepared(*mosaic, making, host);
  });
  return made;
}

}  // namespace tesserine
