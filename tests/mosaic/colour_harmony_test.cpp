// The colour side of best match: the library's colours moved towards the picture's (harmony),
// and the fine shift that follows each cell's quadrants.
#include "mosaic/colour_harmony.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/codecs/jpeg_codec.h"
#include "imaging/parallel.h"
#include "imaging/resample.h"
#include "mosaic/different_images_mosaic.h"
#include "test_hosts.h"
#include "test_images.h"

namespace tesserine {
namespace {

using testing_images::Gradient;
using testing_images::MeanAbsDifference;

// Tiles held in memory; those marked stand for pictures that could not be read.
class TestTiles : public MosaicTiles {
 public:
  // Both vectors are indexed by the same tile number, so they must have the same length; nothing
  // here checks it.
  explicit TestTiles(std::vector<Image> tiles, std::vector<bool> usable)
      : tiles_(std::move(tiles)), usable_(std::move(usable)) {}
  // The view points into this object's own storage and must not outlive it.
  ImageView Tile(int k) const override { return tiles_[static_cast<std::size_t>(k)].View(); }
  // The top-left pixel serves as the average, not a true mean: the first warm tile reports (110,
  // 70, 50), while its pixels average about (138, 89, 69).
  Colour Average(int k) const override {
    return tiles_[static_cast<std::size_t>(k)].ReadPixel(0, 0);
  }
  bool Usable(int k) const override { return usable_[static_cast<std::size_t>(k)]; }

 private:
  std::vector<Image> tiles_;
  std::vector<bool> usable_;
};

// Warm, varied tiles, and one of magenta standing for an unreadable picture.
std::unique_ptr<TestTiles> WarmTiles() {
  std::vector<Image> tiles;
  for (int i = 0; i < 6; ++i) {
    Image tile(20, 20);
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) {
        // The largest values, at x = y = 19 in the tile with i = 5, are 207, 128 and 88, so no
        // cast wraps.
        tile.WritePixel(x, y,
                        MakeColour(static_cast<std::uint8_t>(110 + 3 * x + 8 * i),
                                   static_cast<std::uint8_t>(70 + 2 * y + 4 * i),
                                   static_cast<std::uint8_t>(50 + x + y)));
      }
    }
    tiles.push_back(std::move(tile));
  }
  // The unreadable tile comes last, at index 6; callers pass a count of 7 and flags in this same
  // order.
  tiles.emplace_back(20, 20, MakeColour(255, 0, 255));
  std::vector<bool> usable(tiles.size(), true);
  usable.back() = false;
  return std::make_unique<TestTiles>(std::move(tiles), std::move(usable));
}

// A cool picture, with less spread than the tiles in lightness.
Image CoolPicture() {
  Image picture(200, 100);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 200; ++x) {
      // Red runs over 40 to 79, green over 90 to 114 and blue over 140 to 177: far from the tiles'
      // reds and blues, and again without wrapping.
      picture.WritePixel(
          x, y,
          MakeColour(static_cast<std::uint8_t>(40 + x / 5), static_cast<std::uint8_t>(90 + y / 4),
                     static_cast<std::uint8_t>(140 + (x + y) / 8)));
    }
  }
  return picture;
}

TEST(ColourHarmonyTest, LabRoundTripKeepsColours) {
  for (const Colour c : {MakeColour(0, 0, 0), MakeColour(255, 255, 255), MakeColour(12, 200, 77),
                         MakeColour(255, 0, 255), MakeColour(128, 128, 128)}) {
    // Equality is exact: whatever the conversion to Lab loses must vanish again when the channels
    // are rounded back to bytes.
    EXPECT_EQ(ColourOfLab(LabOf(c)), c);
  }
  const auto white = LabOf(MakeColour(255, 255, 255));
  EXPECT_NEAR(white[0], 100.0, 0.01);
  EXPECT_NEAR(white[1], 0.0, 0.01);
  EXPECT_NEAR(white[2], 0.0, 0.01);
}

