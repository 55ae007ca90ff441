// The six enhancement filters: the exact rules where there are some, the effect a user sees
// where the filter is a design of its own, and what every filter shares (progress, thread count,
// tiny pictures, undo).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "filters/auto_sharp.h"
#include "filters/channel_tables.h"
#include "filters/deinterlace.h"
#include "filters/exp2_floats.h"
#include "filters/filters.h"
#include "filters/gain_offset.h"
#include "filters/gamma_correct.h"
#include "filters/image_enhance.h"
#include "filters/sharpen_rows.h"
#include "filters/white_balance.h"
#include "imaging/error.h"
#include "imaging/parallel.h"
#include "test_hosts.h"
#include "test_images.h"

namespace tesserine {
namespace {

using testing_images::Gradient;
using testing_images::Pixels;

Colour Grey(int v) {
  const auto b = static_cast<std::uint8_t>(v);
  return MakeColour(b, b, b);
}

// A photo-like picture: smooth shading, sharp shapes and some noise, every value different.
Image Busy(int width, int height) {
  Image image = Gradient(width, height);
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = image.Row(y) + 3 * x;
      const bool inside = (x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2) <
                          (height / 4) * (height / 4);
      for (int c = 0; c < 3; ++c) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = static_cast<int>(seed >> 28) - 8;
        const int v = (inside ? p[c] / 3 : p[c]) + noise;
        p[c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  return image;
}

// ---- Gamma and gain: exact tables.

TEST(GammaCorrectTest, MiddleGreyBrightensAndTheEndsStay) {
  Image image = Pixels(3, 1, {Grey(0), Grey(128), Grey(255)});
  GammaCorrect(image, 1.5, kAllChannels);
  EXPECT_EQ(image.ReadPixel(0, 0), Grey(0));
  EXPECT_EQ(image.ReadPixel(1, 0), Grey(161));
  EXPECT_EQ(image.ReadPixel(2, 0), Grey(255));

  Image red_only = Pixels(1, 1, {Grey(128)});
  GammaCorrect(red_only, 1.5, kRedChannel);
  EXPECT_EQ(red_only.ReadPixel(0, 0), MakeColour(161, 128, 128));
  EXPECT_THROW(GammaCorrect(red_only, 0, kAllChannels), Error);
}

TEST(AdjustGainOffsetTest, StretchesEachChannelOnItsOwn) {
  // Red spans 50..150, green is one value, blue already spans the whole range.
  Image image =
      Pixels(3, 1, {MakeColour(50, 77, 0), MakeColour(100, 77, 255), MakeColour(150, 77, 128)});
  AdjustGainOffset(image);
  EXPECT_EQ(image.ReadPixel(0, 0), MakeColour(0, 77, 0));
  EXPECT_EQ(image.ReadPixel(1, 0), MakeColour(127, 77, 255));
  EXPECT_EQ(image.ReadPixel(2, 0), MakeColour(255, 77, 128));
}

TEST(AdjustGainOffsetTest, APictureThatSpansTheRangeStaysAsItIs) {
  const Image before = Gradient(64, 48);
  Image image = before;
  AdjustGainOffset(image);
  EXPECT_EQ(image, before);
}

TEST(AdjustGainOffsetTest, ExtremesAnywhereInALargePicture) {
  // The smallest and largest values sit in the last pixels of rows far apart, past the blocks
  // of the fast measure.
  Image image(101, 67, MakeColour(100, 100, 100));
  image.WritePixel(100, 3, MakeColour(90, 100, 100));
  image.WritePixel(99, 66, MakeColour(110, 100, 120));
  AdjustGainOffset(image);
  EXPECT_EQ(image.ReadPixel(100, 3), MakeColour(0, 100, 0));
  EXPECT_EQ(image.ReadPixel(99, 66), MakeColour(255, 100, 255));
  EXPECT_EQ(image.ReadPixel(0, 0), MakeColour(127, 100, 0));
}

TEST(ChannelTablesTest, VectorLookupsMatchThePlainLoop) {
  // Random tables and a row whose length is no multiple of the vector blocks; one table for all
  // channels and one each.
  std::uint32_t seed = 7;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(seed >> 24);
  };
  ChannelTables tables;
  for (auto& table : tables) {
    for (auto& entry : table) entry = next();
  }
  std::vector<std::uint8_t> row(3 * 1001);
  for (auto& v : row) v = next();
  for (const bool one : {true, false}) {
    ChannelTables t = tables;
    if (one) t[1] = t[2] = t[0];
    std::vector<std::uint8_t> plain = row;
    std::vector<std::uint8_t> vector = row;
    MapChannelRow(plain.data(), 1001, t, false);
    MapChannelRow(vector.data(), 1001, t, true);
    EXPECT_EQ(plain, vector) << (one ? "one table" : "three tables");
    EXPECT_EQ(plain[3 * 1000 + 2], t[2][row[3 * 1000 + 2]]);
  }
}

// ---- White balance.

TEST(WhiteBalanceTest, WhichPixelsCountAsWhite) {
  struct Case {
    Colour colour;
    bool white;
    const char* why;
  };
  for (const Case& c : {
           Case{Grey(200), true, "a light grey"},
           Case{MakeColour(240, 234, 228), true, "a warm near-white, hue 0.083"},
           Case{Grey(178), false, "lightness 0.698"},
           Case{Grey(179), true, "lightness 0.702"},
           Case{MakeColour(250, 235, 215), false, "saturation 0.78"},
           Case{MakeColour(240, 230, 228), false, "hue 0.028, in the band 0.01-0.04"},
           Case{MakeColour(225, 206, 200), false, "hue 0.04, the band's end"},
           Case{MakeColour(225, 207, 200), true, "hue 0.047"},
           Case{MakeColour(228, 240, 236), false, "hue 0.444, in the band 0.35-0.50"},
           Case{MakeColour(228, 234, 240), false, "hue 0.583, in the band 0.57-0.59"},
           Case{MakeColour(228, 236, 240), true, "hue 0.556"},
       }) {
    EXPECT_EQ(IsWhitePixel(RedOf(c.colour), GreenOf(c.colour), BlueOf(c.colour)), c.white) << c.why;
  }
}

TEST(WhiteBalanceTest, NoWhitePixelLeavesThePictureAsItIs) {
  const Image before = Pixels(
      4, 1,
      {Grey(178), MakeColour(250, 235, 215), MakeColour(228, 240, 236), MakeColour(20, 40, 200)});
  Image image = before;
  WhiteBalance_AutoWhite(image);
  EXPECT_EQ(image, before);
}

TEST(WhiteBalanceTest, AWarmNearWhitePatchBecomesNeutral) {
  // White pixels: (240, 234, 228) and (230, 224, 218), means 235, 229, 223. The blue pixel is
  // not white and is scaled by the same tables.
  Image image =
      Pixels(3, 1, {MakeColour(240, 234, 228), MakeColour(230, 224, 218), MakeColour(20, 40, 200)});
  WhiteBalance_AutoWhite(image);
  EXPECT_EQ(image.ReadPixel(0, 0), Grey(255));
  EXPECT_EQ(image.ReadPixel(1, 0), Grey(249));
  // 20 x 255 / 235, 40 x 255 / 229, 200 x 255 / 223, truncated.
  EXPECT_EQ(image.ReadPixel(2, 0), MakeColour(21, 44, 228));
}

// ---- De-interlacing.

// Rows alternate between a light and a dark field, each row a value of its own, so every copy
// can be traced.
Image Interlaced(int width, int height) {
  Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.WritePixel(x, y, Grey((y % 2 == 0 ? 200 : 40) + y + x % 3));
    }
  }
  return image;
}

