// The mosaic's preview: the scale it is made at, the reduced picture it is made of, and how closely
// it shows the mosaic the settings make, of the picture itself or of a tile library.
#include "mosaic/mosaic_preview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/codecs/jpeg_codec.h"
#include "imaging/error.h"
#include "imaging/random_range.h"
#include "imaging/resample.h"
#include "mosaic/different_images_mosaic.h"
#include "mosaic/same_image_mosaic.h"
#include "test_hosts.h"
#include "test_images.h"

namespace tesserine {
namespace {

using testing_images::Gradient;
using testing_images::MeanAbsDifference;

MosaicSettings Settings(MosaicKind kind, int count, int size, int margin = 0) {
  MosaicSettings s;
  s.Kind = kind;
  s.TileCount = count;
  s.TileSize = size;
  s.Margin = margin;
  return s;
}

// A gradient crossed by dark diagonal stripes, so that a tile shows where it was laid and how it
// is turned.
Image Striped(int width, int height) {
  Image picture = Gradient(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if ((x + 2 * y) % 23 < 5) picture.WritePixel(x, y, MakeColour(20, 30, 40));
    }
  }
  return picture;
}

// How far `mosaic` is from `preview` seen from a little way off: both brought to four pixels a
// cell of the preview's `columns` (each pixel the mean of those it covers), where the preview's
// tiles of a few pixels and the mosaic's large ones show the same layout, shares of background and
// tilts, but not the same grain.
double Distance(const Image& mosaic, const Image& preview, int columns) {
  const int width = 4 * columns;
  const int height = std::max(1, preview.Height() * width / preview.Width());
  Image a, b;
  ResampleInto(mosaic.View(), a, width, height, ResampleFilter::kBicubic);
  ResampleInto(preview.View(), b, width, height, ResampleFilter::kBicubic);
  return MeanAbsDifference(a, b);
}

TEST(MosaicPreviewTest, ScaleKeepsTheGridAndTheProportionsWithinTheArea) {
  struct Case {
    int width, height, count, size, margin, max_width, max_height;
  };
  for (const Case& c : {
           Case{6000, 4000, 80, 40, 0, 1000, 700},     // 3200 x 2120 into 1000 x 700
           Case{4000, 6000, 80, 40, 3, 1000, 700},     // upright, with a margin
           Case{400, 300, 20, 20, 0, 1000, 700},       // the mosaic fits as it is
           Case{6000, 4000, 400, 20, 0, 300, 300},     // tiles of under a pixel become one
           Case{6000, 4000, 100, 95, 5, 5000, 5000},   // a poster capped at the preview's side
           Case{3001, 2999, 213, 37, 11, 1283, 1283},  // odd numbers everywhere
       }) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " count " +
                 std::to_string(c.count));
    const MosaicSettings settings = Settings(MosaicKind::kSameImage, c.count, c.size, c.margin);
    const MosaicGrid real = ComputeMosaicGrid(c.width, c.height, settings);
    const PreviewScale scale = ScalePreview(c.width, c.height, settings, c.max_width, c.max_height);
    EXPECT_EQ(scale.grid.Columns, real.Columns);
    EXPECT_EQ(scale.grid.Rows, real.Rows);
    const int pitch = scale.settings.TileSize + scale.settings.Margin;
    EXPECT_EQ(scale.grid.CanvasWidth, scale.settings.Margin + real.Columns * pitch);
    EXPECT_EQ(scale.grid.CanvasHeight, scale.settings.Margin + real.Rows * pitch);
    EXPECT_GE(scale.settings.TileSize, 1);
    EXPECT_LE(scale.settings.TileSize, c.size);
    if (scale.settings.TileSize > 1) {
      EXPECT_LE(scale.grid.CanvasWidth, std::min(c.max_width, kMaxPreviewSide));
      EXPECT_LE(scale.grid.CanvasHeight, std::min(c.max_height, kMaxPreviewSide));
    }
    const double real_ratio = double(real.CanvasWidth) / real.CanvasHeight;
    const double ratio = double(scale.grid.CanvasWidth) / scale.grid.CanvasHeight;
    EXPECT_NEAR(ratio, real_ratio, real_ratio * 0.01);
    if (real.CanvasWidth <= c.max_width && real.CanvasHeight <= c.max_height) {
      EXPECT_EQ(scale.settings.TileSize, c.size) << "a mosaic that fits is shown at its size";
      EXPECT_EQ(scale.settings.Margin, c.margin);
    }
  }
}