TEST(ColourHarmonyTest, LibraryMovesMonotonicallyToThePicturesMeanAndSpread) {
  const Image picture = CoolPicture();
  const LabStatistics target = LabStatisticsOf({picture.View()});
  // Starting gaps this large let the first percentage pass whatever it measures; from then on each
  // round is held to the one before.
  double last_mean_gap = 1e9, last_spread_gap = 1e9;
  for (const int percent : {0, 25, 50, 75, 100}) {
    SCOPED_TRACE(percent);
    // HarmoniseTiles takes ownership of the tiles, so each percentage needs a fresh set, and each
    // starts from the same colours.
    auto tiles = WarmTiles();
    const HarmonisedLibrary h = HarmoniseTiles(
        std::move(tiles), 7, {true, true, true, true, true, true, false}, picture.View(), percent);
    // The statistics of the usable tiles alone: the placeholder takes no part in them.
    std::vector<ImageView> usable;
    // These are views into the tiles that h owns, so h has to stay alive while the statistics are
    // taken.
    for (int k = 0; k < 6; ++k) usable.push_back(h.tiles->Tile(k));
    const LabStatistics got = LabStatisticsOf(usable);
    double mean_gap = 0, spread_gap = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      mean_gap += std::abs(got.mean[c] - target.mean[c]);
      spread_gap += std::abs(got.deviation[c] - target.deviation[c]);
    }
    // The slack of 0.05 leaves room for the rounding of pixels to whole levels, which can nudge a
    // gap up slightly between two percentages.
    EXPECT_LE(mean_gap, last_mean_gap + 0.05);
    EXPECT_LE(spread_gap, last_spread_gap + 0.05);
    last_mean_gap = mean_gap;
    last_spread_gap = spread_gap;
    // With a library already close to the picture, the gaps could hardly shrink and the
    // comparisons above would prove little.
    if (percent == 0) {
      EXPECT_GT(mean_gap, 20.0) << "the fixture's library starts far from the picture";
    }
    if (percent == 100) {
      for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(got.mean[c], target.mean[c], 0.6) << "channel " << c;
        EXPECT_NEAR(got.deviation[c], target.deviation[c], 0.6) << "channel " << c;
      }
    }
    // Matching reads the harmonised pixels.
    for (int k = 0; k < 7; ++k) {
      Image copy(20, 20);
      for (int y = 0; y < 20; ++y) {
        // A row is 20 pixels of 3 bytes, hence 60. Copying row by row keeps the two strides
        // independent of each other.
        std::memcpy(copy.Row(y), h.tiles->Tile(k).Row(y), 60);
      }
      EXPECT_EQ(h.signatures[static_cast<std::size_t>(k)].lab, SignatureOf(copy.View()).lab);
    }
  }
}

MosaicSettings BestMatch(int count, int size) {
  MosaicSettings s;
  s.Kind = MosaicKind::kDifferentImages;
  s.TileCount = count;
  s.TileSize = size;
  s.Placement = TilePlacement::kBestMatch;
  s.OverlayOpacity = 0;
  // One flat shift per tile, the library's own colours and no limit; each test turns on what it
  // measures.
  s.HarmonyPercent = 0;
  s.FineShift = false;
  s.MaxUses = 0;
  return s;
}

TEST(ColourHarmonyTest, CopiesPastTheBudgetGoToAFileWithTheSamePixels) {
  const Image picture = CoolPicture();
  const std::vector<bool> usable = {true, true, true, true, true, true, false};
  // WarmTiles builds the same pixels at each call, so the two libraries differ only in the last
  // argument: a budget of 0 leaves no room in memory for any copy.
  const HarmonisedLibrary in_memory = HarmoniseTiles(WarmTiles(), 7, usable, picture.View(), 75);
  const HarmonisedLibrary in_file = HarmoniseTiles(WarmTiles(), 7, usable, picture.View(), 75, 0);
  for (int k = 0; k < 7; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(ToImage(in_file.tiles->Tile(k)), ToImage(in_memory.tiles->Tile(k)));
    EXPECT_EQ(in_file.tiles->Average(k), in_memory.tiles->Average(k));
    EXPECT_EQ(in_file.signatures[static_cast<std::size_t>(k)].lab,
              in_memory.signatures[static_cast<std::size_t>(k)].lab);
    EXPECT_EQ(in_file.tiles->Usable(k), usable[static_cast<std::size_t>(k)]);
  }
  // The pages read go back to the file, and the tiles read again the same.
  in_file.tiles->ReleasePages();
  EXPECT_EQ(ToImage(in_file.tiles->Tile(3)), ToImage(in_memory.tiles->Tile(3)));
}