TEST(DeinterlaceTest, EveryOtherRowFromTheBottomTakesTheRowAbove) {
  for (const int height : {8, 7}) {
    const Image before = Interlaced(12, height);
    Image image = before;
    ASSERT_GT(InterlaceMeasure(before), 5.0);
    EXPECT_TRUE(Deinterlace(image, true)) << height;
    for (int y = 0; y < height; ++y) {
      // Rows height - 1, height - 3, ... down to row 1 are copies of the row above them.
      const bool copied = (height - 1 - y) % 2 == 0 && y >= 1;
      const int source = copied ? y - 1 : y;
      for (int x = 0; x < 12; ++x) {
        ASSERT_EQ(image.ReadPixel(x, y), before.ReadPixel(x, source))
            << "height " << height << ", row " << y;
      }
    }
  }
}

TEST(DeinterlaceTest, ASmoothPictureIsLeftAndSignalled) {
  const Image before = Gradient(40, 30);
  Image image = before;
  EXPECT_FALSE(Deinterlace(image, true));
  EXPECT_EQ(image, before);
  Image forced = before;
  EXPECT_TRUE(Deinterlace(forced, false));
  EXPECT_EQ(forced.ReadPixel(5, 29), before.ReadPixel(5, 28));
  EXPECT_EQ(RunFilter(image, FilterKind::kDeinterlace), FilterOutcome::kNoInterlacing);
}

