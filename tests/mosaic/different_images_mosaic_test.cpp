// The different-images mosaic: what its host sees, how each cell's tile is chosen and shifted,
// gray levels, placeholders and the empty library.
#include "mosaic/different_images_mosaic.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/codecs/jpeg_codec.h"
#include "imaging/error.h"
#include "imaging/layered_image.h"
#include "imaging/random_range.h"
#include "imaging/resample.h"
#include "mosaic/placeholder.h"
#include "test_hosts.h"
#include "test_images.h"

namespace tesserine {
namespace {

using testing_images::IsGray;

MosaicSettings Settings(int count, int size, int margin) {
  MosaicSettings s;
  s.Kind = MosaicKind::kDifferentImages;
  s.TileCount = count;
  s.TileSize = size;
  s.Margin = margin;
  return s;
}

// A library item held in memory as a lossless-enough JPEG of the picture.
void AddPicture(TileLibrary& library, const Image& picture, const std::string& name) {
  library.AddBytes(EncodeJpeg(picture.View(), 100), name);
}

TEST(DifferentImagesMosaicTest, HostSeesTheAnalysisThenTheMosaic) {
  TileLibrary library;
  for (int i = 0; i < 3; ++i) AddPicture(library, testing_images::Gradient(60 + 10 * i, 50), "t");
  Recorder host;
  const Image out = MakeDifferentImagesMosaic(testing_images::Gradient(120, 90),
                                              Settings(20, 20, 0), library, host)
                        .picture;
  const std::vector<std::string> expected = {
      "status:analysis", "max:3", "status:", "status:mosaic", "max:300", "max:100", "status:"};
  EXPECT_EQ(host.log, expected);
  // At least once after the status, after each picture, before the grid, after each of the 15
  // rows and after each twentieth of the overlay.
  EXPECT_GE(host.pending, 1 + 3 + 1 + 15 + 20);
  ASSERT_GE(host.positions.size(), 303u);
  EXPECT_EQ(std::vector<int>(host.positions.begin(), host.positions.begin() + 3),
            (std::vector<int>{0, 1, 2}));
  for (int i = 0; i < 300; ++i) EXPECT_EQ(host.positions[static_cast<std::size_t>(3 + i)], i + 1);
  EXPECT_EQ(host.positions.back(), 0);
  EXPECT_EQ(out.Width(), 400);
  EXPECT_EQ(out.Height(), 300);
}

TEST(DifferentImagesMosaicTest, EmptyLibraryIsRefusedBeforeAnythingChanges) {
  TileLibrary library;
  const Image picture = testing_images::Gradient(60, 40);
  MosaicSettings s = Settings(20, 20, 0);
  s.GrayLevels = true;
  Recorder host;
  try {
    MakeDifferentImagesMosaic(picture, s, library, host);
    ADD_FAILURE() << "an empty library made a mosaic";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("tile library is empty"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(host.log.empty());
}

TEST(DifferentImagesMosaicTest, OneTileShiftedFromItsOwnAverageToEachCell) {
  // The tile's source: ramps whose mean is exactly C, so a cell whose colour is C gets the
  // tile unchanged; the right half of the picture is D, whose cells get it shifted by D - C.
  const std::array<int, 3> c{120, 130, 140};
  const std::array<int, 3> d{90, 160, 110};
  Image source(40, 40);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      source.WritePixel(x, y,
                        MakeColour(static_cast<std::uint8_t>(c[0] + 2 * x - 39),
                                   static_cast<std::uint8_t>(c[1] + 2 * y - 39),
                                   static_cast<std::uint8_t>(c[2])));
    }
  }
  Image picture(400, 200, MakeColour(120, 130, 140));
  for (int y = 0; y < 200; ++y) {
    for (int x = 200; x < 400; ++x) picture.WritePixel(x, y, MakeColour(90, 160, 110));
  }
  TileLibrary library;
  AddPicture(library, source, "ramp.jpg");
  MosaicSettings s = Settings(20, 20, 0);
  s.OverlayOpacity = 0;  // only the fixed first pass at 40 remains
  SilentHost host;
  const Image out = MakeDifferentImagesMosaic(picture, s, library, host).picture;

  ASSERT_EQ(library.Tile(0).Width(), 20);
  const Colour average = library.AverageColour(0);
  EXPECT_NEAR(RedOf(average), c[0], 1);
  EXPECT_NEAR(GreenOf(average), c[1], 1);
  EXPECT_NEAR(BlueOf(average), c[2], 1);
  const Image tile = library.Tile(0);
  EXPECT_NEAR(RedOf(tile.ReadPixel(19, 0)) - RedOf(tile.ReadPixel(0, 0)), 76, 3)
      << "the library keeps the tile as the analysis left it";

  ASSERT_EQ(out.Width(), 400);
  ASSERT_EQ(out.Height(), 200);
  // Cells next to the colour boundary are left out: the JPEG copies blur it. Those copies also
  // ring a few levels around the tile seams, but they keep each cell's mean: the mean error says
  // whether the shift is right, the mean absolute error whether the texture is the tile's.
  for (int cy = 0; cy < 10; ++cy) {
    for (int cx : {0, 3, 7, 12, 16, 19}) {
      const std::array<int, 3>& target = cx < 10 ? c : d;
      std::array<double, 3> bias{0, 0, 0};
      double error = 0;
      for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
          const Colour t = tile.ReadPixel(x, y);
          const std::array<int, 3> shifted = {RedOf(t) + target[0] - RedOf(average),
                                              GreenOf(t) + target[1] - GreenOf(average),
                                              BlueOf(t) + target[2] - BlueOf(average)};
          const Colour o = out.ReadPixel(cx * 20 + x, cy * 20 + y);
          const std::array<int, 3> got = {RedOf(o), GreenOf(o), BlueOf(o)};
          for (std::size_t k = 0; k < 3; ++k) {
            const int want = BlendChannel(static_cast<std::uint8_t>(shifted[k]),
                                          static_cast<std::uint8_t>(target[k]), 40);
            bias[k] += (got[k] - want) / 400.0;
            error += std::abs(got[k] - want) / 1200.0;
          }
        }
      }
      for (double b : bias) EXPECT_LT(std::abs(b), 1.5) << "cell " << cx << "," << cy;
      EXPECT_LT(error, 4.5) << "cell " << cx << "," << cy;
    }
  }
}

