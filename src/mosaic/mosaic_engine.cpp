/*
 * Carries a mosaic from the caller's picture to a rendered result, whatever the tiles are.
 * PrepareSource makes the working picture and its one-pixel-per-cell reference, PreparedMosaic
 * turns these and the tiles into a plan and a renderer, and RenderPrepared runs that renderer.
 * RunLocked wraps such work so that the host is restored when it throws.
 */
#include "mosaic/mosaic_engine.h"

#include "imaging/codecs/jpeg_parallel.h"
#include "imaging/operations.h"
#include "imaging/pixel_memory.h"
#include "imaging/resample.h"

namespace tesserine {

MosaicSource PrepareSource(const Image& picture, const MosaicSettings& settings,
                           const MosaicMaking& making, ProgressHost* host) {
  MosaicSource out;
  const bool through_jpeg = making.copies == MosaicCopies::kThroughJpeg;
  // A picture the engine may use up holds its own gray conversion and copy; a copy is made
  // otherwise, or nothing at all when the picture serves as it is.
  if (making.use_up != nullptr && (settings.GrayLevels || through_jpeg)) {
    // `picture` may be this very image and so be emptied by the move; the steps below therefore
    // read `out.owned` whenever it holds pixels.
    out.owned = std::move(*making.use_up);
  } else if (settings.GrayLevels) {
    out.owned = picture;
  }
  // Done before the JPEG copy, so that the copy is made from the gray picture.
  if (settings.GrayLevels) ConvertToGray(out.owned);
  if (through_jpeg) {
    ProgressFn let_events_run;
    if (host) let_events_run = [host](int) { host->ProcessPendingEvents(); };
    const CancelToken* cancel = host ? &host->Cancellation() : nullptr;
    // Made in the memory of a picture already the engine's own.
    const ImageView from = out.owned.Empty() ? picture.View() : out.owned.View();
    CopyThroughJpegStrips(from, making.source_quality, "picture buffer", out.owned, let_events_run,
                          cancel);
  }
  out.view = out.owned.Empty() ? picture.View() : out.owned.View();
  if (making.grid) {
    ResampleInto(out.view, out.reference, making.grid->Columns, making.grid->Rows,
                 ResampleFilter::kBicubic);
    return out;
  }
  const bool portrait = IsPortrait(out.view.width, out.view.height);
  // The tile count fixes the longer side and -1 stands for the other: with a count of 40, a 3000 x
  // 4000 picture asks for 40 rows, a square one for 40 columns.
  ResampleInto(out.view, out.reference, portrait ? -1 : settings.TileCount,
               portrait ? settings.TileCount : -1, ResampleFilter::kBicubic);
  return out;
}

MosaicGrid GridOf(int width, int height, const MosaicSettings& settings,
                  const MosaicMaking& making) {
  return making.grid ? *making.grid : ComputeMosaicGrid(width, height, settings);
}

// Members are initialised in the order the class declares them. The plan reads the stored source
// and tiles, and the renderer reads all three, so reordering the declarations would use members
// before they exist.
PreparedMosaic::PreparedMosaic(MosaicSource source, std::unique_ptr<MosaicTiles> tiles,
                               const MosaicGrid& grid, const MosaicSettings& settings,
                               const TileChooser& choose, RandomSequence* random)
    : source_(std::move(source)),
      tiles_(std::move(tiles)),
      plan_(PlanMosaic(grid, settings, source_.reference, *tiles_, choose, random,
                       source_.quadrants)),
      renderer_(plan_, *tiles_, source_.view) {}

MosaicPicture RenderPrepared(const PreparedMosaic& mosaic, const MosaicMaking& making,
                             ProgressHost& host) {
  return RenderMosaicPicture(mosaic.Renderer(), making.copies, making.encode_quality, host);
}

void ReleaseHost(ProgressHost& host) {
  host.SetGaugePosition(0);
  host.SetGaugeMaximum(100);
  host.SetStatus("");
}

void RunLocked(ProgressHost& host, const std::function<void()>& body, const char* status) {
  // The run's large pictures follow one another: each freed one serves the next.
  const PixelMemoryReuse reuse;
  host.SetStatus(status);
  try {
    body();
  } catch (...) {
    // Cancellation passes through here like any other exception: the host is restored, then the
    // caller still receives it.
    ReleaseHost(host);
    throw;
  }
  host.SetStatus("");
}

}  // namespace tesserine
