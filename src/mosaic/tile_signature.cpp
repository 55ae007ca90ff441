/*
 * Reduces pictures to small grids of CIELAB samples and measures how far apart two such grids lie.
 * Overlap weights are worked out once per axis, then each output sample is summed across columns
 * and rows in linear light and converted to Lab only at the end. A single tile and a whole picture
 * go through the same averaging, so their signatures can be compared directly. For a whole
 * picture, one large raster of samples is filled in parallel first, then cut into one block per
 * cell.
 */
#include "mosaic/tile_signature.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "imaging/parallel.h"

namespace tesserine {
namespace {

struct LinearTable {
  float level[256];
  LinearTable() {
    for (int i = 0; i < 256; ++i) {
      const double v = i / 255.0;
      // The sRGB decoding curve, tabulated because a channel is a byte. For example, 128 gives v =
      // 0.502 and a level of about 0.216, well below half.
      level[i] = static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
  }
};

// The table is built on the first call. C++ initialises a function-local static once even when
// several threads arrive together, which matters because AverageRows runs inside ParallelFor.
const LinearTable& Linear() {
  static const LinearTable table;
  return table;
}

double LabCurve(double t) {
  // The line and the cube root meet at kEpsilon: both give 24/116, about 0.207, so the curve has
  // no jump.
  constexpr double kEpsilon = 216.0 / 24389.0, kKappa = 24389.0 / 27.0;
  return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

// Linear-light RGB to CIELAB with the D65 white.
void LinearToLab(const double rgb[3], float* lab) {
  // Each row is divided by the white's own value, so rgb = (1, 1, 1) gives x, y and z of about 1,
  // hence L = 100 with a and b near 0.
  const double x = (0.4124564 * rgb[0] + 0.3575761 * rgb[1] + 0.1804375 * rgb[2]) / 0.95047;
  const double y = 0.2126729 * rgb[0] + 0.7151522 * rgb[1] + 0.0721750 * rgb[2];
  const double z = (0.0193339 * rgb[0] + 0.1191920 * rgb[1] + 0.9503041 * rgb[2]) / 1.08883;
  const double fx = LabCurve(x), fy = LabCurve(y), fz = LabCurve(z);
  lab[0] = static_cast<float>(116.0 * fy - 16.0);
  lab[1] = static_cast<float>(500.0 * (fx - fy));
  lab[2] = static_cast<float>(200.0 * (fy - fz));
}

// The share of each source pixel in each of `out` equal spans over `in` pixels: for output o,
// the pixels first[o] .. first[o] + weights[o].size() - 1 with their overlaps, summing to 1.
struct AreaSpans {
  std::vector<int> first;
  std::vector<std::vector<double>> weights;
};

AreaSpans SpansOf(int in, int out) {
  AreaSpans spans;
  spans.first.resize(static_cast<std::size_t>(out));
  spans.weights.resize(static_cast<std::size_t>(out));
  const double scale = static_cast<double>(in) / out;
  for (int o = 0; o < out; ++o) {
    // With in = 10 and out = 4 the scale is 2.5, and output 1 covers 2.5 to 5: pixels 2, 3 and 4
    // with weights 0.2, 0.4 and 0.4.
    const double a = o * scale, b = (o + 1) * scale;
    const int i0 = static_cast<int>(a);
    // Rounding can put the last b just above `in`; the bound keeps the span inside the picture.
    const int i1 = std::min(in, static_cast<int>(std::ceil(b)));
    spans.first[static_cast<std::size_t>(o)] = i0;
    auto& w = spans.weights[static_cast<std::size_t>(o)];
    for (int i = i0; i < i1; ++i) {
      w.push_back((std::min<double>(i + 1, b) - std::max<double>(i, a)) / scale);
    }
  }
  return spans;
}

// Output rows [y0, y1) of the area average of `picture` to out_w x out_h samples, in linear light,
// written as Lab to lab + 3 * (y * out_w + x).
void AverageRows(const ImageView& picture, const AreaSpans& xs, const AreaSpans& ys, int y0, int y1,
                 float* lab) {
  const float* linear = Linear().level;
  const auto out_w = static_cast<int>(xs.first.size());
  std::vector<double> row(static_cast<std::size_t>(out_w) * 3);
  std::vector<double> sum(row.size());
  for (int oy = y0; oy < y1; ++oy) {
    // The buffer is reused for each output row, so the previous row's sums must be cleared.
    std::fill(sum.begin(), sum.end(), 0.0);
    const auto& wy = ys.weights[static_cast<std::size_t>(oy)];
    for (std::size_t j = 0; j < wy.size(); ++j) {
      const std::uint8_t* p =
          picture.Row(ys.first[static_cast<std::size_t>(oy)] + static_cast<int>(j));
      for (int ox = 0; ox < out_w; ++ox) {
        const auto& wx = xs.weights[static_cast<std::size_t>(ox)];
        const std::uint8_t* q = p + 3 * xs.first[static_cast<std::size_t>(ox)];
        double r = 0, g = 0, b = 0;
        for (std::size_t i = 0; i < wx.size(); ++i, q += 3) {
          r += wx[i] * linear[q[0]];
          g += wx[i] * linear[q[1]];
          b += wx[i] * linear[q[2]];
        }
        double* s = sum.data() + 3 * ox;
        s[0] += wy[j] * r;
        s[1] += wy[j] * g;
        s[2] += wy[j] * b;
      }
    }
    for (int ox = 0; ox < out_w; ++ox) {
      // The index uses the absolute row, so calls given disjoint row ranges write to disjoint
      // parts of `lab`.
      LinearToLab(sum.data() + 3 * ox, lab + 3 * (static_cast<std::size_t>(oy) * out_w + ox));
    }
  }
}

}  // namespace

float SignatureDistance(const TileSignature& a, const TileSignature& b) {
  float sum = 0;
  for (int i = 0; i < kSignatureValues; ++i) {
    const float d = a.lab[static_cast<std::size_t>(i)] - b.lab[static_cast<std::size_t>(i)];
    sum += d * d;
  }
  return sum;
}

TileSignature SignatureOf(const ImageView& square) {
  TileSignature signature;
  const AreaSpans xs = SpansOf(square.width, kSignatureSide);
  const AreaSpans ys = SpansOf(square.height, kSignatureSide);
  AverageRows(square, xs, ys, 0, kSignatureSide, signature.lab.data());
  return signature;
}

std::vector<TileSignature> CellSignatures(const ImageView& picture, int columns, int rows) {
  const int out_w = columns * kSignatureSide, out_h = rows * kSignatureSide;
  const AreaSpans xs = SpansOf(picture.width, out_w);
  const AreaSpans ys = SpansOf(picture.height, out_h);
  std::vector<float> samples(static_cast<std::size_t>(out_w) * out_h * 3);
  // Each output row depends on the picture alone, so the split does not change the result.
  ParallelFor(out_h, [&](int y0, int y1) { AverageRows(picture, xs, ys, y0, y1, samples.data()); });
  std::vector<TileSignature> cells(static_cast<std::size_t>(columns) * rows);
  for (int cy = 0; cy < rows; ++cy) {
    for (int cx = 0; cx < columns; ++cx) {
      float* out = cells[static_cast<std::size_t>(cy) * columns + cx].lab.data();
      for (int sy = 0; sy < kSignatureSide; ++sy) {
        // With out_w = 40, cell (cx 2, cy 1) and sy = 3, this is raster row 7, column 8: sample
        // 288, float 864.
        const float* in =
            samples.data() + 3 * ((static_cast<std::size_t>(cy) * kSignatureSide + sy) * out_w +
                                  static_cast<std::size_t>(cx) * kSignatureSide);
        for (int v = 0; v < 3 * kSignatureSide; ++v) *out++ = in[v];
      }
    }
  }
  return cells;
}

}  // namespace tesserine
