#include "mosaic/mosaic_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <unordered_map>
#include <vector>

#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/jpeg_round_trip.h"
#include "imaging/layered_image.h"
#include "imaging/operations.h"
#include "imaging/parallel.h"
#include "imaging/pixel_memory.h"
#include "imaging/random_range.h"
#include "imaging/rotate.h"

namespace tesserine {
namespace {

using Cell = MosaicPlan::Cell;

// For each row of the box of the tile laid at column x of `row`, the columns [begin, end) that
// the tiles laid after it leave at least partly in view: those to its right in the row and those
// of the next row (`below`, empty for the last row), `pitch` apart. Every other pixel of the box
// is covered by a later tile, so it need not be made. `reach` is at least the widest box below.
void SpansInView(int x, int pitch, int reach, std::span<const Cell> row,
                 std::span<const Cell> below, std::vector<ColumnSpan>& spans) {
  const Cell& own = row[static_cast<std::size_t>(x)];
  spans.assign(own.height, ColumnSpan{0, own.width});
  const int columns = static_cast<int>(row.size());
  const int first_below = std::max(0, x - (reach + pitch - 1) / pitch);
  thread_local std::vector<ColumnSpan> covers;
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

// Fills `h` rows of `w` pixels with one colour.
void FillRows(std::uint8_t* out, std::ptrdiff_t stride, int w, int h, Colour colour) {
  if (w <= 0 || h <= 0) return;
  const std::uint8_t rgb[3] = {RedOf(colour), GreenOf(colour), BlueOf(colour)};
  const std::size_t bytes = static_cast<std::size_t>(w) * 3;
  std::memcpy(out, rgb, 3);
  for (std::size_t done = 3; done < bytes;) {
    const std::size_t n = std::min(done, bytes - done);
    std::memcpy(out + done, out, n);
    done += n;
  }
  for (int r = 1; r < h; ++r) std::memcpy(out + r * stride, out, bytes);
}

// Blends rows [y0, y1), columns [x0, x1), of the overlay onto rows `stride` bytes apart starting
// at `rows` (row y0, column x0), at 40 then at `opacity`, 16 rows at a time.
void BlendOverlayRows(const Resampler& overlay, int x0, int x1, int y0, int y1, std::uint8_t* rows,
                      std::ptrdiff_t stride, int first, int second) {
  constexpr int kBlock = 16;
  const std::size_t row_bytes = static_cast<std::size_t>(x1 - x0) * 3;
  // Kept by each thread from call to call: every byte is written before it is read.
  thread_local std::vector<std::uint8_t> held;
  if (held.size() < row_bytes * kBlock) held.resize(row_bytes * kBlock);
  for (int b0 = y0; b0 < y1; b0 += kBlock) {
    const int b1 = std::min(y1, b0 + kBlock);
    overlay.RowsInto(b0, b1, x0, x1, held.data(), static_cast<std::ptrdiff_t>(row_bytes));
    for (int y = b0; y < b1; ++y) {
      BlendRowTwice(rows + (y - y0) * stride,
                    held.data() + static_cast<std::size_t>(y - b0) * row_bytes, row_bytes, first,
                    second);
    }
  }
}

// The sRGB means of a tile's four quadrants (top-left, top-right, bottom-left, bottom-right).
std::array<std::array<int, 3>, 4> QuadrantMeans(const ImageView& tile) {
  std::array<std::array<int, 3>, 4> means{};
  const int half_w = tile.width / 2, half_h = tile.height / 2;
  for (int q = 0; q < 4; ++q) {
    const int x0 = q % 2 == 0 ? 0 : half_w, x1 = q % 2 == 0 ? half_w : tile.width;
    const int y0 = q < 2 ? 0 : half_h, y1 = q < 2 ? half_h : tile.height;
    std::int64_t sum[3] = {0, 0, 0};
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* p = tile.Row(y);
      for (int x = x0; x < x1; ++x) {
        for (int c = 0; c < 3; ++c) sum[c] += p[3 * x + c];
      }
    }
    const std::int64_t n = std::max<std::int64_t>(1, std::int64_t{x1 - x0} * (y1 - y0));
    for (int c = 0; c < 3; ++c) {
      means[static_cast<std::size_t>(q)][static_cast<std::size_t>(c)] =
          static_cast<int>((sum[c] + n / 2) / n);
    }
  }
  return means;
}

// How far along from the first quadrant's centre to the second's pixel i of `side` lies, held at
// the ends: the centres are a quarter of the side in from each edge.
float QuadrantWeight(int i, int side) {
  const float t = (static_cast<float>(i) + 0.5f - side * 0.25f) / (side * 0.5f);
  return std::clamp(t, 0.0f, 1.0f);
}

// The tile with each pixel shifted by the bilinear blend of the four quadrant shifts.
void ShiftByQuadrants(const ImageView& tile, const std::array<std::int16_t, 12>& shifts,
                      Image& out) {
  if (out.Width() != tile.width || out.Height() != tile.height) {
    out = Image(tile.width, tile.height);
  }
  thread_local std::vector<float> across;
  across.resize(static_cast<std::size_t>(tile.width));
  for (int x = 0; x < tile.width; ++x) {
    across[static_cast<std::size_t>(x)] = QuadrantWeight(x, tile.width);
  }
  for (int y = 0; y < tile.height; ++y) {
    const float v = QuadrantWeight(y, tile.height);
    float left[3], right[3];
    for (std::size_t c = 0; c < 3; ++c) {
      left[c] = shifts[c] + v * static_cast<float>(shifts[6 + c] - shifts[c]);
      right[c] = shifts[3 + c] + v * static_cast<float>(shifts[9 + c] - shifts[3 + c]);
    }
    const std::uint8_t* from = tile.Row(y);
    std::uint8_t* to = out.Row(y);
    for (int x = 0; x < tile.width; ++x) {
      const float u = across[static_cast<std::size_t>(x)];
      for (int c = 0; c < 3; ++c) {
        const float d = left[c] + u * (right[c] - left[c]);
        const int value = from[3 * x + c] + static_cast<int>(std::lround(d));
        to[3 * x + c] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
      }
    }
  }
}

}  // namespace

MosaicPlan PlanMosaic(const MosaicGrid& grid, const MosaicSettings& settings,
                      const Image& reference, const MosaicTiles& tiles, const TileChooser& choose,
                      RandomSequence* random, const Image& quadrants) {
  MosaicPlan plan;
  plan.grid = grid;
  plan.settings = settings;
  plan.width = grid.CanvasWidth;
  plan.height = grid.CanvasHeight;
  const int pitch = plan.Pitch();
  plan.cells.resize(static_cast<std::size_t>(grid.Columns) * static_cast<std::size_t>(grid.Rows));
  std::size_t i = 0;
  for (int y = 0; y < grid.Rows; ++y) {
    for (int x = 0; x < grid.Columns; ++x, ++i) {
      Cell& cell = plan.cells[i];
      cell.tile = choose(x, y);
      const int angle = !settings.RandomTilt ? -settings.Tilt
                        : random             ? random->Range(kMinTilt, kMaxTilt)
                                             : RandomRange(kMinTilt, kMaxTilt);
      cell.angle = static_cast<std::int16_t>(angle);
      const Colour average = tiles.Average(cell.tile);
      const Colour r = reference.ReadPixel(x, y);
      cell.shift[0] = static_cast<std::int16_t>(int{RedOf(r)} - RedOf(average));
      cell.shift[1] = static_cast<std::int16_t>(int{GreenOf(r)} - GreenOf(average));
      cell.shift[2] = static_cast<std::int16_t>(int{BlueOf(r)} - BlueOf(average));
      int w = settings.TileSize, h = settings.TileSize;
      if (angle != 0) RotatedSize(settings.TileSize, settings.TileSize, angle, w, h);
      cell.width = static_cast<std::uint16_t>(w);
      cell.height = static_cast<std::uint16_t>(h);
      plan.tallest = std::max(plan.tallest, h);
      plan.widest = std::max(plan.widest, w);
      plan.width = std::max(plan.width, settings.Margin + x * pitch + w);
      plan.height = std::max(plan.height, settings.Margin + y * pitch + h);
    }
  }
  if (!quadrants.Empty()) {
    // Each tile's quadrants are measured once, however many cells it is laid in.
    std::unordered_map<int, std::array<std::array<int, 3>, 4>> measured;
    plan.quadrant_shifts.resize(plan.cells.size());
    i = 0;
    for (int y = 0; y < grid.Rows; ++y) {
      for (int x = 0; x < grid.Columns; ++x, ++i) {
        const int k = plan.cells[i].tile;
        auto found = measured.find(k);
        if (found == measured.end())
          found = measured.emplace(k, QuadrantMeans(tiles.Tile(k))).first;
        for (int q = 0; q < 4; ++q) {
          const Colour r = quadrants.ReadPixel(2 * x + q % 2, 2 * y + q / 2);
          const auto& mean = found->second[static_cast<std::size_t>(q)];
          auto* shift = &plan.quadrant_shifts[i][static_cast<std::size_t>(3 * q)];
          shift[0] = static_cast<std::int16_t>(int{RedOf(r)} - mean[0]);
          shift[1] = static_cast<std::int16_t>(int{GreenOf(r)} - mean[1]);
          shift[2] = static_cast<std::int16_t>(int{BlueOf(r)} - mean[2]);
        }
      }
    }
    tiles.ReleasePages();
  }
  return plan;
}

MosaicRenderer::MosaicRenderer(const MosaicPlan& plan, const MosaicTiles& tiles,
                               const ImageView& overlay_source)
    : plan_(plan),
      tiles_(tiles),
      overlay_(overlay_source, plan.grid.CanvasWidth, plan.grid.CanvasHeight,
               ResampleFilter::kFastLinear) {}

void MosaicRenderer::LayRegion(int x, int y, int w, int h, std::uint8_t* out,
                               std::ptrdiff_t stride) const {
  const MosaicSettings& settings = plan_.settings;
  FillRows(out, stride, w, h, settings.BackgroundColour);
  if (w <= 0 || h <= 0) return;
  const int margin = settings.Margin;
  const int pitch = plan_.Pitch();
  const int columns = plan_.grid.Columns;
  const int rows = plan_.grid.Rows;
  // The cells whose boxes can reach into the rectangle: boxes start at their cells' top-left
  // corners and reach right and down.
  const int first_row = std::max(0, (y - margin - plan_.tallest) / pitch);
  const int last_row = std::min(rows - 1, std::max(0, y + h - 1 - margin) / pitch);
  const int first_column = std::max(0, (x - margin - plan_.widest) / pitch);
  const int last_column = std::min(columns - 1, std::max(0, x + w - 1 - margin) / pitch);

  thread_local std::vector<ColumnSpan> spans;
  thread_local Image turned;
  thread_local Image shifted;
  const bool fine = !plan_.quadrant_shifts.empty();
  for (int cy = first_row; cy <= last_row; ++cy) {
    const int top = margin + cy * pitch;
    const std::span<const Cell> row(&plan_.At(0, cy), static_cast<std::size_t>(columns));
    const std::span<const Cell> below =
        cy + 1 < rows
            ? std::span<const Cell>(&plan_.At(0, cy + 1), static_cast<std::size_t>(columns))
            : std::span<const Cell>();
    for (int cx = first_column; cx <= last_column; ++cx) {
      const Cell& cell = row[static_cast<std::size_t>(cx)];
      const int left = margin + cx * pitch;
      if (left >= x + w || left + cell.width <= x || top >= y + h || top + cell.height <= y) {
        continue;
      }
      // Only what the later tiles leave in view, and of that what lies in the rectangle.
      SpansInView(cx, pitch, plan_.widest, row, below, spans);
      const int r0 = std::max(0, y - top);
      const int r1 = std::min<int>(cell.height, y + h - top);
      for (int r = 0; r < cell.height; ++r) {
        ColumnSpan& s = spans[static_cast<std::size_t>(r)];
        if (r < r0 || r >= r1) {
          s = {};
          continue;
        }
        s.begin = std::max(s.begin, x - left);
        s.end = std::min(s.end, x + w - left);
        if (s.begin >= s.end) s = {};
      }
      // A fine shift is made in the tile's own pixels before it is turned, as the flat shift is
      // made within the turn.
      const IntensityShift shift =
          fine ? IntensityShift() : IntensityShift(cell.shift[0], cell.shift[1], cell.shift[2]);
      ImageView tile = tiles_.Tile(cell.tile);
      if (fine) {
        ShiftByQuadrants(tile, plan_.quadrant_shifts[&cell - &plan_.cells[0]], shifted);
        tile = shifted.View();
      }
      const bool straight = cell.angle == 0;
      if (!straight) {
        RotateInto(tile, turned, cell.angle, settings.BackgroundColour, spans,
                   fine ? nullptr : &shift);
      }
      const ImageView laid = straight ? tile : turned.View();
      for (int r = r0; r < r1; ++r) {
        const ColumnSpan s = spans[static_cast<std::size_t>(r)];
        if (s.begin >= s.end) continue;
        std::uint8_t* to = out + (top + r - y) * stride + 3 * (left + s.begin - x);
        const std::uint8_t* from = laid.Row(r) + 3 * s.begin;
        const auto bytes = static_cast<std::size_t>(s.end - s.begin) * 3;
        if (straight && !shift.IsNone()) {
          shift.Apply(from, to, bytes);
        } else {
          std::memcpy(to, from, bytes);
        }
      }
    }
  }
}

void MosaicRenderer::OverlayRegion(int x, int y, int w, int h, std::uint8_t* rows,
                                   std::ptrdiff_t stride) const {
  const int x1 = std::min(x + w, plan_.grid.CanvasWidth);
  const int y1 = std::min(y + h, plan_.grid.CanvasHeight);
  if (x >= x1 || y >= y1) return;
  BlendOverlayRows(overlay_, x, x1, y, y1, rows, stride, kFirstOverlayOpacity,
                   plan_.settings.OverlayOpacity);
}

namespace {

// Rows of the canvas made by one worker at a time when the hand-over does not cut it in strips.
constexpr int kBandRows = 64;

// The overlay over the whole of `canvas`, reporting its progress in twentieths.
void OverlayWithProgress(const MosaicRenderer& renderer, Image& canvas, ProgressHost& host) {
  constexpr int kBlock = 16;
  constexpr int kSteps = 20;
  const int height = std::min(canvas.Height(), renderer.Plan().grid.CanvasHeight);
  const int blocks = (height + kBlock - 1) / kBlock;
  for (int step = 0; step < kSteps; ++step) {
    const int g0 = blocks * step / kSteps;
    const int g1 = blocks * (step + 1) / kSteps;
    ParallelFor(g1 - g0, [&](int b0, int b1) {
      const int y0 = (g0 + b0) * kBlock;
      const int y1 = std::min(height, (g0 + b1) * kBlock);
      renderer.OverlayRegion(0, y0, canvas.Width(), y1 - y0, canvas.Row(y0), canvas.Stride());
    });
    host.SetGaugePosition(100 * (step + 1) / kSteps);
    host.Step();
  }
  host.SetGaugePosition(0);
}

}  // namespace

MosaicPicture RenderMosaicPicture(const MosaicRenderer& renderer, MosaicCopies copies,
                                  std::optional<int> encode_quality, ProgressHost& host) {
  const MosaicPlan& plan = renderer.Plan();
  const int width = renderer.Width();
  const int height = renderer.Height();
  MosaicPicture made;
  made.picture = Image(width, height);
  Image& canvas = made.picture;
  const std::ptrdiff_t stride = canvas.Stride();

  host.SetGaugeMaximum(plan.grid.Columns * plan.grid.Rows);
  host.Step();

  // A large mosaic goes through the hand-over buffer strip by strip, each strip by the worker
  // that laid it while its rows are at hand; a small one in one piece once laid.
  const bool hand_over = copies == MosaicCopies::kThroughJpeg;
  const JpegStripLayout strips = JpegStripsOf(width, height);
  const bool in_strips = strips.count > 0;
  const int band = in_strips ? strips.height : kBandRows;
  const int bands = in_strips ? strips.count : (height + band - 1) / band;
  if (encode_quality && in_strips) {
    made.encoded = JpegStripPieces{width, height, *encode_quality, {}};
    made.encoded->pieces.resize(static_cast<std::size_t>(bands));
  }
  const int margin = plan.settings.Margin;
  const int pitch = plan.Pitch();
  int placed = 0;
  int rows_done = 0;
  ParallelForOrdered(
      bands,
      [&](int s) {
        const int top = s * band;
        const int rows = std::min(band, height - top);
        std::uint8_t* const data = canvas.Row(top);
        renderer.LayRegion(0, top, width, rows, data, stride);
        if (hand_over && !in_strips) return;
        if (hand_over) {
          RoundTripJpeg({data, width, rows, stride}, kWorkJpegQuality, "mosaic hand-over buffer",
                        data, stride);
        }
        renderer.OverlayRegion(0, top, width, rows, data, stride);
        if (made.encoded) {
          // Encoded where each thread keeps its buffer, then kept at its own size.
          thread_local std::vector<std::uint8_t> encoded;
          EncodeJpegInto({data, width, rows, stride}, made.encoded->quality, encoded);
          made.encoded->pieces[static_cast<std::size_t>(s)].assign(encoded.begin(), encoded.end());
        }
      },
      [&](int s) {
        // The rows of cells above the finished rows are counted, each tile on its own.
        const int finished = std::min(height, (s + 1) * band);
        while (rows_done < plan.grid.Rows &&
               (finished == height || margin + (rows_done + 1) * pitch <= finished)) {
          for (int x = 0; x < plan.grid.Columns; ++x) {
            host.SetGaugePosition(++placed);
            host.Cancellation().ThrowIfCancelled();
          }
          ++rows_done;
          host.Step();
        }
      });
  host.SetGaugePosition(0);
  host.SetGaugeMaximum(100);
  if (hand_over && !in_strips) {
    const ProgressFn let_events_run = [&host](int) { host.ProcessPendingEvents(); };
    CopyThroughJpegStrips(canvas.View(), kWorkJpegQuality, "mosaic hand-over buffer", canvas,
                          let_events_run, &host.Cancellation());
    OverlayWithProgress(renderer, canvas, host);
  }
  return made;
}

}  // namespace tesserine
