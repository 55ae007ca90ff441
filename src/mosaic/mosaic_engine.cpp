#include "mosaic/mosaic_engine.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "imaging/codecs/jpeg_codec.h"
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

// Shifts a copy of the tile by (dr, dg, db) with clamping, then turns it, making only the
// columns of each row that `spans` names.
void PrepareCell(const Image& pristine, Colour reference, Colour average, int angle,
                 Colour background, std::span<const ColumnSpan> spans, Image& scratch, Image& out) {
  scratch = pristine;
  IntensityRGBall(scratch, int{RedOf(reference)} - RedOf(average),
                  int{GreenOf(reference)} - GreenOf(average),
                  int{BlueOf(reference)} - BlueOf(average));
  if (angle == 0) {
    std::swap(scratch, out);
  } else {
    RotateInto(scratch, out, angle, background, spans);
  }
}

struct BoxSize {
  int width = 0;
  int height = 0;
};

// The size a tile takes on the canvas once turned by `angle`.
BoxSize LaidSize(const Image& tile, int angle) {
  if (angle == 0) return {tile.Width(), tile.Height()};
  BoxSize size;
  RotatedSize(tile.Width(), tile.Height(), angle, size.width, size.height);
  return size;
}

// For each row of the tile laid at column x of `row`, the columns [begin, end) that the tiles
// laid after it leave at least partly in view: those to its right in the row and those of the
// next row (`below`, empty for the last row), `pitch` apart. Only these columns need making and
// laying: every other pixel is covered by a later tile. `reach` is the widest box below.
void SpansInView(int x, int pitch, int reach, std::span<const BoxSize> row,
                 std::span<const BoxSize> below, std::vector<ColumnSpan>& spans) {
  const BoxSize own = row[static_cast<std::size_t>(x)];
  spans.assign(static_cast<std::size_t>(own.height), ColumnSpan{0, own.width});
  const int columns = static_cast<int>(row.size());
  const int first_below = std::max(0, x - (reach + pitch - 1) / pitch);
  std::vector<ColumnSpan> covers;
  for (int r = 0; r < own.height; ++r) {
    covers.clear();
    for (int k = x + 1; k < columns && (k - x) * pitch < own.width; ++k) {
      if (r < row[static_cast<std::size_t>(k)].height) {
        const int left = (k - x) * pitch;
        covers.push_back({left, left + row[static_cast<std::size_t>(k)].width});
      }
    }
    if (r >= pitch) {
      for (int k = first_below; k < static_cast<int>(below.size()) && (k - x) * pitch < own.width;
           ++k) {
        if (r - pitch < below[static_cast<std::size_t>(k)].height) {
          const int left = (k - x) * pitch;
          covers.push_back({left, left + below[static_cast<std::size_t>(k)].width});
        }
      }
    }
    // The first and last columns that no cover holds.
    int begin = 0, end = own.width;
    for (bool moved = true; moved;) {
      moved = false;
      for (const ColumnSpan& c : covers) {
        if (c.begin <= begin && c.end > begin) begin = c.end, moved = true;
        if (c.begin < end && c.end >= end) end = c.begin, moved = true;
      }
    }
    spans[static_cast<std::size_t>(r)] = begin < end ? ColumnSpan{begin, end} : ColumnSpan{};
  }
}

// Blends rows [y0, y1) of the overlay onto rows `stride` bytes apart starting at `rows` (the
// row y0), once for each opacity in turn, 16 rows at a time.
void BlendOverlayRows(const Resampler& overlay, std::uint8_t* rows, std::ptrdiff_t stride, int y0,
                      int y1, std::span<const int> opacities) {
  constexpr int kBlock = 16;
  const std::size_t row_bytes = static_cast<std::size_t>(overlay.Width()) * 3;
  // Kept by each thread from strip to strip: every byte is written before it is read.
  thread_local std::vector<std::uint8_t> held;
  if (held.size() < row_bytes * kBlock) held.resize(row_bytes * kBlock);
  for (int b0 = y0; b0 < y1; b0 += kBlock) {
    const int b1 = std::min(y1, b0 + kBlock);
    overlay.RowsInto(b0, b1, held.data(), static_cast<std::ptrdiff_t>(row_bytes));
    for (int y = b0; y < b1; ++y) {
      std::uint8_t* d = rows + (y - y0) * stride;
      const std::uint8_t* o = held.data() + static_cast<std::size_t>(y - b0) * row_bytes;
      if (opacities.size() == 2) {
        BlendRowTwice(d, o, row_bytes, opacities[0], opacities[1]);
      } else {
        for (int a : opacities) BlendRow(d, o, row_bytes, a);
      }
    }
  }
}

}  // namespace

