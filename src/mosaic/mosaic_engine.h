#pragma once

// The frame both kinds of mosaic share: the picture as the engine works from it, the reference
// image, the plan and its renderer, and the run's status on the host.

#include <functional>
#include <memory>
#include <optional>

#include "imaging/image.h"
#include "imaging/progress_host.h"
#include "imaging/random_range.h"
#include "mosaic/mosaic_grid.h"
#include "mosaic/mosaic_render.h"
#include "mosaic/mosaic_settings.h"

namespace tesserine {

// How a mosaic is made: with the copies of the picture a mosaic held in memory goes through (the
// default) or without (a poster), the picture buffer's quality, and whether it is encoded on the
// way for a JPEG save at that quality. `use_up`, when given, is the picture itself, which the
// engine may then use up: the copy through the picture buffer is made in its memory (for a
// caller that keeps nothing to undo, so that no second copy of a large picture is held).
// `grid`, when given, is the grid laid instead of the picture's own: a preview made of a reduced
// copy of the picture lays the grid of the picture it stands for, whose columns and rows the
// copy's rounded sides could change. `random`, when given, makes the mosaic's draws instead of the
// program's generator.
struct MosaicMaking {
  MosaicCopies copies = MosaicCopies::kThroughJpeg;
  int source_quality = kWorkJpegQuality;
  std::optional<int> encode_quality;
  Image* use_up = nullptr;
  std::optional<MosaicGrid> grid;
  RandomSequence* random = nullptr;
};

// The picture a mosaic is made from, as the engine works from it: in gray levels when the
// settings ask for them, copied through the picture buffer at the making's quality with
// kThroughJpeg (decoding a buffer always gives the same picture, so one decode serves every use),
// and the reference image, one pixel per grid cell (of the making's grid when it has one). Without
// a copy to make, the caller's picture is used where it lies and must outlive this.
struct MosaicSource {
  Image owned;     // the copy, when one was made
  ImageView view;  // the picture the engine works from: `owned`'s, or the caller's
  Image reference;
  // With a fine shift, the picture at two pixels a cell each way; empty otherwise.
  Image quadrants;
};

// With a host, pending events run during the copy and its token stops it part way (throwing
// Cancelled).
MosaicSource PrepareSource(const Image& picture, const MosaicSettings& settings,
                           const MosaicMaking& making, ProgressHost* host = nullptr);

// A mosaic whose every choice is made, ready to be rendered in memory or as a poster: it holds
// its source picture, its tiles and its plan for as long as its renderer is used.
class PreparedMosaic {
 public:
  // Makes the plan from `choose` (called in cell order on this thread), drawing from `random` (the
  // program's generator when null).
  PreparedMosaic(MosaicSource source, std::unique_ptr<MosaicTiles> tiles, const MosaicGrid& grid,
                 const MosaicSettings& settings, const TileChooser& choose,
                 RandomSequence* random = nullptr);
  PreparedMosaic(const PreparedMosaic&) = delete;
  PreparedMosaic& operator=(const PreparedMosaic&) = delete;

  const MosaicRenderer& Renderer() const { return renderer_; }
  const MosaicPlan& Plan() const { return plan_; }

 private:
  MosaicSource source_;
  std::unique_ptr<MosaicTiles> tiles_;
  MosaicPlan plan_;
  MosaicRenderer renderer_;
};

// The grid the making lays on a width x height picture: its own, or the picture's.
MosaicGrid GridOf(int width, int height, const MosaicSettings& settings,
                  const MosaicMaking& making);

// The prepared mosaic rendered in memory with the making's copies.
MosaicPicture RenderPrepared(const PreparedMosaic& mosaic, const MosaicMaking& making,
                             ProgressHost& host);

// After a failed run: the gauge back to 0 of 100, the status emptied.
void ReleaseHost(ProgressHost& host);

// The frame around a run: shows the running status; afterwards (or after an error, which is
// passed on) resets the gauge and empties the status.
void RunLocked(ProgressHost& host, const std::function<void()>& body,
               const char* status = kMosaicRunningStatus);

}  // namespace tesserine
