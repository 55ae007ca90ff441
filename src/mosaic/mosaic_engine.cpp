#include "mosaic/mosaic_engine.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/jpeg_parallel.h"
#include "imaging/codecs/jpeg_round_trip.h"
#include "imaging/layered_image.h"
#include "imaging/operations.h"
#include "imaging/parallel.h"
#include "imaging/pixel_memory.h"
#include "imaging/random_range.h"
#include "imaging/resample.h"
#include "imaging/rotate.h"

namespace tesserine {
namespace {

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

// Every draw of a mosaic, made on the calling thread in cell order (the tile choice, then the
// tilt) before anything is laid: each tile's size once turned then gives the mosaic's size, and
// what of each tile the tiles laid after it leave in view.
struct DrawnTiles {
  std::vector<CellTile> cells;
  std::vector<int> angles;
  std::vector<BoxSize> sizes;
  int width = 0;
  int height = 0;
};

DrawnTiles DrawTiles(const MosaicGrid& grid, const MosaicSettings& settings,
                     const TileChooser& choose) {
  const int pitch = settings.TileSize + settings.Margin;
  const std::size_t count =
      static_cast<std::size_t>(grid.Columns) * static_cast<std::size_t>(grid.Rows);
  DrawnTiles drawn;
  drawn.cells.resize(count);
  drawn.angles.resize(count);
  drawn.sizes.resize(count);
  drawn.width = grid.CanvasWidth;
  drawn.height = grid.CanvasHeight;
  for (int y = 0, i = 0; y < grid.Rows; ++y) {
    for (int x = 0; x < grid.Columns; ++x, ++i) {
      const auto k = static_cast<std::size_t>(i);
      drawn.cells[k] = choose(x, y);
      drawn.angles[k] = settings.RandomTilt ? RandomRange(kMinTilt, kMaxTilt) : -settings.Tilt;
      drawn.sizes[k] = LaidSize(*drawn.cells[k].tile, drawn.angles[k]);
      drawn.width = std::max(drawn.width, settings.Margin + x * pitch + drawn.sizes[k].width);
      drawn.height = std::max(drawn.height, settings.Margin + y * pitch + drawn.sizes[k].height);
    }
  }
  return drawn;
}

// Gives the background colour to the pixels of canvas row `at`, columns [x0, x1), that no tile
// of rows 0 .. `last_row` covers with its box.
void FillUncovered(const DrawnTiles& drawn, const MosaicSettings& settings, int columns,
                   int last_row, int tallest, int widest, int at, int x0, int x1,
                   std::uint8_t* row) {
  const int pitch = settings.TileSize + settings.Margin;
  const std::uint8_t rgb[3] = {RedOf(settings.BackgroundColour), GreenOf(settings.BackgroundColour),
                               BlueOf(settings.BackgroundColour)};
  auto fill = [&](int from, int to) {
    for (int x = std::max(from, x0); x < std::min(to, x1); ++x) std::memcpy(row + 3 * x, rgb, 3);
  };
  // The tile rows whose boxes can reach this canvas row.
  int first_row = last_row;
  while (first_row > 0 && settings.Margin + (first_row - 1) * pitch + tallest > at) --first_row;
  // Boxes start at their cells' left edges, in column order: a sweep finds the gaps.
  int covered = x0;
  for (int x = std::max(0, (x0 - settings.Margin - widest) / pitch); x < columns; ++x) {
    const int left = settings.Margin + x * pitch;
    if (left >= x1) break;
    int right = left;
    for (int y = first_row; y <= last_row; ++y) {
      const int top = settings.Margin + y * pitch;
      const auto k = static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) +
                     static_cast<std::size_t>(x);
      if (top <= at && at < top + drawn.sizes[k].height) {
        right = std::max(right, left + drawn.sizes[k].width);
      }
    }
    if (right == left) continue;
    if (left > covered) fill(covered, left);
    covered = std::max(covered, right);
  }
  fill(covered, x1);
}

// Lays the drawn tiles on `canvas` (of the drawn size) as LayTiles says. Pixels that no tile's box
// covers take the background colour as the rows of tiles reach them, so the canvas is written
// once. After each row of tiles, `rows_final(n)` (when given) tells that the canvas's rows
// [0, n) will not change again: tiles reach only right and down from their cells.
void LayDrawnTiles(const DrawnTiles& drawn, const MosaicGrid& grid, const MosaicSettings& settings,
                   const Image& reference, Image& canvas, ProgressHost& host,
                   const std::function<void(int)>& rows_final) {
  const int pitch = settings.TileSize + settings.Margin;
  const auto columns = static_cast<std::size_t>(grid.Columns);
  int tallest = 1, widest = 1;
  for (const BoxSize& b : drawn.sizes) {
    tallest = std::max(tallest, b.height);
    widest = std::max(widest, b.width);
  }

  host.SetGaugeMaximum(grid.Columns * grid.Rows);
  host.Step();

  // Tiles turned by a non-zero angle are made here, the others laid straight from the pristine
  // tile; each is shifted by the cell's reference colour minus the tile's average on the way.
  std::vector<Image> turned(columns);
  std::vector<IntensityShift> shifts(columns);
  std::vector<std::vector<ColumnSpan>> spans(columns);
  int placed = 0;
  int final_rows = 0;
  for (int y = 0; y < grid.Rows; ++y) {
    const std::size_t first = static_cast<std::size_t>(y) * columns;
    const std::span<const BoxSize> row(drawn.sizes.data() + first, columns);
    const std::span<const BoxSize> below =
        y + 1 < grid.Rows ? std::span<const BoxSize>(drawn.sizes.data() + first + columns, columns)
                          : std::span<const BoxSize>();
    int reach = 1;
    for (const BoxSize& b : below) reach = std::max(reach, b.width);
    ParallelFor(grid.Columns, [&](int x0, int x1) {
      for (int x = x0; x < x1; ++x) {
        const auto i = static_cast<std::size_t>(x);
        const CellTile& cell = drawn.cells[first + i];
        const Colour r = reference.ReadPixel(x, y);
        shifts[i] = IntensityShift(int{RedOf(r)} - RedOf(cell.average),
                                   int{GreenOf(r)} - GreenOf(cell.average),
                                   int{BlueOf(r)} - BlueOf(cell.average));
        SpansInView(x, pitch, reach, row, below, spans[i]);
        if (const int angle = drawn.angles[first + i]; angle != 0) {
          RotateInto(*cell.tile, turned[i], angle, settings.BackgroundColour, spans[i], &shifts[i]);
        }
      }
    });
    // Layers go down in the order they were added, each opaque over its whole rectangle; only
    // the parts left in view by the later tiles are laid. Each worker lays every tile of the
    // row, clipped to its own band of columns, so the bands can be laid at the same time and
    // overlapping tiles still cover each other in order. The canvas rows this row of tiles makes
    // final get the background where no box covers them.
    const int top = settings.Margin + y * pitch;
    const int now_final = y + 1 < grid.Rows ? top + pitch : drawn.height;
    ParallelFor(drawn.width, [&](int bx0, int bx1) {
      for (int x = 0; x < grid.Columns; ++x) {
        const auto i = static_cast<std::size_t>(x);
        const bool straight = drawn.angles[first + i] == 0;
        const Image& t = straight ? *drawn.cells[first + i].tile : turned[i];
        const IntensityShift& shift = shifts[i];
        const std::vector<ColumnSpan>& in_view = spans[i];
        const int left = settings.Margin + x * pitch;
        if (std::max(left, bx0) >= std::min(left + t.Width(), bx1)) continue;
        for (int r = 0; r < t.Height(); ++r) {
          const ColumnSpan span = in_view[static_cast<std::size_t>(r)];
          const int x0 = std::max(left + span.begin, bx0);
          const int x1 = std::min(left + span.end, bx1);
          if (x0 >= x1) continue;
          std::uint8_t* to = canvas.Row(top + r) + 3 * x0;
          const std::uint8_t* from = t.Row(r) + 3 * (x0 - left);
          const auto bytes = static_cast<std::size_t>(x1 - x0) * 3;
          if (straight && !shift.IsNone()) {
            shift.Apply(from, to, bytes);
          } else {
            std::memcpy(to, from, bytes);
          }
        }
      }
      for (int at = final_rows; at < now_final; ++at) {
        FillUncovered(drawn, settings, grid.Columns, y, tallest, widest, at, bx0, bx1,
                      canvas.Row(at));
      }
    });
    final_rows = now_final;
    for (int x = 0; x < grid.Columns; ++x) host.SetGaugePosition(++placed);
    if (rows_final) rows_final(final_rows);
    host.Step();
  }
}

// The drawn tiles laid on a canvas of their own, all at once.
LaidCanvas LaidOnNewCanvas(const DrawnTiles& drawn, const MosaicGrid& grid,
                           const MosaicSettings& settings, const Image& reference,
                           ProgressHost& host) {
  LaidCanvas canvas;
  canvas.width = drawn.width;
  canvas.height = drawn.height;
  canvas.picture = Image(drawn.width, drawn.height);
  LayDrawnTiles(drawn, grid, settings, reference, canvas.picture, host, {});
  return canvas;
}

// The hand-over of a large canvas, strip by strip: each strip's round trip through the JPEG
// buffer, the overlay and (for a picture saved right after) its encoding for the save, done by
// one thread while the data is at hand, as soon as the strip's rows of the canvas are final.
// Held by a shared pointer: a helper posted to the pool may start after the owner is done, and
// then only sees that it is closed.
class StripHandOver : public std::enable_shared_from_this<StripHandOver> {
 public:
  StripHandOver(Image& canvas, JpegStripLayout strips, const ImageView& source,
                const MosaicGrid& grid, const MosaicSettings& settings,
                std::optional<JpegStripPieces>& for_save, const CancelToken& cancel)
      : canvas_(canvas),
        strips_(strips),
        overlay_(source, grid.CanvasWidth, grid.CanvasHeight, ResampleFilter::kFastLinear),
        overlay_height_(grid.CanvasHeight),
        opacities_{kFirstOverlayOpacity, settings.OverlayOpacity},
        for_save_(for_save),
        cancel_(cancel),
        done_(static_cast<std::size_t>(strips.count), 0) {}

