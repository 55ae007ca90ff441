#include "mosaic/mosaic_engine.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/codecs/jpeg_parallel.h"
#include "imaging/layered_image.h"
#include "imaging/operations.h"
#include "imaging/parallel.h"
#include "imaging/pixel_memory.h"
#include "imaging/random_range.h"
#include "imaging/resample.h"
#include "imaging/rotate.h"

namespace tesserine {
namespace {

// Largest angle any tile of this run can be turned by.
int MaxTiltMagnitude(const MosaicSettings& s) {
  return s.RandomTilt ? std::max(-kMinTilt, kMaxTilt) : std::abs(s.Tilt);
}

// Shifts a copy of the tile by (dr, dg, db) with clamping, then turns it.
void PrepareCell(const Image& pristine, Colour reference, Colour average, int angle,
                 Colour background, Image& scratch, Image& out) {
  scratch = pristine;
  IntensityRGBall(scratch, int{RedOf(reference)} - RedOf(average),
                  int{GreenOf(reference)} - GreenOf(average),
                  int{BlueOf(reference)} - BlueOf(average));
  if (angle == 0) {
    std::swap(scratch, out);
  } else {
    RotateInto(scratch, out, angle, background);
  }
}

}  // namespace

LaidCanvas LayTiles(const MosaicGrid& grid, const MosaicSettings& settings, const Image& reference,
                    const TileChooser& choose, ProgressHost& host) {
  const int tile = settings.TileSize;
  const int pitch = settings.TileSize + settings.Margin;
  int grown = tile, unused = 0;
  RotatedSize(tile, tile, MaxTiltMagnitude(settings), grown, unused);
  // Room for the overhang of tilted tiles in the last column and row, so the canvas never has to
  // be copied to grow; the part no tile reaches is cut off at the end.
  const int overhang = std::max(0, grown - tile);
  LaidCanvas canvas;
  canvas.picture = Image(grid.CanvasWidth + overhang, grid.CanvasHeight + overhang);
  Fill(canvas.picture, settings.BackgroundColour);
  canvas.width = grid.CanvasWidth;
  canvas.height = grid.CanvasHeight;

  host.SetGaugeMaximum(grid.Columns * grid.Rows);
  host.Step();

  std::vector<CellTile> cells(static_cast<std::size_t>(grid.Columns));
  std::vector<int> angles(static_cast<std::size_t>(grid.Columns));
  std::vector<Image> laid(static_cast<std::size_t>(grid.Columns));
  int placed = 0;
  for (int y = 0; y < grid.Rows; ++y) {
    // Draws happen here, on one thread and in cell order: the tile choice, then the tilt.
    for (int x = 0; x < grid.Columns; ++x) {
      cells[static_cast<std::size_t>(x)] = choose(x, y);
      angles[static_cast<std::size_t>(x)] =
          settings.RandomTilt ? RandomRange(kMinTilt, kMaxTilt) : -settings.Tilt;
    }
    ParallelFor(grid.Columns, [&](int x0, int x1) {
      Image scratch;
      for (int x = x0; x < x1; ++x) {
        const auto i = static_cast<std::size_t>(x);
        PrepareCell(*cells[i].tile, reference.ReadPixel(x, y), cells[i].average, angles[i],
                    settings.BackgroundColour, scratch, laid[i]);
      }
    });
    // Layers go down in the order they were added, each opaque over its whole rectangle. Each
    // worker lays every tile of the row, clipped to its own band of columns, so the bands can be
    // laid at the same time and overlapping tiles still cover each other in order.
    const int top = settings.Margin + y * pitch;
    const int band_width = canvas.picture.Width();
    ParallelFor(band_width, [&](int bx0, int bx1) {
      for (int x = 0; x < grid.Columns; ++x) {
        const Image& t = laid[static_cast<std::size_t>(x)];
        const int left = settings.Margin + x * pitch;
        const int x0 = std::max(left, bx0);
        const int x1 = std::min(left + t.Width(), bx1);
        if (x0 >= x1) continue;
        const std::size_t bytes = static_cast<std::size_t>(x1 - x0) * 3;
        for (int r = 0; r < t.Height(); ++r) {
          std::memcpy(canvas.picture.Row(top + r) + 3 * x0, t.Row(r) + 3 * (x0 - left), bytes);
        }
      }
    });
    for (int x = 0; x < grid.Columns; ++x) {
      const Image& t = laid[static_cast<std::size_t>(x)];
      const int left = settings.Margin + x * pitch;
      canvas.width = std::max(canvas.width, left + t.Width());
      canvas.height = std::max(canvas.height, top + t.Height());
      host.SetGaugePosition(++placed);
    }
    host.Step();
  }
  return canvas;
}

void BlendOverlay(Image& base, const ImageView& source, int width, int height,
                  std::initializer_list<int> opacities, ProgressHost* host) {
  const Resampler resampler(source, width, height, ResampleFilter::kFastLinear);
  const std::vector<int> passes(opacities);
  constexpr int kBlock = 16;
  const int blocks = (height + kBlock - 1) / kBlock;
  // One block of resampled rows per worker, made once for every pass and left unzeroed: the
  // resampler writes all of it before it is read.
  const std::size_t block_bytes = static_cast<std::size_t>(width) * 3 * kBlock;
  const int workers = WorkerCount();
  const std::unique_ptr<std::uint8_t[]> scratch(
      new std::uint8_t[block_bytes * static_cast<std::size_t>(workers)]);
  // Progress is reported between groups of blocks, from the calling thread only.
  constexpr int kSteps = 20;
  for (int step = 0; step < kSteps; ++step) {
    const int g0 = blocks * step / kSteps;
    const int g1 = blocks * (step + 1) / kSteps;
    const int count = g1 - g0;
    // One part per worker, each with its own block of scratch rows.
    ParallelFor(workers, [&](int w0, int w1) {
      for (int w = w0; w < w1; ++w) {
        std::uint8_t* over = scratch.get() + block_bytes * static_cast<std::size_t>(w);
        const int b0 = static_cast<int>(static_cast<long long>(count) * w / workers);
        const int b1 = static_cast<int>(static_cast<long long>(count) * (w + 1) / workers);
        for (int b = g0 + b0; b < g0 + b1; ++b) {
          const int y0 = b * kBlock;
          const int y1 = std::min(height, y0 + kBlock);
          resampler.RowsInto(y0, y1, over, std::ptrdiff_t{width} * 3);
          for (int y = y0; y < y1; ++y) {
            std::uint8_t* d = base.Row(y);
            const std::uint8_t* o = over + static_cast<std::size_t>(y - y0) * width * 3;
            for (int a : passes) BlendRow(d, o, static_cast<std::size_t>(width) * 3, a);
          }
        }
      }
    });
    if (host) {
      host->SetGaugePosition(100 * (step + 1) / kSteps);
      host->Step();
    }
  }
  if (host) host->SetGaugePosition(0);
}

void HandOverAndOverlay(LaidCanvas canvas, WorkingImage& working, const ImageView& source,
                        const MosaicGrid& grid, const MosaicSettings& settings,
                        ProgressHost& host) {
  host.SetGaugePosition(0);
  host.SetGaugeMaximum(100);
  // The copies take long on a large mosaic: events run between their strips, so a stop is seen.
  const ProgressFn let_events_run = [&host](int) { host.ProcessPendingEvents(); };
  std::vector<std::uint8_t> handover =
      EncodeJpegStrips(canvas.View(), kWorkJpegQuality, let_events_run, &host.Cancellation());
  // The mosaic is decoded into the canvas's own memory, which is no longer needed: a very large
  // mosaic is then held once, not twice.
  LayeredImage& picture = working.Picture();
  picture.KeepBaseLayerOnly();
  // A new picture: none of the source photo's camera metadata belongs to it.
  working.ForgetPhotoMetadata();
  picture.Base() = std::move(canvas.picture);
  DecodeJpegStrips(handover, "mosaic hand-over buffer", picture.Base(), let_events_run,
                   &host.Cancellation());
  handover = {};
  BlendOverlay(picture.Base(), source, grid.CanvasWidth, grid.CanvasHeight,
               {kFirstOverlayOpacity, settings.OverlayOpacity}, &host);
}

SourcePicture CopyThroughBuffer(const Image& picture, int quality, int tile_count,
                                ProgressHost* host) {
  SourcePicture out;
  {
    ProgressFn let_events_run;
    if (host) let_events_run = [host](int) { host->ProcessPendingEvents(); };
    const CancelToken* cancel = host ? &host->Cancellation() : nullptr;
    const std::vector<std::uint8_t> buffer =
        EncodeJpegStrips(picture.View(), quality, let_events_run, cancel);
    DecodeJpegStrips(buffer, "picture buffer", out.source, let_events_run, cancel);
  }
  const bool portrait = IsPortrait(out.source.Width(), out.source.Height());
  ResampleInto(out.source.View(), out.reference, portrait ? -1 : tile_count,
               portrait ? tile_count : -1, ResampleFilter::kBicubic);
  return out;
}

void ReleaseHost(ProgressHost& host) {
  host.SetGaugePosition(0);
  host.SetGaugeMaximum(100);
  host.SetStatus("");
}

void RunLocked(ProgressHost& host, const std::function<void()>& body) {
  // The run's large pictures follow one another: each freed one serves the next.
  const PixelMemoryReuse reuse;
  host.SetStatus(kMosaicRunningStatus);
  try {
    body();
  } catch (...) {
    ReleaseHost(host);
    throw;
  }
  host.SetStatus("");
}

}  // namespace tesserine