TEST(MosaicPreviewTest, PictureReducedByAWholeFactorOrCopied) {
  const Image picture = Gradient(101, 37);
  // 101 pixels within 51: halved, the odd last column the mean of the one it has.
  EXPECT_EQ(ReduceForPreview(picture.View(), 51), testing_images::Halved(picture));
  EXPECT_EQ(ReduceForPreview(picture.View(), 50).Width(), 34) << "a third";
  EXPECT_EQ(ReduceForPreview(picture.View(), 101), picture);
}

// The picture's grid, not the reduced copy's: 400 x 300 at 80 tiles has 60 rows, while its copy
// reduced to 134 x 100 would have 59.
TEST(MosaicPreviewTest, LaysTheGridOfThePictureItStandsFor) {
  const Image picture = Gradient(400, 300);
  const Image reduced = ReduceForPreview(picture.View(), 150);
  ASSERT_EQ(reduced.Width(), 134);
  ASSERT_EQ(ComputeMosaicGrid(134, 100, Settings(MosaicKind::kSameImage, 80, 40)).Rows, 59);
  PreviewRequest request;
  request.picture = &reduced;
  request.picture_width = 400;
  request.picture_height = 300;
  request.settings = Settings(MosaicKind::kSameImage, 80, 40);
  request.max_width = 800;
  request.max_height = 800;
  SilentHost host;
  const Image preview = MakeMosaicPreview(request, host);
  EXPECT_EQ(preview.Width(), 800);
  EXPECT_EQ(preview.Height(), 600);
}

TEST(MosaicPreviewTest, SameImageShowsTheMosaicMadeSmall) {
  const Image picture = Striped(600, 400);
  const Image reduced = ReduceForPreview(picture.View(), 300);
  // The distance each may have: tiles of 13 pixels turned show their corners and overlaps at
  // other roundings than tiles of 60.
  struct Case {
    const char* name;
    int margin;
    int tilt;
    bool random_tilt;
    bool gray;
    Colour background;
    double distance;
  };
  for (const Case& c : {
           Case{"plain", 0, 0, false, false, 0, 4},
           Case{"margin", 4, 0, false, false, MakeColour(250, 240, 10), 5},
           Case{"tilt", 2, 17, false, false, MakeColour(0, 0, 200), 10},
           Case{"random tilt", 2, 0, true, false, MakeColour(255, 255, 255), 14},
           Case{"gray", 0, -12, false, true, 0, 3},
       }) {
    SCOPED_TRACE(c.name);
    MosaicSettings settings = Settings(MosaicKind::kSameImage, 24, 60, c.margin);
    settings.Tilt = c.tilt;
    settings.RandomTilt = c.random_tilt;
    settings.GrayLevels = c.gray;
    settings.BackgroundColour = c.background;
    PreviewRequest request;
    request.picture = &reduced;
    request.picture_width = picture.Width();
    request.picture_height = picture.Height();
    request.settings = settings;
    request.max_width = 360;
    request.max_height = 360;
    request.seed = RandomSeed();
    SilentHost host;
    const Image preview = MakeMosaicPreview(request, host);
    EXPECT_EQ(RandomSeed(), request.seed) << "the program's generator is left where it was";
    EXPECT_LE(preview.Width(), 360 + 15) << "the canvas, grown by the tiles turned past it";
    EXPECT_EQ(MakeMosaicPreview(request, host), preview) << "the same request, the same preview";

    // Against what it stands for, and against what it must not look like: the mosaic of a few
    // more tiles and, with random tilts, the tilts of other draws.
    const Image mosaic = MakeSameImageMosaic(picture, settings, host).picture;
    const double distance = Distance(mosaic, preview, settings.TileCount);
    EXPECT_LT(distance, c.distance);
    MosaicSettings more = settings;
    more.TileCount = 29;
    EXPECT_LT(distance,
              0.6 * Distance(MakeSameImageMosaic(picture, more, host).picture, preview, 24));
    if (c.random_tilt) {
      request.seed += 777;
      EXPECT_LT(distance, 0.75 * Distance(mosaic, MakeMosaicPreview(request, host), 24));
    }
  }
}