  StripHandOver(const StripHandOver&) = delete;
  StripHandOver& operator=(const StripHandOver&) = delete;

  // Ends the hand-over's use of the canvas: strips still running on the pool are waited for;
  // those not started are dropped.
  void Close() {
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    ready_ = next_;
    changed_.wait(lock, [this] { return running_ == 0; });
  }

  // The canvas's rows [0, rows) are final: their strips are handed over on the pool's threads
  // while the caller goes on.
  void RowsFinal(int rows) {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_ = rows >= canvas_.Height() ? strips_.count : rows / strips_.height;
    StartHelpers();
  }

  // Hands over every strip left on this thread and the pool's; the gauge (0 to 100) follows the
  // strips finished in order, and pending events run after each. Passes on the first failure of
  // a strip, and stops (throwing Cancelled) when the host's token is cancelled.
  void Finish(ProgressHost& host) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ready_ = strips_.count;
      StartHelpers();
    }
    host.SetGaugePosition(0);
    host.SetGaugeMaximum(100);
    int reported = 0;
    auto report = [&] {
      for (;;) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (reported >= strips_.count || !done_[static_cast<std::size_t>(reported)]) return;
        }
        ++reported;
        host.SetGaugePosition(100 * reported / strips_.count);
        host.Step();
      }
    };
    while (TakeAndHandOver()) report();
    // Every strip is taken: those the helpers took are waited for.
    for (;;) {
      report();
      std::unique_lock<std::mutex> lock(mutex_);
      if (finished_ >= next_) break;
      changed_.wait(lock);
    }
    if (failure_) std::rethrow_exception(failure_);
    cancel_.ThrowIfCancelled();
    report();
  }

 private:
  // Called with the mutex held.
  void StartHelpers() {
    const int wanted = std::min(WorkerCount() - 1, ready_ - next_);
    while (posted_ < wanted) {
      ++posted_;
      RunInBackground([self = shared_from_this()] { self->Help(); });
    }
  }

  // A pool thread's part: strips while any is ready.
  void Help() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_) {
        --posted_;
        return;
      }
      ++running_;
    }
    while (TakeAndHandOver()) {
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    --posted_;
    changed_.notify_all();
  }

  // Hands over the next ready strip; false when none is ready.
  bool TakeAndHandOver() {
    int s;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (next_ >= ready_) return false;
      s = next_++;
    }
    std::exception_ptr failure;
    if (!cancel_.IsCancelled()) {
      try {
        HandOver(s);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure && !failure_) {
      failure_ = failure;
      ready_ = next_;  // the strips not yet started are dropped
    }
    done_[static_cast<std::size_t>(s)] = 1;
    ++finished_;
    changed_.notify_all();
    return true;
  }

  void HandOver(int s) {
    const int width = canvas_.Width();
    const std::ptrdiff_t stride = canvas_.Stride();
    const int top = s * strips_.height;
    const int rows = std::min(strips_.height, canvas_.Height() - top);
    std::uint8_t* const data = canvas_.Row(top);
    RoundTripJpeg({data, width, rows, stride}, kWorkJpegQuality, "mosaic hand-over buffer", data,
                  stride);
    BlendOverlayRows(overlay_, data, stride, top, std::min(top + rows, overlay_height_),
                     opacities_);
    if (for_save_) {
      // Encoded where each thread keeps its buffer, then kept at its own size.
      thread_local std::vector<std::uint8_t> encoded;
      EncodeJpegInto({data, width, rows, stride}, for_save_->quality, encoded);
      for_save_->pieces[static_cast<std::size_t>(s)].assign(encoded.begin(), encoded.end());
    }
  }

  Image& canvas_;
  const JpegStripLayout strips_;
  const Resampler overlay_;
  const int overlay_height_;
  const int opacities_[2];
  std::optional<JpegStripPieces>& for_save_;
  const CancelToken& cancel_;

  std::mutex mutex_;
  std::condition_variable changed_;
  int ready_ = 0;     // strips whose rows are final (or, after a failure, those started)
  int next_ = 0;      // the next strip to start
  int finished_ = 0;  // strips ended, handed over or dropped for a stop
  int posted_ = 0;    // helpers posted to the pool and not yet ended
  int running_ = 0;   // helpers started and not yet ended
  bool closed_ = false;
  std::vector<char> done_;
  std::exception_ptr failure_;
};