TEST(DeinterlaceTest, TheMeanMustPassFive) {
  // Four rows: only the pair of rows 0 and 1 is measured, over all 4 x width pixels, so a step
  // of 20 between them gives exactly 5.0.
  for (const auto& [step, changes] : {std::pair{20, false}, std::pair{21, true}}) {
    Image image = Pixels(2, 4,
                         {Grey(100), Grey(100), Grey(100 + step), Grey(100 + step), Grey(100),
                          Grey(100), Grey(100), Grey(100)});
    EXPECT_EQ(Deinterlace(image, true), changes) << step;
  }
}

// ---- Sharpening.

TEST(AutoSharpTest, AFlatPictureStaysFlat) {
  const Image before(50, 40, MakeColour(90, 140, 30));
  Image image = before;
  AutoSharp(image, 68, 0.035);
  EXPECT_EQ(image, before);
}

TEST(AutoSharpTest, AStepGainsContrastComputedFromTheUnchangedPicture) {
  // A step from 100 to 110 between columns 9 and 10. Both are edges at full strength; every
  // other column has a flat neighbourhood and stays. Column 9: the 3 x 3 mean is 103.33, so
  // 100 + trunc(6.8 x -3.33) = 78; column 10: 110 + trunc(6.8 x 3.33) = 132. Column 10 would
  // come out otherwise if it read column 9 after its change.
  Image image(20, 20);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) image.WritePixel(x, y, Grey(x < 10 ? 100 : 110));
  }
  AutoSharp(image, 68, 0.035);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const int expected = x == 9 ? 78 : x == 10 ? 132 : x < 10 ? 100 : 110;
      ASSERT_EQ(image.ReadPixel(x, y), Grey(expected)) << x << ", " << y;
    }
  }
}

TEST(AutoSharpTest, TheRateChoosesTheEdges) {
  // A weak step (100 to 104) and a strong one (104 to 200), 30 rows each on two columns: 60
  // edge pixels each, 4 % of the picture. At 3.5 % only the strong step is sharpened; at 10 %
  // both are.
  Image image(50, 30);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 50; ++x) image.WritePixel(x, y, Grey(x < 15 ? 100 : x < 33 ? 104 : 200));
  }
  for (const auto& [rate, columns] : {std::pair{0.035, std::vector<int>{32, 33}},
                                      std::pair{0.1, std::vector<int>{14, 15, 32, 33}}}) {
    Image sharpened = image;
    AutoSharp(sharpened, 68, rate);
    for (int x = 0; x < 50; ++x) {
      const bool edge = std::find(columns.begin(), columns.end(), x) != columns.end();
      for (int y = 0; y < 30; ++y) {
        ASSERT_EQ(sharpened.ReadPixel(x, y) != image.ReadPixel(x, y), edge)
            << "rate " << rate << ", column " << x << ", row " << y;
      }
    }
  }
}