TEST(DifferentImagesMosaicTest, GrayLevelsMakeEverythingGray) {
  TileLibrary library;
  AddPicture(library, testing_images::Gradient(90, 60), "a.jpg");
  Image reddish(50, 70, MakeColour(200, 40, 60));
  AddPicture(library, reddish, "b.jpg");
  MosaicSettings s = Settings(20, 20, 0);
  s.GrayLevels = true;
  s.BackgroundColour = MakeColour(255, 0, 0);  // hidden: no margin, no tilt
  SilentHost host;
  const Image out =
      MakeDifferentImagesMosaic(testing_images::Gradient(160, 120), s, library, host).picture;
  for (int i = 0; i < library.Count(); ++i) {
    EXPECT_TRUE(IsGray(library.AverageColour(i)));
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) ASSERT_TRUE(IsGray(library.Tile(i).ReadPixel(x, y)));
    }
  }
  for (int y = 0; y < out.Height(); ++y) {
    for (int x = 0; x < out.Width(); ++x) ASSERT_TRUE(IsGray(out.ReadPixel(x, y))) << x << "," << y;
  }
}

TEST(DifferentImagesMosaicTest, PlaceholderIsLaidAndShiftedLikeAnyTile) {
  // Cell colours a little darker than the placeholder's mean, so that no channel clamps and each
  // cell's mean must land on its colour.
  const auto mean = MeanOf(PlaceholderPicture(), 0, 0, kPlaceholderSide, kPlaceholderSide);
  auto darker = [&](int dr, int dg, int db) {
    return MakeColour(static_cast<std::uint8_t>(std::lround(mean[0]) - dr),
                      static_cast<std::uint8_t>(std::lround(mean[1]) - dg),
                      static_cast<std::uint8_t>(std::lround(mean[2]) - db));
  };
  const Colour left = darker(6, 12, 20);
  const Colour right = darker(18, 45, 140);
  Image picture(200, 100, left);
  for (int y = 0; y < 100; ++y) {
    for (int x = 100; x < 200; ++x) picture.WritePixel(x, y, right);
  }
  // A library of nothing but unreadable pictures is refused, so a readable one comes along;
  // replaying the generator tells which cells drew the placeholder.
  TileLibrary library;
  library.AddBytes({'n', 'o', 'p', 'e'}, "x.jpg");
  AddPicture(library, Image(60, 60, MakeColour(90, 90, 90)), "gray.jpg");
  SilentHost host;
  constexpr std::uint32_t kSeed = 77;
  SetRandomSeed(kSeed);
  const Image out = MakeDifferentImagesMosaic(picture, Settings(20, 40, 0), library, host).picture;
  ASSERT_TRUE(library.IsPlaceholder(0));
  ASSERT_FALSE(library.IsPlaceholder(1));
  SetRandomSeed(kSeed);
  std::optional<std::tuple<int, int, Colour>> left_cell, right_cell;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) {
      if (RandomRange(0, 2) != 0) continue;
      if (x < 10 && !left_cell) left_cell = std::tuple{x, y, left};
      if (x >= 10 && !right_cell) right_cell = std::tuple{x, y, right};
    }
  }
  ASSERT_TRUE(left_cell && right_cell);
  ASSERT_EQ(out.Width(), 800);
  for (const auto& [cx, cy, colour] : {*left_cell, *right_cell}) {
    const auto cell = MeanOf(out, cx * 40, cy * 40, 40, 40);
    EXPECT_NEAR(cell[0], RedOf(colour), 2) << cx;
    EXPECT_NEAR(cell[1], GreenOf(colour), 2) << cx;
    EXPECT_NEAR(cell[2], BlueOf(colour), 2) << cx;
    // The question mark's blue stroke still stands out from the white around it.
    const Colour corner = out.ReadPixel(cx * 40 + 3, cy * 40 + 3);
    const Colour stroke = out.ReadPixel(cx * 40 + 20, cy * 40 + 7);
    EXPECT_GT(RedOf(corner) - RedOf(stroke), 100) << cx;
    EXPECT_LT(std::abs(BlueOf(corner) - BlueOf(stroke)), 50) << cx;
  }
}