// Closes the hand-over when its scope ends, however it ends.
struct ClosedOnExit {
  StripHandOver& handover;
  ~ClosedOnExit() { handover.Close(); }
};

// A picture saved right after is encoded for the save strip by strip as each is finished, in
// the same cut as the save's.
std::optional<JpegStripPieces> EncodingForSave(const WorkingImage& working, int width, int height,
                                               JpegStripLayout strips) {
  std::optional<JpegStripPieces> for_save;
  if (working.EncodesAheadForSave()) {
    for_save = JpegStripPieces{width, height, working.JpegQuality(), {}};
    for_save->pieces.resize(static_cast<std::size_t>(strips.count));
  }
  return for_save;
}

// The handed-over canvas becomes the working image's picture.
void TakeHandedOver(Image&& canvas, WorkingImage& working, std::optional<JpegStripPieces>& for_save,
                    ProgressHost& host) {
  LayeredImage& picture = working.Picture();
  picture.KeepBaseLayerOnly();
  picture.Base() = std::move(canvas);
  host.SetGaugePosition(0);
  // A new picture: none of the source photo's camera metadata belongs to it.
  working.ForgetPhotoMetadata();
  if (for_save) working.KeepEncodedForSave(std::move(*for_save));
}

}  // namespace

LaidCanvas LayTiles(const MosaicGrid& grid, const MosaicSettings& settings, const Image& reference,
                    const TileChooser& choose, ProgressHost& host) {
  return LaidOnNewCanvas(DrawTiles(grid, settings, choose), grid, settings, reference, host);
}