TEST(AutoSharpTest, BandsOfRowsGiveTheWholePicturesResult) {
  // The filter goes through the picture in bands of rows and changes it in place; here it is
  // worked out over the whole picture at once, on a picture of several bands, the last one short,
  // and for a push too strong for 32 bits.
  const Image source = Busy(70, 300);
  const int w = source.Width(), h = source.Height();
  const auto at = [&](int x, int y) {
    return source.Row(std::clamp(y, 0, h - 1)) + 3 * std::clamp(x, 0, w - 1);
  };
  const auto luma = [&](int x, int y) {
    const std::uint8_t* p = at(x, y);
    return (77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8;
  };
  std::vector<int> gradient(static_cast<std::size_t>(w * h));
  std::vector<long long> counts(sharpen::kMaxGradient + 1);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto column = [&](int cx) {
        return luma(cx, y - 1) + 2 * luma(cx, y) + luma(cx, y + 1);
      };
      const auto row = [&](int ry) { return luma(x - 1, ry) + 2 * luma(x, ry) + luma(x + 1, ry); };
      const int g = std::abs(column(x + 1) - column(x - 1)) + std::abs(row(y + 1) - row(y - 1));
      gradient[static_cast<std::size_t>(y * w + x)] = g;
      ++counts[static_cast<std::size_t>(g)];
    }
  }
  const double rate = 0.035;
  int threshold = sharpen::kMaxGradient;
  for (long long reached = counts.back(); reached < std::ceil(rate * w * h);) {
    reached += counts[static_cast<std::size_t>(--threshold)];
  }
  for (const int intensity : {68, 5000}) {
    Image expected = source;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int d = sharpen::kFar;
        for (int dy = -sharpen::kReach; dy <= sharpen::kReach; ++dy) {
          for (int dx = -sharpen::kReach; dx <= sharpen::kReach; ++dx) {
            const int ex = x + dx, ey = y + dy;
            if (ex >= 0 && ex < w && ey >= 0 && ey < h &&
                gradient[static_cast<std::size_t>(ey * w + ex)] >= threshold) {
              d = std::min(d, std::max(std::abs(dx), std::abs(dy)));
            }
          }
        }
        const double fall = std::cos(3.14159265358979323846 * d / 8);
        const long long s = d > sharpen::kReach ? 0 : std::llround(intensity * 256.0 * fall * fall);
        for (int c = 0; c < 3; ++c) {
          int sum = 0;
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) sum += at(x + dx, y + dy)[c];
          }
          const int v = at(x, y)[c];
          const long long push = s * (9 * v - sum) / sharpen::kDivisor;
          expected.Row(y)[3 * x + c] =
              static_cast<std::uint8_t>(std::clamp<long long>(v + push, 0, 255));
        }
      }
    }
    Image image = source;
    AutoSharp(image, intensity, rate);
    EXPECT_EQ(image, expected) << "intensity " << intensity;
    EXPECT_NE(image, source);
  }
}

TEST(SharpenRowsTest, TheQuotientWithoutADivisionIsExact) {
  // Every value the shift can leave, each with low bits that the shift drops, of both signs.
  for (int a = 0; a < (1 << 22) - 1; ++a) {
    const int p = a * 512 + a % 512;
    ASSERT_EQ(sharpen::TruncatedQuotient(p), p / sharpen::kDivisor) << p;
    ASSERT_EQ(sharpen::TruncatedQuotient(-p), -p / sharpen::kDivisor) << -p;
  }
  constexpr int kLargest = std::numeric_limits<int>::max();
  EXPECT_EQ(sharpen::TruncatedQuotient(kLargest), kLargest / sharpen::kDivisor);
}