TEST(ColourHarmonyTest, MosaicUsesHarmonisedTilesAndLeavesTheLibraryAsAnalysed) {
  TileLibrary library;
  for (int i = 0; i < 5; ++i) {
    Image warm(40, 40, MakeColour(static_cast<std::uint8_t>(150 + 20 * i), 90, 60));
    // The dark diagonal gives each tile some texture; a flat tile would have no spread of its own
    // for the harmony to work on.
    for (int y = 0; y < 40; ++y) warm.WritePixel(y, y, MakeColour(20, 20, 20));
    library.AddBytes(EncodeJpeg(warm.View(), 95), "warm" + std::to_string(i) + ".jpg");
  }
  MosaicSettings s = BestMatch(20, 20);
  SilentHost host;
  const Image picture = CoolPicture();
  const Image today = MakeDifferentImagesMosaic(picture, s, library, host).picture;
  std::vector<Image> tiles;
  std::vector<TileSignature> signatures;
  // The tiles are copied only after the first mosaic, because the library has none until it has
  // been analysed. What follows is thus measured against the analysed state.
  for (int k = 0; k < library.Count(); ++k) {
    tiles.push_back(library.Tile(k));
    signatures.push_back(library.Signature(k));
  }
  s.HarmonyPercent = 100;
  const Image harmonised = MakeDifferentImagesMosaic(picture, s, library, host).picture;
  ASSERT_EQ(harmonised.Width(), today.Width());
  // Without a visible difference, the checks that the library is unchanged would also pass if the
  // harmony did nothing.
  EXPECT_GT(MeanAbsDifference(harmonised, today), 1.0);
  for (int k = 0; k < library.Count(); ++k) {
    EXPECT_EQ(library.Tile(k), tiles[static_cast<std::size_t>(k)]) << "tile " << k;
    EXPECT_EQ(library.Signature(k).lab, signatures[static_cast<std::size_t>(k)].lab);
  }
  // A harmony of 0 is the mosaic as it always was.
  s.HarmonyPercent = 0;
  // Exact equality also shows that the harmonised mosaic made in between left nothing behind in
  // the library that changes a later one.
  EXPECT_EQ(MakeDifferentImagesMosaic(picture, s, library, host).picture, today);
}

TEST(ColourHarmonyTest, GrayLibraryAndPictureStayGray) {
  TileLibrary library;
  for (int i = 0; i < 3; ++i) {
    library.AddBytes(EncodeJpeg(Gradient(40 + 20 * i, 40).View(), 90), std::to_string(i) + ".jpg");
  }
  MosaicSettings s = BestMatch(20, 20);
  s.GrayLevels = true;
  // The picture handed over is a coloured one, so a harmony or fine shift that worked from its
  // original colours would tint the gray tiles.
  s.HarmonyPercent = 100;
  s.FineShift = true;
  SilentHost host;
  const Image out = MakeDifferentImagesMosaic(CoolPicture(), s, library, host).picture;
  for (int y = 0; y < out.Height(); ++y) {
    for (int x = 0; x < out.Width(); ++x) {
      ASSERT_TRUE(testing_images::IsGray(out.ReadPixel(x, y))) << x << ", " << y;
    }
  }
}

// Black left of x = 210, white from there: the edge cuts the cells of column 10 in half.
Image SharpEdge() {
  Image picture(400, 200, MakeColour(255, 255, 255));
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 210; ++x) picture.WritePixel(x, y, MakeColour(0, 0, 0));
  }
  return picture;
}

// Mean absolute difference of the mosaic's canvas and the picture stretched over it.
double ErrorAgainst(const Image& mosaic, const Image& picture, int width, int height) {
  // The mosaic may be larger than width by height when tilted tiles reach past the canvas, so the
  // sizes come from the caller and only that area, from the top-left corner, is compared.
  Image stretched;
  ResampleInto(picture.View(), stretched, width, height, ResampleFilter::kBicubic);
  double sum = 0;
  for (int y = 0; y < height; ++y) {
    // The loop runs over bytes, three to a pixel. They are promoted to int before the subtraction,
    // so a negative difference does not wrap.
    for (int x = 0; x < 3 * width; ++x) sum += std::abs(mosaic.Row(y)[x] - stretched.Row(y)[x]);
  }
  return sum / (3.0 * width * height);
}