void LayTilesAndHandOver(const MosaicGrid& grid, const MosaicSettings& settings,
                         const Image& reference, const TileChooser& choose, WorkingImage& working,
                         const ImageView& source, ProgressHost& host) {
  const DrawnTiles drawn = DrawTiles(grid, settings, choose);
  const JpegStripLayout strips = JpegStripsOf(drawn.width, drawn.height);
  if (strips.count == 0) {
    // A small mosaic goes through the buffer in one piece once laid.
    HandOverAndOverlay(LaidOnNewCanvas(drawn, grid, settings, reference, host), working, source,
                       grid, settings, host);
    return;
  }
  // The canvas outlives the hand-over, whose strips may still be running when a stop unwinds.
  Image canvas(drawn.width, drawn.height);
  std::optional<JpegStripPieces> for_save =
      EncodingForSave(working, drawn.width, drawn.height, strips);
  {
    const auto handover = std::make_shared<StripHandOver>(canvas, strips, source, grid, settings,
                                                          for_save, host.Cancellation());
    const ClosedOnExit closed{*handover};
    LayDrawnTiles(drawn, grid, settings, reference, canvas, host,
                  [&handover](int rows) { handover->RowsFinal(rows); });
    handover->Finish(host);
  }
  TakeHandedOver(std::move(canvas), working, for_save, host);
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
  // The canvas is cut to the mosaic's size: rows keep their place when only the height shrinks.
  if (canvas.picture.Width() != width) canvas.picture = ToImage(canvas.View());
  canvas.picture.ReshapeWithin(width, height);
  const JpegStripLayout strips = JpegStripsOf(width, height);
  if (strips.count == 0) {
    // A small mosaic: one buffer, decoded in one piece, then the overlay.
    const ProgressFn let_events_run = [&host](int) { host.ProcessPendingEvents(); };
    const ImageView laid = canvas.View();
    LayeredImage& picture = working.Picture();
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
  // A large mosaic goes through the buffer strip by strip in its own memory: the canvas is the
  // only full copy ever held, and it becomes the working image's picture.
  std::optional<JpegStripPieces> for_save = EncodingForSave(working, width, height, strips);
  {
    const auto handover = std::make_shared<StripHandOver>(canvas.picture, strips, source, grid,
                                                          settings, for_save, host.Cancellation());
    const ClosedOnExit closed{*handover};
    handover->Finish(host);
  }
  TakeHandedOver(std::move(canvas.picture), working, for_save, host);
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