TEST(SharpenRowsTest, VectorKernelsMatchTheDefinition) {
  // Random rows, distances and runs that start and end anywhere, the row's ends included.
  std::uint32_t seed = 11;
  auto next = [&](int n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
  };
  constexpr int kWidth = 131;
  std::vector<std::uint8_t> rows(3 * 3 * kWidth);
  std::vector<std::uint8_t> distance(kWidth);
  for (auto& v : rows) v = static_cast<std::uint8_t>(next(256));
  for (auto& d : distance) d = static_cast<std::uint8_t>(next(sharpen::kFar + 1));
  const std::uint8_t* up = rows.data();
  const std::uint8_t* mid = up + 3 * kWidth;
  const std::uint8_t* down = mid + 3 * kWidth;

  for (const int width : {1, 2, 31, 32, 33, kWidth}) {
    std::vector<std::uint8_t> plain(static_cast<std::size_t>(width));
    std::vector<std::uint8_t> vector(static_cast<std::size_t>(width));
    sharpen::LumaRow(mid, width, plain.data(), VectorWidth::kNone);
    sharpen::LumaRow(mid, width, vector.data(), VectorWidth::kWidest);
    EXPECT_EQ(plain, vector) << "luminance, width " << width;
    EXPECT_EQ(vector[0], (77 * mid[0] + 150 * mid[1] + 29 * mid[2] + 128) >> 8);
  }

  // Full strength up to 9 x 255 away from the mean, past 32 bits from 4001 on.
  for (const int intensity : {68, sharpen::kWideIntensity, sharpen::kWideIntensity + 1}) {
    const long long strength[sharpen::kFar + 1] = {256LL * intensity, 218LL * intensity,
                                                   128LL * intensity, 37LL * intensity, 0};
    for (const auto& [x0, x1] : {std::pair{0, kWidth}, std::pair{0, 1}, std::pair{5, 40},
                                 std::pair{64, kWidth}, std::pair{kWidth - 1, kWidth}}) {
      std::vector<std::uint8_t> expected(3 * kWidth), plain(3 * kWidth), vector(3 * kWidth);
      for (int x = x0; x < x1; ++x) {
        const int l = std::max(x - 1, 0), r = std::min(x + 1, kWidth - 1);
        for (int c = 0; c < 3; ++c) {
          long long sum = 0;
          for (const std::uint8_t* row : {up, mid, down}) {
            sum += row[3 * l + c] + row[3 * x + c] + row[3 * r + c];
          }
          const int v = mid[3 * x + c];
          const long long push =
              strength[distance[static_cast<std::size_t>(x)]] * (9 * v - sum) / sharpen::kDivisor;
          expected[static_cast<std::size_t>(3 * x + c)] =
              static_cast<std::uint8_t>(std::clamp<long long>(v + push, 0, 255));
        }
      }
      sharpen::PushRun(up, mid, down, kWidth, distance.data(), strength, intensity, x0, x1,
                       plain.data(), VectorWidth::kNone);
      sharpen::PushRun(up, mid, down, kWidth, distance.data(), strength, intensity, x0, x1,
                       vector.data(), VectorWidth::kWidest);
      EXPECT_EQ(plain, expected) << "plain, intensity " << intensity << ", pixels " << x0;
      EXPECT_EQ(vector, expected) << "vector, intensity " << intensity << ", pixels " << x0;
    }
  }
}

// ---- Enhancement.

TEST(ScaleSaturationTest, ChannelsMoveTowardsTheLuminance) {
  // Y = 0.3 x 200 + 0.59 x 100 + 0.11 x 50 = 124.5; 124.5 + 0.8 x (c - 124.5), rounded.
  Image image = Pixels(3, 1, {MakeColour(200, 100, 50), Grey(77), MakeColour(255, 0, 0)});
  ScaleSaturation(image, 80);
  EXPECT_EQ(image.ReadPixel(0, 0), MakeColour(185, 105, 65));
  EXPECT_EQ(image.ReadPixel(1, 0), Grey(77));
  // Y = 76.5: 76.5 + 0.8 x 178.5 = 219.3 and 76.5 - 0.8 x 76.5 = 15.3.
  EXPECT_EQ(image.ReadPixel(2, 0), MakeColour(219, 15, 15));
}