TEST(FineShiftTest, SharpEdgeInACellIsRenderedCloserThanByTheFlatShift) {
  TileLibrary library;
  Image gray(40, 40, MakeColour(128, 128, 128));
  for (int x = 0; x < 40; x += 4) gray.WritePixel(x, 20, MakeColour(100, 100, 100));
  library.AddBytes(EncodeJpeg(gray.View(), 95), "gray.jpg");
  struct Case {
    int margin, tilt;
  } cases[] = {{0, 0}, {2, 0}, {2, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE("margin " + std::to_string(c.margin) + ", tilt " + std::to_string(c.tilt));
    MosaicSettings s = BestMatch(20, 20);
    s.Margin = c.margin;
    s.Tilt = c.tilt;
    // The only tile has to fill neighbouring cells, so no distance between its repeats is asked
    // for.
    s.RepeatDistance = 0;
    SilentHost host;
    const Image flat = MakeDifferentImagesMosaic(SharpEdge(), s, library, host).picture;
    s.FineShift = true;
    const Image fine = MakeDifferentImagesMosaic(SharpEdge(), s, library, host).picture;
    ASSERT_EQ(fine.Width(), flat.Width());
    const int canvas = static_cast<int>(CanvasSide(20, 20, c.margin));
    const int canvas_h = static_cast<int>(CanvasSide(10, 20, c.margin));
    const double flat_error = ErrorAgainst(flat, SharpEdge(), canvas, canvas_h);
    const double fine_error = ErrorAgainst(fine, SharpEdge(), canvas, canvas_h);
    EXPECT_LT(fine_error, flat_error - 1.0) << flat_error << " against " << fine_error;
    // In the column the edge cuts, the tiles go dark on the left and light on the right.
    const int left = c.margin + 10 * (20 + c.margin);
    // The strips cover offsets 1 to 4 and 15 to 18 of the 20-pixel cell, clear of the edge at 10.
    // Both span the same rows, so any margin between cells enters both alike.
    const auto dark = MeanOf(fine, left + 1, 60, 4, 40);
    const auto light = MeanOf(fine, left + 15, 60, 4, 40);
    EXPECT_GT(light[0] - dark[0], 80.0);
  }
}

TEST(FineShiftTest, RegionsAndThreadCountsGiveTheWholeMosaicsPixels) {
  TileLibrary library;
  for (int i = 0; i < 4; ++i) {
    library.AddBytes(EncodeJpeg(Gradient(50 + 10 * i, 40).View(), 90), std::to_string(i) + ".jpg");
  }
  MosaicSettings s = BestMatch(12, 20);
  s.Margin = 3;
  s.RandomTilt = true;
  s.FineShift = true;
  s.HarmonyPercent = 60;
  s.OverlayOpacity = 100;
  SilentHost host;
  AnalyseTileLibrary(s, library, host, {});
  const Image picture = SharpEdge();
  // A failed ASSERT returns from the test at once; the destructor still resets the worker count
  // then, which a call at the end would not, and later tests in the process would inherit it.
  struct Restore {
    ~Restore() { SetWorkerCount(0); }
  } restore;
  Image first;
  for (const int workers : {1, 4}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    SetWorkerCount(workers);
    // The generator is made anew with the same seed for each worker count, so both rounds draw the
    // same tilts. The making holds only a pointer to it.
    RandomSequence random(77);
    MosaicMaking making;
    making.copies = MosaicCopies::kNone;
    making.random = &random;
    const auto mosaic = PrepareDifferentImagesMosaic(picture, s, library, making, host);
    // If the plan held no quadrant shifts, the comparisons below could pass without touching the
    // fine shift.
    ASSERT_FALSE(mosaic->Plan().quadrant_shifts.empty());
    const MosaicRenderer& renderer = mosaic->Renderer();
    Image whole(renderer.Width(), renderer.Height());
    renderer.RenderRegion(0, 0, whole.Width(), whole.Height(), whole.Data(), whole.Stride());
    // As a poster renders it: rectangles of every shape, cutting tiles and the overlay's edge.
    Image patched(whole.Width(), whole.Height(), MakeColour(1, 2, 3));
    for (int y = 0, i = 0; y < whole.Height(); ++i) {
      // Heights run 1, 8, 15, 22, 6 and so on, at most 23, and the last band is cut to what
      // remains.
      const int h = std::min(whole.Height() - y, 1 + (i * 7) % 23);
      for (int x = 0, j = 0; x < whole.Width(); ++j) {
        // The term in i moves the vertical cuts from band to band: the first band's widths begin
        // 1, 14, 27, the second's 6, 19, 32.
        const int w = std::min(whole.Width() - x, 1 + (j * 13 + i * 5) % 37);
        // The pointer is the rectangle's top-left pixel, but the stride is the whole image's, so
        // that each row lands under the one before.
        renderer.RenderRegion(x, y, w, h, patched.Row(y) + 3 * x, patched.Stride());
        x += w;
      }
      y += h;
    }
    // The rectangles cover each pixel once; one left unwritten would keep the fill of (1, 2, 3)
    // and show up here.
    EXPECT_EQ(patched, whole);
    // The round with one worker sets the reference that the round with four must equal.
    if (first.Empty()) {
      first = whole;
    } else {
      EXPECT_EQ(whole, first);
    }
  }
}

}  // namespace
}  // namespace tesserine