TEST(DifferentImagesMosaicTest, EachCellDrawsItsTileBeforeItsTilt) {
  // Tile 1 has a dark centre, tile 0 none, and neither changes when turned; a margin as wide as
  // the tilt's growth keeps the tiles apart. Replaying the generator tells which tile each cell
  // must show: the tile draw first, then the tilt draw.
  constexpr int kSize = 40, kMargin = 20, kColumns = 20, kRows = 15;
  const Colour gray = MakeColour(128, 128, 128);
  Image plain(2 * kSize, 2 * kSize, gray);
  Image ringed = plain;
  for (int y = 0; y < 2 * kSize; ++y) {
    for (int x = 0; x < 2 * kSize; ++x) {
      if (std::hypot(x + 0.5 - kSize, y + 0.5 - kSize) < 20) {
        ringed.WritePixel(x, y, MakeColour(28, 28, 28));
      }
    }
  }
  TileLibrary library;
  AddPicture(library, plain, "plain.jpg");
  AddPicture(library, ringed, "ringed.jpg");
  MosaicSettings s = Settings(kColumns, kSize, kMargin);
  s.RandomTilt = true;
  SilentHost host;
  constexpr std::uint32_t kSeed = 0x2468ACE1u;
  SetRandomSeed(kSeed);
  const Image out = MakeDifferentImagesMosaic(Image(200, 150, gray), s, library, host).picture;
  const std::uint32_t seed_after = RandomSeed();

  SetRandomSeed(kSeed);
  int ringed_cells = 0;
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kColumns; ++x) {
      const int k = RandomRange(0, 2);
      RandomRange(kMinTilt, kMaxTilt);
      // A turned tile's centre lies up to 7 pixels right of and below the cell's.
      const int px = kMargin + x * (kSize + kMargin) + kSize / 2 + 4;
      const int py = kMargin + y * (kSize + kMargin) + kSize / 2 + 4;
      const bool dark = RedOf(out.ReadPixel(px, py)) < 105;
      ASSERT_EQ(dark, k == 1) << "cell " << x << "," << y;
      ringed_cells += k;
    }
  }
  EXPECT_EQ(RandomSeed(), seed_after) << "two draws per cell and no others";
  EXPECT_GT(ringed_cells, 100);
  EXPECT_LT(ringed_cells, 200);
}

}  // namespace
}  // namespace tesserine