TEST(AutoImageEnhance3Test, ADarkPictureBecomesBrighterAndKeepsItsHues) {
  Image image = Busy(120, 90);
  for (int y = 0; y < image.Height(); ++y) {
    for (int k = 0; k < image.Width() * 3; ++k) image.Row(y)[k] /= 4;
  }
  const Image before = image;
  AutoImageEnhance3(image, 80, 0.35);
  const auto mean = [](const Image& i) {
    const auto m = MeanOf(i, 0, 0, i.Width(), i.Height());
    return (m[0] + m[1] + m[2]) / 3;
  };
  EXPECT_GT(mean(image), mean(before) * 1.5) << mean(before) << " -> " << mean(image);

  // A grey stays grey; a darker pixel stays darker than a lighter one nearby.
  Image greys = Gradient(64, 48);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) greys.WritePixel(x, y, Grey(x));
  }
  AutoImageEnhance3(greys, 80, 0.35);
  for (int x = 1; x < 64; ++x) {
    ASSERT_TRUE(testing_images::IsGray(greys.ReadPixel(x, 20))) << x;
    ASSERT_GE(RedOf(greys.ReadPixel(x, 20)), RedOf(greys.ReadPixel(x - 1, 20))) << x;
  }
  EXPECT_GT(RedOf(greys.ReadPixel(20, 20)), 20);
}

TEST(AutoImageEnhance3Test, TheSaturationStepComesLast) {
  // With 100 per cent the saturation step changes nothing, so running it at 80 per cent
  // afterwards must give the filter's own result.
  Image full = Busy(90, 70);
  Image scaled = full;
  AutoImageEnhance3(full, 100, 0.35);
  ScaleSaturation(full, 80);
  AutoImageEnhance3(scaled, 80, 0.35);
  EXPECT_EQ(full, scaled);
}

TEST(AutoImageEnhance3Test, VectorCodeGivesThePlainBytes) {
  // Blocks of 9 and 8 pixels (the block sums go eight blocks and eight values at a time, the
  // ninth value on its own), rows whose ends the vector loops leave to the plain code, and both
  // ways of scaling the saturation; in every vector width.
  struct Case {
    int width, height, saturation;
  };
  for (const Case c : {Case{2161, 2170, 80}, Case{1931, 1925, 150}}) {
    Image plain = Busy(c.width, c.height);
    const Image source = plain;
    AutoImageEnhance3(plain, c.saturation, 0.35, {}, VectorWidth::kNone);
    for (const VectorWidth width : {VectorWidth::kWidest, VectorWidth::k256Bits}) {
      Image vector = source;
      AutoImageEnhance3(vector, c.saturation, 0.35, {}, width);
      EXPECT_TRUE(vector == plain)
          << c.width << " x " << c.height << ", width " << static_cast<int>(width);
    }
  }
}

TEST(Exp2FloatsTest, TheSameFloatsAsTheLibrary) {
  // The enhancement sums these in double, so each must be the library's very float: a sweep of
  // the exponents it meets (and well past them), the edges of the library's own cases, and a
  // length that leaves a remainder after the groups of four and eight; in every vector width.
  std::vector<float> in;
  for (float x = -160.0f; x < 130.0f; x += 0.000731f) in.push_back(x);
  for (const float x :
       {0.0f, -0.0f, 1.0f / 64, -1.0f / 64, 127.99999f, 128.0f, -128.0f, -149.5f, -150.0f, 1e-30f,
        -1e-30f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN()}) {
    in.push_back(x);
  }
  in.push_back(-3.25f);
  for (const VectorWidth width :
       {VectorWidth::kWidest, VectorWidth::k256Bits, VectorWidth::kNone}) {
    std::vector<float> out(in.size());
    Exp2Floats(in.data(), out.data(), static_cast<int>(in.size()), width);
    for (std::size_t i = 0; i < in.size(); ++i) {
      const float expected = std::exp2(in[i]);
      if (std::isnan(expected)) {
        ASSERT_TRUE(std::isnan(out[i])) << in[i];
        continue;
      }
      std::uint32_t a = 0, b = 0;
      std::memcpy(&a, &expected, 4);
      std::memcpy(&b, &out[i], 4);
      ASSERT_EQ(a, b) << std::hexfloat << in[i] << ": " << expected << " against " << out[i]
                      << ", width " << static_cast<int>(width);
    }
  }
}

