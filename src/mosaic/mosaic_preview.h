#pragma once

// A mosaic made small, to show what the settings make before the mosaic itself is made: the
// engine's own planning and rendering, from a reduced copy of the picture, with the tile size and
// the margin scaled so that the preview's canvas has the mosaic's proportions. None of a mosaic's
// checks apply (its tiles may be a pixel or two), and its draws come from a copy of the program's
// generator: it shows the tilts and the tiles the mosaic will draw, and leaves the generator where
// it is. A preview may be made on any thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/image.h"
#include "imaging/progress_host.h"
#include "mosaic/mosaic_grid.h"
#include "mosaic/mosaic_render.h"
#include "mosaic/mosaic_settings.h"
#include "mosaic/tile_library.h"
#include "mosaic/tile_signature.h"

namespace tesserine {

// The longest side of the picture a preview is made of, and of the preview itself.
inline constexpr int kPreviewSourceSide = 2048;
inline constexpr int kMaxPreviewSide = 2048;

// The picture a preview is made of: reduced by the smallest whole factor that brings its longer
// side to `longest` or less, each pixel the mean of its block; a copy of the picture when it is
// no longer.
Image ReduceForPreview(const ImageView& picture, int longest = kPreviewSourceSide);

// How the mosaic of a picture_width x picture_height picture is previewed within max_width x
// max_height pixels (and kMaxPreviewSide): at the mosaic's own size when that fits, else with its
// tile size and margin scaled down by the same factor, rounded, the tiles then made smaller while
// the canvas does not fit (tiles of at least a pixel). The grid's columns and rows are the
// mosaic's; its canvas is the preview's.
struct PreviewScale {
  MosaicSettings settings;
  MosaicGrid grid;
};
PreviewScale ScalePreview(int picture_width, int picture_height, const MosaicSettings& settings,
                          int max_width, int max_height);

// Whether the mosaic can be previewed at all: its grid has at most kMaxPreviewSide columns and
// rows, so that tiles of a pixel fit the preview's longest side. (A poster of thousands of tiles
// along its length would take seconds to preview, each tile a pixel.)
bool CanPreview(int picture_width, int picture_height, const MosaicSettings& settings);

// The tiles of an analysed tile library as previews take them: each item's tile reduced to at most
// kTileSide pixels, its average colour and its signature, copied so that a preview made on another
// thread never reads the library, which the document goes on changing.
class PreviewLibrary {
 public:
  static constexpr int kTileSide = 64;

  PreviewLibrary() = default;
  // Empty when the library is empty or not analysed.
  explicit PreviewLibrary(const TileLibrary& library);

  bool Empty() const { return tiles_.empty(); }
  int Count() const { return static_cast<int>(tiles_.size()); }
  const std::vector<TileSignature>& Signatures() const { return signatures_; }
  // The tiles scaled to tile_size, in gray levels when asked for, as an analysis at that size
  // scales the tiles of an analysed library.
  std::unique_ptr<MosaicTiles> TilesAt(int tile_size, bool gray_levels) const;

 private:
  std::vector<Image> tiles_;
  std::vector<Colour> averages_;
  std::vector<TileSignature> signatures_;
};

struct PreviewRequest {
  const Image* picture = nullptr;  // ReduceForPreview of the picture the mosaic is made of
  int picture_width = 0;           // the size of that picture
  int picture_height = 0;
  MosaicSettings settings;  // as the mosaic takes them; its kind says where the tiles come from
  int max_width = kMaxPreviewSide;
  int max_height = kMaxPreviewSide;
  std::uint32_t seed = 0;                   // the program's generator as it stands (RandomSeed())
  const PreviewLibrary* library = nullptr;  // the tiles of the kinds that take them from a library
};

// The preview. The host's token stops it (throwing Cancelled); it throws Error when the mosaic
// cannot be previewed (CanPreview) and, for the library kinds, when the request has no tiles.
Image MakeMosaicPreview(const PreviewRequest& request, ProgressHost& host);

}  // namespace tesserine