// Tiles that differ in their stripes, not only in their colours: the shift towards each cell's
// colour leaves the stripes to show which tile lies where.
void AddStripedTiles(TileLibrary& library) {
  for (int i = 0; i < 6; ++i) {
    Image tile(90, 90, MakeColour(static_cast<std::uint8_t>(40 * i), 128, 200));
    for (int y = 0; y < 90; ++y) {
      for (int x = 0; x < 90; ++x) {
        if (((i % 2 ? x : y) / (4 + 3 * i)) % 2 == 0)
          tile.WritePixel(x, y, MakeColour(250, 250, 250));
      }
    }
    library.AddBytes(EncodeJpeg(tile.View(), 100), "tile" + std::to_string(i) + ".jpg");
  }
}

TEST(MosaicPreviewTest, LibraryPreviewLaysTheTilesTheMosaicLays) {
  const Image picture = Striped(480, 360);
  const Image reduced = ReduceForPreview(picture.View(), 240);
  for (const TilePlacement placement : {TilePlacement::kRandom, TilePlacement::kBestMatch}) {
    for (const bool gray : {false, true}) {
      SCOPED_TRACE(std::string(placement == TilePlacement::kRandom ? "random" : "best match") +
                   (gray ? " gray" : ""));
      TileLibrary library;
      AddStripedTiles(library);
      MosaicSettings settings = Settings(MosaicKind::kDifferentImages, 20, 48, 1);
      settings.Placement = placement;
      settings.RepeatDistance = 1;
      // Six tiles under a use limit are each laid equally often, and which cell gets which then
      // turns on the smallest difference between the picture and its reduced copy; tiles given
      // the picture's colours would hide the tilts that tell one draw from another.
      settings.MaxUses = 0;
      settings.HarmonyPercent = 0;
      settings.FineShift = false;
      settings.GrayLevels = gray;
      settings.RandomTilt = true;
      const std::uint32_t seed = RandomSeed();
      SilentHost host;
      const Image mosaic = MakeDifferentImagesMosaic(picture, settings, library, host).picture;

      const PreviewLibrary tiles(library);
      ASSERT_EQ(tiles.Count(), 6);
      PreviewRequest request;
      request.picture = &reduced;
      request.picture_width = picture.Width();
      request.picture_height = picture.Height();
      request.settings = settings;
      request.max_width = 300;
      request.max_height = 300;
      request.seed = seed;
      request.library = &tiles;
      const Image preview = MakeMosaicPreview(request, host);
      const double distance = Distance(mosaic, preview, settings.TileCount);
      EXPECT_LT(distance, 9);
      // Other draws lay other tiles (at random) and other tilts.
      request.seed += 777;
      EXPECT_LT(distance, 0.6 * Distance(mosaic, MakeMosaicPreview(request, host), 20));
    }
  }
}

TEST(MosaicPreviewTest, RefusesWhatItCannotShowAndStops) {
  const Image reduced = Gradient(200, 150);
  PreviewRequest request;
  request.picture = &reduced;
  request.picture_width = 200;
  request.picture_height = 150;
  request.settings = Settings(MosaicKind::kDifferentImages, 20, 20);
  SilentHost host;
  EXPECT_THROW(MakeMosaicPreview(request, host), Error) << "no library";
  TileLibrary unanalysed;
  AddStripedTiles(unanalysed);
  const PreviewLibrary none(unanalysed);
  EXPECT_TRUE(none.Empty()) << "a library not analysed has no tiles yet";
  request.library = &none;
  EXPECT_THROW(MakeMosaicPreview(request, host), Error);
  request.settings.Kind = MosaicKind::kNone;
  EXPECT_THROW(MakeMosaicPreview(request, host), Error);

  // Tiles of a pixel: 2048 along the mosaic fit, 2049 do not.
  request.settings = Settings(MosaicKind::kSameImage, 2048, 20);
  request.picture_width = 6000;
  request.picture_height = 4000;
  EXPECT_TRUE(CanPreview(6000, 4000, request.settings));
  request.settings.TileCount = 2049;
  EXPECT_FALSE(CanPreview(6000, 4000, request.settings));
  EXPECT_FALSE(CanPreview(4000, 6000, request.settings)) << "along the upright picture's height";
  EXPECT_THROW(MakeMosaicPreview(request, host), Error);

  request.settings.TileCount = 20;
  host.Cancellation().Cancel();
  EXPECT_THROW(MakeMosaicPreview(request, host), Cancelled);
}

}  // namespace
}  // namespace tesserine
