#pragma once

// A mosaic too large to hold, rendered band by band straight into its file.

#include "imaging/codecs/poster_writer.h"
#include "imaging/image.h"
#include "imaging/progress_host.h"
#include "mosaic/mosaic_render.h"

namespace tesserine {

// Status key of a poster being written (the host words it).
inline constexpr char kPosterRunningStatus[] = "poster";

// The longer side of the reduced copy of a poster kept for showing it.
inline constexpr int kPosterPreviewSide = 4096;

struct PosterOutcome {
  int width = 0;
  int height = 0;
  // The poster reduced by a whole factor, its longer side at most kPosterPreviewSide: each pixel
  // the rounded mean of the block it stands for.
  Image reduced;
};

// Renders the mosaic into `writer` band by band, each band's regions on the pool, then hands it
// on; the writer encodes and writes it before the next band is rendered, so memory follows the
// width, never the height. The gauge counts the bands (its maximum is their number); pending
// events run after each, and a stop throws Cancelled there (the writer, dropped uncommitted,
// leaves nothing behind). Commits the writer after the last band.
PosterOutcome RenderPoster(const MosaicRenderer& renderer, PosterWriter& writer,
                           ProgressHost& host);

}  // namespace tesserine