// ---- What every filter shares.

TEST(FiltersTest, NamesAndOrder) {
  const char* names[] = {"gain", "sharpen", "enhance", "deinterlace", "gamma", "white-balance"};
  for (int i = 0; i < kFilterCount; ++i) {
    ASSERT_TRUE(FilterAt(i));
    EXPECT_EQ(FilterName(*FilterAt(i)), names[i]);
    EXPECT_EQ(FilterNamed(names[i]), FilterAt(i));
  }
  EXPECT_FALSE(FilterAt(-1));
  EXPECT_FALSE(FilterAt(6));
  EXPECT_FALSE(FilterNamed("blur"));
}

TEST(FiltersTest, SameResultWhateverTheThreadCount) {
  const Image source = Busy(131, 97);
  for (int i = 0; i < kFilterCount; ++i) {
    const FilterKind kind = *FilterAt(i);
    Image one = source;
    Image three = source;
    SetWorkerCount(1);
    RunFilter(one, kind);
    SetWorkerCount(3);
    RunFilter(three, kind, {[](int) {}, {}});  // with progress, so in bands as well
    SetWorkerCount(0);
    EXPECT_EQ(one, three) << FilterName(kind);
  }
}

TEST(FiltersTest, ProgressInRowsThenTheEndOfWork) {
  for (int i = 0; i < kFilterCount; ++i) {
    const FilterKind kind = *FilterAt(i);
    Image image = Busy(40, 900);
    std::vector<int> reported;
    int ends = 0;
    RunFilter(image, kind, {[&](int p) { reported.push_back(p); }, [&] { ++ends; }});
    if (kind == FilterKind::kDeinterlace) {
      EXPECT_TRUE(reported.empty());
      EXPECT_EQ(ends, 0);
      continue;
    }
    ASSERT_GT(reported.size(), 10u) << FilterName(kind);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end())) << FilterName(kind);
    EXPECT_LT(reported.front(), 10) << FilterName(kind);
    EXPECT_EQ(reported.back(), 100) << FilterName(kind);
    EXPECT_EQ(ends, 1) << FilterName(kind);
  }
}

TEST(FiltersTest, TinyAndEmptyPictures) {
  for (int i = 0; i < kFilterCount; ++i) {
    const FilterKind kind = *FilterAt(i);
    for (const auto& [w, h] :
         {std::pair{0, 0}, std::pair{1, 1}, std::pair{1, 5}, std::pair{5, 1}}) {
      Image image = w > 0 ? Image(w, h, MakeColour(30, 60, 90)) : Image();
      int ends = 0;
      EXPECT_NO_THROW(RunFilter(image, kind, {{}, [&] { ++ends; }})) << FilterName(kind);
      EXPECT_EQ(image.Width(), w);
      EXPECT_EQ(ends, kind == FilterKind::kDeinterlace ? 0 : 1) << FilterName(kind);
    }
  }
}

TEST(FiltersTest, ACancelledTokenStopsEveryReportingFilter) {
  for (const FilterKind kind : {FilterKind::kGainOffset, FilterKind::kSharpen, FilterKind::kEnhance,
                                FilterKind::kGamma, FilterKind::kWhiteBalance}) {
    Image image = Gradient(300, 200);
    CancelToken token;
    int reports = 0;
    FilterProgress events;
    // Stopped at its first report, as a stop button pressed during the work would.
    events.progress = [&](int) {
      ++reports;
      token.Cancel();
    };
    events.cancel = &token;
    EXPECT_THROW(RunFilter(image, kind, events), Cancelled) << FilterName(kind);
    EXPECT_GE(reports, 1) << FilterName(kind);
    EXPECT_LT(reports, 5) << FilterName(kind) << " went on after the stop";
  }
}

}  // namespace
}  // namespace tesserine
