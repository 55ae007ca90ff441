#pragma once

// The mosaic as a function. Every choice of a mosaic (each cell's tile, tilt and colour shift) is
// made once, up front, in cell order; afterwards any region of the mosaic can be rendered, on any
// thread and in any order, and its pixels are always the same: a band of a poster written as a
// stream, or the whole picture when it is small enough to hold.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "imaging/codecs/jpeg_parallel.h"
#include "imaging/image.h"
#include "imaging/progress_host.h"
#include "imaging/random_range.h"
#include "imaging/resample.h"
#include "mosaic/mosaic_grid.h"
#include "mosaic/mosaic_settings.h"

namespace tesserine {

// Status key of the mosaic's run (the host words it).
inline constexpr char kMosaicRunningStatus[] = "mosaic";
inline constexpr int kFirstOverlayOpacity = 40;
inline constexpr int kWorkJpegQuality = 80;

// Where a mosaic's tiles come from: tile k, TileSize x TileSize in its pristine state, and its
// average colour. Read from any thread while the mosaic is rendered.
class MosaicTiles {
 public:
  virtual ~MosaicTiles() = default;
  virtual ImageView Tile(int k) const = 0;
  virtual Colour Average(int k) const = 0;
  // Whether tile k is a picture of the library (not one standing for a picture that could not be
  // read).
  virtual bool Usable(int) const { return true; }
  // Called between the bands of a long render: tiles kept outside memory may let go of what was
  // read of them.
  virtual void ReleasePages() const {}
};

// The one tile of every cell of a same-image mosaic.
class SingleTile : public MosaicTiles {
 public:
  SingleTile(Image tile, Colour average) : tile_(std::move(tile)), average_(average) {}
  ImageView Tile(int) const override { return tile_.View(); }
  Colour Average(int) const override { return average_; }

 private:
  Image tile_;
  Colour average_;
};

// Chooses the tile of cell (x, y). Called on the calling thread in cell order (row by row, left
// to right), before that cell's tilt is drawn.
using TileChooser = std::function<int(int x, int y)>;

// Every choice of a mosaic and the sizes that follow from them.
struct MosaicPlan {
  struct Cell {
    std::int32_t tile = 0;
    std::int16_t angle =
        0;  // given to the rotation (counter-clockwise); 0 leaves the tile straight
    std::int16_t shift[3] = {0, 0, 0};  // the cell's reference colour minus the tile's average
    std::uint16_t width = 0;            // the tile's box once turned
    std::uint16_t height = 0;
  };

  MosaicGrid grid;
  MosaicSettings settings;
  // The mosaic's size: the grid's canvas, grown by tiles turned past its right and bottom edges.
  int width = 0;
  int height = 0;
  std::vector<Cell> cells;  // row by row
  // With a fine shift, each cell's shifts at the centres of its quadrants (top-left, top-right,
  // bottom-left, bottom-right; red, green, blue each), the tile's pixels shifted by their
  // bilinear blend; empty otherwise.
  std::vector<std::array<std::int16_t, 12>> quadrant_shifts;
  int tallest = 1;  // the tallest and the widest box of a tile
  int widest = 1;

  int Pitch() const { return settings.TileSize + settings.Margin; }
  const Cell& At(int x, int y) const {
    return cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(grid.Columns) +
                 static_cast<std::size_t>(x)];
  }
};

// Makes every draw of the mosaic on the calling thread, in cell order: the cell's tile, then its
// tilt (a draw of `random`, or of the program's generator when it is null, when the tilt is
// random). `quadrants`, when not empty, is the picture at two pixels a cell each way, which gives
// the plan its quadrant shifts.
MosaicPlan PlanMosaic(const MosaicGrid& grid, const MosaicSettings& settings,
                      const Image& reference, const MosaicTiles& tiles, const TileChooser& choose,
                      RandomSequence* random = nullptr, const Image& quadrants = Image());

// Renders regions of a planned mosaic. The plan, the tiles and the overlay's source must outlive
// the renderer. Every method may be called from several threads at once.
class MosaicRenderer {
 public:
  // `overlay_source` is the picture laid over the mosaic, stretched to the grid's canvas.
  MosaicRenderer(const MosaicPlan& plan, const MosaicTiles& tiles, const ImageView& overlay_source);

  const MosaicPlan& Plan() const { return plan_; }
  const MosaicTiles& Tiles() const { return tiles_; }
  int Width() const { return plan_.width; }
  int Height() const { return plan_.height; }

  // The rectangle (x, y, w, h) of the tiles laid on the background colour: each shifted by its
  // cell's colour, turned by its tilt and placed at its cell's top-left corner, later cells
  // covering earlier ones. Written to rows `stride` bytes apart from `out`. The rectangle must lie
  // inside the mosaic.
  void LayRegion(int x, int y, int w, int h, std::uint8_t* out, std::ptrdiff_t stride) const;
  // Blends the source picture over the rectangle's part inside the grid's canvas, at 40 of 255,
  // then at the settings' opacity, as two opaque-layer flattens would.
  void OverlayRegion(int x, int y, int w, int h, std::uint8_t* rows, std::ptrdiff_t stride) const;
  // Both: the rectangle of the finished mosaic.
  void RenderRegion(int x, int y, int w, int h, std::uint8_t* out, std::ptrdiff_t stride) const {
    LayRegion(x, y, w, h, out, stride);
    OverlayRegion(x, y, w, h, out, stride);
  }

 private:
  const MosaicPlan& plan_;
  const MosaicTiles& tiles_;
  const Resampler overlay_;
};

// A mosaic made in memory, and its encoding for a save that follows at once, when asked for.
struct MosaicPicture {
  Image picture;
  std::optional<JpegStripPieces> encoded;
};

// The lossy JPEG copies of the picture that a mosaic shown in the main window goes through (the
// picture buffer before anything is taken from the picture, the hand-over buffer between the
// laid tiles and the overlay), or none, as a poster is made.
enum class MosaicCopies { kThroughJpeg, kNone };

// The whole mosaic in memory: the tiles laid, then (kThroughJpeg) copied through the hand-over
// buffer, then the overlay. A large mosaic goes through the buffer strip by strip as each
// worker finishes laying it; `encode_quality`, when given, has each strip encoded for a JPEG
// save on the way. The gauge counts the tiles, row by row of cells as they are finished in
// order, then the overlay (in per cent) of a small mosaic; pending events run after every row,
// and a stop throws Cancelled there.
MosaicPicture RenderMosaicPicture(const MosaicRenderer& renderer, MosaicCopies copies,
                                  std::optional<int> encode_quality, ProgressHost& host);

}  // namespace tesserine