LaidCanvas LayTiles(const MosaicGrid& grid, const MosaicSettings& settings, const Image& reference,
                    const TileChooser& choose, ProgressHost& host) {
  const int pitch = settings.TileSize + settings.Margin;
  const auto columns = static_cast<std::size_t>(grid.Columns);
  const std::size_t count = columns * static_cast<std::size_t>(grid.Rows);
  // Draws happen here, on one thread and in cell order: the tile choice, then the tilt. All are
  // drawn first: each tile's size once turned then gives the mosaic's size, and what of each tile
  // the tiles laid after it leave in view.
  std::vector<CellTile> cells(count);
  std::vector<int> angles(count);
  std::vector<BoxSize> sizes(count);
  LaidCanvas canvas;
  canvas.width = grid.CanvasWidth;
  canvas.height = grid.CanvasHeight;
  for (int y = 0, i = 0; y < grid.Rows; ++y) {
    for (int x = 0; x < grid.Columns; ++x, ++i) {
      const auto k = static_cast<std::size_t>(i);
      cells[k] = choose(x, y);
      angles[k] = settings.RandomTilt ? RandomRange(kMinTilt, kMaxTilt) : -settings.Tilt;
      sizes[k] = LaidSize(*cells[k].tile, angles[k]);
      canvas.width = std::max(canvas.width, settings.Margin + x * pitch + sizes[k].width);
      canvas.height = std::max(canvas.height, settings.Margin + y * pitch + sizes[k].height);
    }
  }
  // The canvas has the mosaic's size from the start; tilted tiles overhanging it are cut.
  canvas.picture = Image(canvas.width, canvas.height);
  Fill(canvas.picture, settings.BackgroundColour);

  host.SetGaugeMaximum(grid.Columns * grid.Rows);
  host.Step();

  std::vector<Image> laid(columns);
  std::vector<std::vector<ColumnSpan>> spans(columns);
  int placed = 0;
  for (int y = 0; y < grid.Rows; ++y) {
    const std::size_t first = static_cast<std::size_t>(y) * columns;
    const std::span<const BoxSize> row(sizes.data() + first, columns);
    const std::span<const BoxSize> below =
        y + 1 < grid.Rows ? std::span<const BoxSize>(sizes.data() + first + columns, columns)
                          : std::span<const BoxSize>();
    int reach = 1;
    for (const BoxSize& b : below) reach = std::max(reach, b.width);
    ParallelFor(grid.Columns, [&](int x0, int x1) {
      Image scratch;
      for (int x = x0; x < x1; ++x) {
        const auto i = static_cast<std::size_t>(x);
        const CellTile& cell = cells[first + i];
        SpansInView(x, pitch, reach, row, below, spans[i]);
        PrepareCell(*cell.tile, reference.ReadPixel(x, y), cell.average, angles[first + i],
                    settings.BackgroundColour, spans[i], scratch, laid[i]);
      }
    });
    // Layers go down in the order they were added, each opaque over its whole rectangle; only
    // the parts left in view by the later tiles are laid. Each worker lays every tile of the
    // row, clipped to its own band of columns, so the bands can be laid at the same time and
    // overlapping tiles still cover each other in order.
    const int top = settings.Margin + y * pitch;
    const int rows_in_canvas = canvas.height - top;
    ParallelFor(canvas.width, [&](int bx0, int bx1) {
      for (int x = 0; x < grid.Columns; ++x) {
        const Image& t = laid[static_cast<std::size_t>(x)];
        const std::vector<ColumnSpan>& in_view = spans[static_cast<std::size_t>(x)];
        const int left = settings.Margin + x * pitch;
        if (std::max(left, bx0) >= std::min(left + t.Width(), bx1)) continue;
        const int rows = std::min(t.Height(), rows_in_canvas);
        for (int r = 0; r < rows; ++r) {
          const ColumnSpan span = in_view[static_cast<std::size_t>(r)];
          const int x0 = std::max(left + span.begin, bx0);
          const int x1 = std::min(left + span.end, bx1);
          if (x0 >= x1) continue;
          std::memcpy(canvas.picture.Row(top + r) + 3 * x0, t.Row(r) + 3 * (x0 - left),
                      static_cast<std::size_t>(x1 - x0) * 3);
        }
      }
    });
    for (int x = 0; x < grid.Columns; ++x) host.SetGaugePosition(++placed);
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
  // Progress is reported between groups of blocks, from the calling thread only.
  constexpr int kSteps = 20;
  for (int step = 0; step < kSteps; ++step) {
    const int g0 = blocks * step / kSteps;
    const int g1 = blocks * (step + 1) / kSteps;
    ParallelFor(g1 - g0, [&](int b0, int b1) {
      const int y0 = (g0 + b0) * kBlock;
      const int y1 = std::min(height, (g0 + b1) * kBlock);
      BlendOverlayRows(resampler, base.Row(y0), base.Stride(), y0, y1, passes);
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
  const int width = canvas.width;
  const int height = canvas.height;
  const JpegStripLayout strips = JpegStripsOf(width, height);
  LayeredImage& picture = working.Picture();
  if (strips.count == 0) {
    // A small mosaic: one buffer, decoded in one piece, then the overlay.
    const ProgressFn let_events_run = [&host](int) { host.ProcessPendingEvents(); };
    const ImageView laid = canvas.View();
    picture.KeepBaseLayerOnly();
    picture.Base() = std::move(canvas.picture);
    CopyThroughJpegStrips(laid, kWorkJpegQuality, "mosaic hand-over buffer", picture.Base(),
                          let_events_run, &host.Cancellation());
    BlendOverlay(picture.Base(), source, grid.CanvasWidth, grid.CanvasHeight,
                 {kFirstOverlayOpacity, settings.OverlayOpacity}, &host);
    // A new picture: none of the source photo's camera metadata belongs to it.
    working.ForgetPhotoMetadata();
    return;
  }
  // A large mosaic goes through the buffer strip by strip, each strip encoded, decoded back in
  // place and overlaid by one worker while the data is at hand: the canvas is the only full
  // copy ever held, and it becomes the working image's picture.
  picture.KeepBaseLayerOnly();
  picture.Base() = std::move(canvas.picture);
  Image& base = picture.Base();
  std::uint8_t* const data = base.Data();
  // Rows keep the canvas's own stride during the pass (it may be wider than the mosaic, for the
  // overhang of tilted tiles); each finished strip then moves up to the mosaic's stride. A strip
  // moved only lands where strips already finished lay, never on one still being worked on.
  const std::ptrdiff_t wide = base.Stride();
  const std::ptrdiff_t narrow = std::ptrdiff_t{width} * 3;
  const Resampler overlay(source, grid.CanvasWidth, grid.CanvasHeight, ResampleFilter::kFastLinear);
  const int opacities[] = {kFirstOverlayOpacity, settings.OverlayOpacity};
  const CancelToken& cancel = host.Cancellation();
  // A picture saved right after is encoded for the save strip by strip as each is finished, in
  // the same cut as the save's.
  std::optional<JpegStripPieces> for_save;
  if (working.EncodesAheadForSave()) {
    for_save = JpegStripPieces{width, height, working.JpegQuality(), {}};
    for_save->pieces.resize(static_cast<std::size_t>(strips.count));
  }
  ParallelForOrdered(
      strips.count,
      [&](int s) {
        if (cancel.IsCancelled()) return;
        const int top = s * strips.height;
        const int rows = std::min(strips.height, height - top);
        std::uint8_t* const rows_data = data + top * wide;
        RoundTripJpegStrip({rows_data, width, rows, wide}, kWorkJpegQuality,
                           "mosaic hand-over buffer", rows_data, wide);
        BlendOverlayRows(overlay, rows_data, wide, top, std::min(top + rows, grid.CanvasHeight),
                         opacities);
        if (for_save) {
          // Encoded where each thread keeps its buffer, then kept at its own size.
          thread_local std::vector<std::uint8_t> encoded;
          EncodeJpegInto({rows_data, width, rows, wide}, for_save->quality, encoded);
          for_save->pieces[static_cast<std::size_t>(s)].assign(encoded.begin(), encoded.end());
        }
      },
      [&](int s) {
        if (narrow != wide) {
          const int top = s * strips.height;
          const int end = std::min(top + strips.height, height);
          for (int y = top; y < end; ++y) {
            std::memmove(data + y * narrow, data + y * wide, static_cast<std::size_t>(narrow));
          }
        }
        host.SetGaugePosition(100 * (s + 1) / strips.count);
        host.Step();
      });
  cancel.ThrowIfCancelled();
  base.ReshapeWithin(width, height);
  host.SetGaugePosition(0);
  // A new picture: none of the source photo's camera metadata belongs to it.
  working.ForgetPhotoMetadata();
  if (for_save) working.KeepEncodedForSave(std::move(*for_save));
}

namespace {

// Copies `picture` through the buffer into `out`, which may be the picture itself, then makes
// the reference image.
void CopyThroughBufferInto(const ImageView& picture, int quality, int tile_count,
                           ProgressHost* host, SourcePicture& out) {
  {
    ProgressFn let_events_run;
    if (host) let_events_run = [host](int) { host->ProcessPendingEvents(); };
    const CancelToken* cancel = host ? &host->Cancellation() : nullptr;
    CopyThroughJpegStrips(picture, quality, "picture buffer", out.source, let_events_run, cancel);
  }
  const bool portrait = IsPortrait(out.source.Width(), out.source.Height());
  ResampleInto(out.source.View(), out.reference, portrait ? -1 : tile_count,
               portrait ? tile_count : -1, ResampleFilter::kBicubic);
}

}  // namespace

SourcePicture CopyThroughBuffer(const Image& picture, int quality, int tile_count,
                                ProgressHost* host) {
  SourcePicture out;
  CopyThroughBufferInto(picture.View(), quality, tile_count, host, out);
  return out;
}

SourcePicture CopyThroughBuffer(Image&& picture, int quality, int tile_count, ProgressHost* host) {
  SourcePicture out;
  out.source = std::move(picture);
  CopyThroughBufferInto(out.source.View(), quality, tile_count, host, out);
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
