// Grid and limit arithmetic, the engine frame and the same-image mosaic.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/cancel.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/jpeg_parallel.h"
#include "imaging/error.h"
#include "imaging/layered_image.h"
#include "imaging/operations.h"
#include "imaging/parallel.h"
#include "imaging/random_range.h"
#include "imaging/resample.h"
#include "imaging/rotate.h"
#include "mosaic/mosaic_engine.h"
#include "mosaic/mosaic_grid.h"
#include "mosaic/mosaic_settings.h"
#include "mosaic/same_image_mosaic.h"
#include "test_hosts.h"
#include "test_images.h"

namespace tesserine {
namespace {

using testing_images::Gradient;
using testing_images::IsGray;

MosaicSettings Settings(int count, int size, int margin) {
  MosaicSettings s;
  s.Kind = MosaicKind::kSameImage;
  s.TileCount = count;
  s.TileSize = size;
  s.Margin = margin;
  return s;
}

TEST(MosaicGridTest, CountsFollowTheLongerSide) {
  struct Case {
    int w, h, count, size, margin, columns, rows, canvas_w, canvas_h;
  };
  for (const Case& c :
       {Case{4000, 3000, 80, 40, 2, 80, 60, 3362, 2522},
        Case{3000, 4000, 80, 40, 0, 60, 80, 2400, 3200},
        Case{500, 500, 30, 20, 1, 30, 30, 631, 631}, Case{1000, 999, 80, 40, 0, 80, 79, 3200, 3160},
        Case{50, 40, 80, 40, 0, 80, 64, 3200, 2560},
        Case{1024, 768, 80, 40, 0, 80, 60, 3200, 2400}}) {
    const MosaicGrid g = ComputeMosaicGrid(c.w, c.h, Settings(c.count, c.size, c.margin));
    EXPECT_EQ(g.Columns, c.columns) << c.w << "x" << c.h;
    EXPECT_EQ(g.Rows, c.rows) << c.w << "x" << c.h;
    EXPECT_EQ(g.CanvasWidth, c.canvas_w) << c.w << "x" << c.h;
    EXPECT_EQ(g.CanvasHeight, c.canvas_h) << c.w << "x" << c.h;
  }
}

TEST(MosaicGridTest, CentredSquare) {
  struct Case {
    int w, h, left, top, side;
  };
  for (const Case& c :
       {Case{4000, 3000, 500, 0, 3000}, Case{3000, 4000, 0, 500, 3000},
        Case{1001, 1000, 0, 0, 1000}, Case{1000, 1003, 0, 1, 1000}, Case{640, 640, 0, 0, 640}}) {
    const SquareCut cut = CentredSquare(c.w, c.h);
    EXPECT_EQ(cut.left, c.left) << c.w << "x" << c.h;
    EXPECT_EQ(cut.top, c.top) << c.w << "x" << c.h;
    EXPECT_EQ(cut.side, c.side) << c.w << "x" << c.h;
  }
}

TEST(MosaicSettingsTest, OpacityFromPercent) {
  EXPECT_EQ(OpacityFromPercent(31), 77);
  EXPECT_EQ(OpacityFromPercent(95), 237);
  EXPECT_EQ(OpacityFromPercent(5), 12);
  EXPECT_EQ(MosaicSettings{}.OverlayOpacity, 76);
}

TEST(MosaicSettingsTest, LinkedLimitsOnWorkedExamples) {
  LinkedLimits a;  // count 200, margin 20: the size maximum drops to 27 and the size with it
  a.count.value = 200;
  a.OnCountChanged();
  a.margin.value = 20;
  a.OnMarginChanged();
  EXPECT_EQ(a.size.maximum, 27);
  EXPECT_EQ(a.size.value, 27);

  LinkedLimits b;  // count 80, margin 0, size 50: the count maximum becomes 190, count stays
  b.size.value = 50;
  b.OnSizeChanged();
  EXPECT_EQ(b.count.maximum, 190);
  EXPECT_EQ(b.count.value, 80);

  LinkedLimits c;  // count 80, margin 10, size 40, then the count raised to its maximum
  c.margin.value = 10;
  c.OnMarginChanged();
  c.size.value = 40;
  c.OnSizeChanged();
  EXPECT_EQ(c.count.maximum, 217);
  c.count.value = 217;
  c.OnCountChanged();
  EXPECT_EQ(c.size.maximum, 33);
  EXPECT_EQ(c.size.value, 33);
  EXPECT_EQ(CanvasSide(c.count.value, c.size.value, c.margin.value), 9341);

  EXPECT_EQ(*TileSizeMaximum(80, 0), 118);
  EXPECT_EQ(*TileCountMaximum(80, 40, 0), 237);
  EXPECT_FALSE(TileSizeMaximum(0, 5).has_value());
  EXPECT_FALSE(TileCountMaximum(80, 0, 5).has_value());
}

TEST(MosaicSettingsTest, ImpossibleTileSizeLowersTheCountInstead) {
  LinkedLimits l;  // 475 tiles of 20 pixels, then a margin of 20: no tile size fits
  l.size.value = 20;
  l.OnSizeChanged();
  l.count.value = 475;
  l.OnCountChanged();
  l.margin.value = 20;
  l.OnMarginChanged();
  EXPECT_GE(l.size.value, kMinTileSize);
  EXPECT_LE(CanvasSide(l.count.value, l.size.value, l.margin.value), kMaxCanvasSide);
  EXPECT_EQ(l.count.value, 237);

  EXPECT_THROW(CheckMosaicSettings(Settings(475, 20, 20)), Error);
  EXPECT_THROW(CheckMosaicSettings(Settings(80, 19, 0)), Error);
  EXPECT_NO_THROW(CheckMosaicSettings(Settings(475, 20, 0)));
}

TEST(MosaicSettingsTest, PostersPassTheMainWindowsBoundUpTo100000) {
  struct Case {
    MosaicSettings settings;
    bool poster, in_memory, as_poster;
  };
  MosaicSettings dpi_too_low = Settings(80, 40, 0);
  dpi_too_low.Dpi = 49;
  for (const Case& c : {
           Case{Settings(237, 20, 20), false, true, true},   // 9500
           Case{Settings(80, 40, 21), false, false, false},  // margin past 20
           Case{Settings(95, 100, 0), false, true, true},    // 9500
           Case{Settings(20, 470, 0), false, true, false},   // tiles past 400: memory only
           Case{Settings(9501, 1, 0), true, false, false},   // 1-pixel tiles
           Case{Settings(238, 40, 0), true, false, true},    // 9520
           Case{Settings(2500, 40, 0), true, false, true},   // 100000
           Case{Settings(2439, 40, 1), true, false, true},   // 100000 with the margins
           Case{Settings(2440, 40, 1), true, false, false},  // 100041
           Case{Settings(2501, 40, 0), true, false, false},  // 100040
           Case{Settings(250, 401, 0), true, false, false},  // tiles past 400
           Case{dpi_too_low, false, false, false},           //
       }) {
    const MosaicSettings& s = c.settings;
    const std::string name = std::to_string(s.TileCount) + " x " + std::to_string(s.TileSize) +
                             " m" + std::to_string(s.Margin);
    EXPECT_EQ(IsPoster(s), c.poster) << name;
    if (c.in_memory) {
      EXPECT_NO_THROW(CheckMosaicSettings(s)) << name;
    } else {
      EXPECT_THROW(CheckMosaicSettings(s), Error) << name;
    }
    if (c.as_poster) {
      EXPECT_NO_THROW(CheckPosterSettings(s)) << name;
    } else {
      EXPECT_THROW(CheckPosterSettings(s), Error) << name;
    }
  }
}

TEST(MosaicSettingsTest, PosterLinkedLimitsBoundTheSideAt100000AndTilesAt400) {
  LinkedLimits few = LinkedLimits::ForPosters();
  EXPECT_EQ(few.size.maximum, 400);
  few.count.value = 20;  // 100000 div 20 = 5000, but tiles stop at 400
  few.OnCountChanged();
  EXPECT_EQ(few.size.maximum, 400);
  few.size.value = 400;
  few.OnSizeChanged();
  EXPECT_EQ(few.count.maximum, 250);

  LinkedLimits many = LinkedLimits::ForPosters();  // 2000 tiles: at most 50 pixels, 40 stays
  many.count.value = 2000;
  many.OnCountChanged();
  EXPECT_EQ(many.size.maximum, 50);
  EXPECT_EQ(many.size.value, 40);
  many.margin.value = 10;  // (100000 - 2001 x 10) div 2000 = 39: the size drops to it
  many.OnMarginChanged();
  EXPECT_EQ(many.size.value, 39);
  EXPECT_LE(CanvasSide(many.count.value, many.size.value, many.margin.value), kMaxPosterSide);

  LinkedLimits none = LinkedLimits::ForPosters();  // 4000 tiles and a margin of 20: no size fits
  none.size.value = 20;
  none.OnSizeChanged();
  none.count.value = 4000;
  none.OnCountChanged();
  none.margin.value = 20;
  none.OnMarginChanged();
  EXPECT_EQ(none.count.value, 2499);  // (100000 - 20) div 40
  EXPECT_LE(CanvasSide(none.count.value, none.size.value, none.margin.value), kMaxPosterSide);

  // The limits of a mosaic held in memory are as they always were: past 70 once the count allows.
  LinkedLimits memory;
  EXPECT_EQ(memory.size.maximum, 70);
  memory.count.value = 20;
  memory.OnCountChanged();
  EXPECT_EQ(memory.size.maximum, 475);
}

WorkingImage WithPicture(Image picture) {
  WorkingImage working;
  working.Picture().Base() = std::move(picture);
  return working;
}

TEST(SameImageMosaicTest, HostSeesStatusAndGaugeInOrder) {
  WorkingImage working = WithPicture(Gradient(120, 90));
  Recorder host;
  MakeSameImageMosaic(working, Settings(20, 20, 0), host);
  const std::vector<std::string> expected = {"status:mosaic", "max:300", "max:100", "status:"};
  EXPECT_EQ(host.log, expected);
  // At least once before the grid, after each row and after each twentieth of the overlay (the
  // copies through JPEG buffers let events run too).
  EXPECT_GE(host.pending, 1 + 15 + 20);
  ASSERT_GE(host.positions.size(), 300u);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(host.positions[static_cast<std::size_t>(i)], i + 1);
  EXPECT_EQ(host.positions.back(), 0);
}

TEST(SameImageMosaicTest, StopsAtTheNextRowOnceCancelled) {
  WorkingImage working = WithPicture(Gradient(120, 90));
  // Cancels the work as a stop button would, when the fifth row of 20 tiles has been laid.
  struct StoppingHost : Recorder {
    void SetGaugePosition(int position) override {
      Recorder::SetGaugePosition(position);
      if (position == 100) Cancellation().Cancel();
    }
  } host;
  EXPECT_THROW(MakeSameImageMosaic(working, Settings(20, 20, 0), host), Cancelled);
  EXPECT_EQ(*std::max_element(host.positions.begin(), host.positions.end()), 100)
      << "a tile was laid after the stop";
  EXPECT_EQ(host.log.back(), "status:") << "the status is emptied after a stop";
  EXPECT_EQ(host.positions.back(), 0);
}

TEST(SameImageMosaicTest, OneColourPictureGivesTheSameTileEverywhere) {
  const Colour colour = MakeColour(200, 120, 40);
  WorkingImage working = WithPicture(Image(300, 200, colour));
  SilentHost host;
  MakeSameImageMosaic(working, Settings(30, 20, 0), host);
  const Image& out = working.Picture().Base();
  ASSERT_EQ(out.Width(), 600);
  ASSERT_EQ(out.Height(), 400);
  EXPECT_EQ(working.Picture().LayerCount(), 1);
  for (int y = 0; y < out.Height(); y += 7) {
    for (int x = 0; x < out.Width(); x += 7) {
      const Colour c = out.ReadPixel(x, y);
      ASSERT_NEAR(RedOf(c), 200, 3) << x << "," << y;
      ASSERT_NEAR(GreenOf(c), 120, 3) << x << "," << y;
      ASSERT_NEAR(BlueOf(c), 40, 3) << x << "," << y;
    }
  }
}

TEST(SameImageMosaicTest, GradientCellsFollowThePicture) {
  // A gentle gradient (levels 80 to 170), so that no shift clamps and each cell's mean must
  // land on the picture's mean over that cell.
  Image picture = Gradient(400, 300);
  for (int y = 0; y < picture.Height(); ++y) {
    for (int k = 0; k < picture.Width() * 3; ++k) {
      picture.Row(y)[k] = static_cast<std::uint8_t>(80 + picture.Row(y)[k] * 90 / 255);
    }
  }
  WorkingImage working = WithPicture(picture);
  SilentHost host;
  const MosaicSettings s = Settings(20, 20, 0);
  MakeSameImageMosaic(working, s, host);
  const Image& out = working.Picture().Base();
  ASSERT_EQ(out.Width(), 400);
  ASSERT_EQ(out.Height(), 300);
  Image reference;
  ResampleInto(picture.View(), reference, 20, -1, ResampleFilter::kBicubic);
  for (int cy = 0; cy < 15; cy += 2) {
    for (int cx = 0; cx < 20; cx += 3) {
      const auto mean = MeanOf(out, cx * 20, cy * 20, 20, 20);
      const Colour want = reference.ReadPixel(cx, cy);
      // The overlay pulls each cell towards the picture under it; JPEG copies add a level or two.
      EXPECT_NEAR(mean[0], RedOf(want), 3) << cx << "," << cy;
      EXPECT_NEAR(mean[1], GreenOf(want), 3) << cx << "," << cy;
      EXPECT_NEAR(mean[2], BlueOf(want), 3) << cx << "," << cy;
    }
  }
}

TEST(SameImageMosaicTest, GrayLevelsLeaveOnlyGray) {
  WorkingImage working = WithPicture(Gradient(160, 120));
  MosaicSettings s = Settings(20, 20, 0);
  s.GrayLevels = true;
  s.BackgroundColour = MakeColour(255, 0, 0);  // hidden: no margin, no tilt
  SilentHost host;
  MakeSameImageMosaic(working, s, host);
  const Image& out = working.Picture().Base();
  for (int y = 0; y < out.Height(); ++y) {
    for (int x = 0; x < out.Width(); ++x) ASSERT_TRUE(IsGray(out.ReadPixel(x, y))) << x << "," << y;
  }
}

TEST(SameImageMosaicTest, MarginFramesAndSeparatesTilesWithTheBackground) {
  const Colour colour = MakeColour(0, 0, 0);
  const Colour background = MakeColour(250, 250, 250);
  WorkingImage working = WithPicture(Image(200, 200, colour));
  MosaicSettings s = Settings(20, 20, 20);
  s.BackgroundColour = background;
  SilentHost host;
  MakeSameImageMosaic(working, s, host);
  const Image& out = working.Picture().Base();
  ASSERT_EQ(out.Width(), 20 + 20 * 40);
  // The black picture is laid over everything at 40 then 76 of 255. Points are taken in the
  // middle of the frame and of a gap, away from the edges the JPEG copies soften.
  const int over_margin = BlendChannel(BlendChannel(250, 0, 40), 0, 76);
  for (const auto& [x, y] : {std::pair{10, 30}, std::pair{50, 30}, std::pair{810, 70},
                             std::pair{30, 10}, std::pair{30, 50}, std::pair{70, 810}}) {
    EXPECT_NEAR(RedOf(out.ReadPixel(x, y)), over_margin, 2) << x << "," << y;
  }
  EXPECT_NEAR(RedOf(out.ReadPixel(30, 30)), 0, 2);  // inside a tile
}

TEST(SameImageMosaicTest, TiltGrowsThePictureAndRandomTiltRepeatsFromTheSameSeed) {
  const Image picture = Gradient(200, 150);
  MosaicSettings s = Settings(20, 20, 0);
  s.Tilt = 10;
  WorkingImage tilted = WithPicture(picture);
  SilentHost host;
  MakeSameImageMosaic(tilted, s, host);
  EXPECT_GT(tilted.Picture().Base().Width(), 400);
  EXPECT_GT(tilted.Picture().Base().Height(), 300);

  s.Tilt = 0;
  s.RandomTilt = true;
  SetRandomSeed(0);
  WorkingImage first = WithPicture(picture);
  MakeSameImageMosaic(first, s, host);
  SetRandomSeed(0);
  WorkingImage again = WithPicture(picture);
  MakeSameImageMosaic(again, s, host);
  EXPECT_EQ(first.Picture().Base(), again.Picture().Base());
  WorkingImage continued = WithPicture(picture);  // the sequence goes on: other angles
  MakeSameImageMosaic(continued, s, host);
  EXPECT_FALSE(first.Picture().Base() == continued.Picture().Base());
}

TEST(MosaicEngineTest, FusedOverlayEqualsTwoFlattens) {
  const Image base = Gradient(37, 23);
  Image source = Gradient(50, 31);
  for (int y = 0; y < source.Height(); ++y) {
    for (int k = 0; k < source.Width() * 3; ++k) source.Row(y)[k] ^= 0x5A;
  }
  LayeredImage layered;
  layered.Base() = base;
  for (int opacity : {40, 200}) {
    layered.AddLayer();
    ResampleInto(source.View(), layered.CurrentLayer().image, 30, 20, ResampleFilter::kFastLinear);
    layered.CurrentLayer().Opacity = static_cast<std::uint8_t>(opacity);
    layered.FlattenLayers();
  }
  Image fused = base;
  BlendOverlay(fused, source.View(), 30, 20, {40, 200});
  EXPECT_EQ(fused, layered.Base());
}

TEST(MosaicEngineTest, StripStreamedCopiesEqualWholeBufferRoundTrips) {
  // Large enough to be cut into strips; odd sizes leave a partial last strip and block column.
  Image picture = Gradient(1283, 1029);
  for (int y = 0; y < picture.Height(); ++y) {
    for (int k = 0; k < picture.Width() * 3; ++k) picture.Row(y)[k] ^= (k * 7 + y * 13) & 0x3F;
  }
  SetWorkerCount(3);
  struct RestoreWorkers {
    ~RestoreWorkers() { SetWorkerCount(0); }
  } restore;

  // The picture buffer.
  Image whole;
  DecodeJpegStrips(EncodeJpegStrips(picture.View(), 80), "test", whole);
  Image streamed;
  CopyThroughJpegStrips(picture.View(), 80, "test", streamed);
  EXPECT_EQ(streamed, whole);

  // The hand-over and overlay, from a canvas wider and taller than the mosaic cut from it, as
  // tilted tiles leave it.
  LaidCanvas canvas;
  canvas.picture = Image(1296, 1040, MakeColour(9, 200, 70));
  for (int y = 0; y < 1029; ++y) std::memcpy(canvas.picture.Row(y), picture.Row(y), 1283 * 3);
  canvas.width = 1283;
  canvas.height = 1029;
  const Image source = Gradient(400, 320);
  MosaicGrid grid;
  grid.CanvasWidth = 1270;
  grid.CanvasHeight = 1015;
  MosaicSettings settings;
  settings.OverlayOpacity = 90;
  Image expected;
  DecodeJpegStrips(EncodeJpegStrips(canvas.View(), kWorkJpegQuality), "test", expected);
  BlendOverlay(expected, source.View(), grid.CanvasWidth, grid.CanvasHeight,
               {kFirstOverlayOpacity, settings.OverlayOpacity});
  WorkingImage working = WithPicture(Gradient(40, 30));
  Recorder host;
  HandOverAndOverlay(std::move(canvas), working, source.View(), grid, settings, host);
  EXPECT_EQ(working.Picture().Base(), expected);
  EXPECT_EQ(host.positions.back(), 0);
}

TEST(SameImageMosaicTest, EncodedAheadSaveIsTheSaveOfThePictureAsItStands) {
  // The mosaic's JPEG encoded during its making is written only for the picture and quality it
  // was made for; after a change the picture is encoded again.
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tesserine-ahead-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  struct Cleanup {
    std::filesystem::path folder;
    ~Cleanup() { std::filesystem::remove_all(folder); }
  } cleanup{folder};
  auto bytes = [](const std::filesystem::path& path) {
    const FileBytes file = ReadWholeFile(path, 1 << 26);
    return std::vector<std::uint8_t>(file.Span().begin(), file.Span().end());
  };
  struct Case {
    const char* change;
    std::function<void(WorkingImage&)> apply;
  };
  const Case cases[] = {
      {"none", [](WorkingImage&) {}},
      {"picture",
       [](WorkingImage& w) {
         Image& p = w.Picture().Base();
         for (int y = 400; y < 464; ++y) std::memset(p.Row(y) + 3 * 500, 255, 3 * 64);
       }},
      {"quality", [](WorkingImage& w) { w.SetJpegQuality(90); }},
      {"processed", [](WorkingImage& w) { w.ConvertToGray(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // 1200 x 900: large enough to be cut into strips.
    WorkingImage working = WithPicture(Gradient(400, 300));
    working.SetEncodesAheadForSave(true);
    SilentHost host;
    MakeSameImageMosaic(working, Settings(40, 30, 0), host);
    ASSERT_GT(JpegStripsOf(working.PictureWidth(), working.PictureHeight()).count, 0);
    c.apply(working);
    ASSERT_TRUE(working.Save(folder / "ahead.jpg"));
    WorkingImage plain = WithPicture(working.Picture().Base());
    plain.SetJpegQuality(working.JpegQuality());
    ASSERT_TRUE(plain.Save(folder / "plain.jpg"));
    EXPECT_EQ(bytes(folder / "ahead.jpg"), bytes(folder / "plain.jpg"));
  }
}

TEST(MosaicEngineTest, TilesLaidWhereInViewEqualWholeTilesLaidInOrder) {
  // Only what later tiles leave in view is made and laid: the canvas must be the one that laying
  // every whole turned tile over the earlier ones gives, margins, tilts and the last row and
  // column included.
  struct Case {
    int margin, tilt;
    bool random;
  };
  for (const Case& c : {Case{0, 0, true}, Case{3, 0, true}, Case{2, 12, false}, Case{5, -25, false},
                        Case{1, 0, false}}) {
    SCOPED_TRACE("margin " + std::to_string(c.margin) + " tilt " + std::to_string(c.tilt) +
                 (c.random ? " random" : ""));
    MosaicSettings settings = Settings(9, 23, c.margin);
    settings.Tilt = c.tilt;
    settings.RandomTilt = c.random;
    settings.BackgroundColour = MakeColour(10, 220, 30);
    const MosaicGrid grid = ComputeMosaicGrid(90, 70, settings);
    const Image reference = Gradient(grid.Columns, grid.Rows);
    Image tiles[2] = {Gradient(23, 23), Image(23, 23, MakeColour(200, 90, 140))};
    tiles[1].Row(5)[7] = 0;
    auto choose = [&](int x, int y) {
      return CellTile{&tiles[(x * 3 + y) % 2], MakeColour(120, 110, 100)};
    };
    SilentHost host;
    SetRandomSeed(77);
    const LaidCanvas canvas = LayTiles(grid, settings, reference, choose, host);

    SetRandomSeed(77);
    const int pitch = settings.TileSize + settings.Margin;
    Image expected(grid.Columns * pitch + 2 * settings.TileSize,
                   grid.Rows * pitch + 2 * settings.TileSize, settings.BackgroundColour);
    int width = grid.CanvasWidth, height = grid.CanvasHeight;
    for (int y = 0; y < grid.Rows; ++y) {
      for (int x = 0; x < grid.Columns; ++x) {
        const CellTile cell = choose(x, y);
        const int angle = c.random ? RandomRange(kMinTilt, kMaxTilt) : -c.tilt;
        Image t = *cell.tile;
        const Colour r = reference.ReadPixel(x, y);
        IntensityRGBall(t, RedOf(r) - 120, GreenOf(r) - 110, BlueOf(r) - 100);
        if (angle != 0) Rotate(t, angle, settings.BackgroundColour);
        const int left = settings.Margin + x * pitch, top = settings.Margin + y * pitch;
        for (int row = 0; row < t.Height(); ++row) {
          std::memcpy(expected.Row(top + row) + 3 * left, t.Row(row),
                      static_cast<std::size_t>(t.Width()) * 3);
        }
        width = std::max(width, left + t.Width());
        height = std::max(height, top + t.Height());
      }
    }
    ASSERT_EQ(canvas.width, width);
    ASSERT_EQ(canvas.height, height);
    for (int y = 0; y < height; ++y) {
      ASSERT_EQ(std::memcmp(canvas.View().Row(y), expected.Row(y), std::size_t{3} * width), 0)
          << "row " << y;
    }
  }
}

// A grid whose canvas is large enough to be handed over in strips, with two unlike tiles.
struct StripSizedMosaic {
  MosaicSettings settings;
  MosaicGrid grid;
  Image reference;
  Image source = Gradient(300, 225);
  Image tiles[2] = {Gradient(41, 41), Image(41, 41, MakeColour(200, 90, 140))};

  StripSizedMosaic(int margin, int tilt, bool random) : settings(Settings(30, 41, margin)) {
    settings.Tilt = tilt;
    settings.RandomTilt = random;
    settings.OverlayOpacity = 60;
    settings.BackgroundColour = MakeColour(10, 220, 30);
    grid = ComputeMosaicGrid(1200, 900, settings);
    reference = Gradient(grid.Columns, grid.Rows);
    tiles[1].Row(5)[7] = 0;
  }
  TileChooser Chooser() const {
    return [this](int x, int y) {
      return CellTile{&tiles[(x * 3 + y) % 2], MakeColour(120, 110, 100)};
    };
  }
};

TEST(MosaicEngineTest, HandOverWhileLayingEqualsHandOverOnceLaid) {
  // Strips go through the buffer and take the overlay while later rows of tiles are laid: the
  // picture must be the one that laying every tile first, then handing over, gives.
  struct Case {
    int workers, margin, tilt;
    bool random;
  };
  struct RestoreWorkers {
    ~RestoreWorkers() { SetWorkerCount(0); }
  } restore;
  for (const Case& c :
       {Case{1, 2, 0, true}, Case{2, 3, 0, false}, Case{3, 0, 12, false}, Case{2, 1, 0, true}}) {
    SCOPED_TRACE(std::to_string(c.workers) + " workers, margin " + std::to_string(c.margin) +
                 " tilt " + std::to_string(c.tilt) + (c.random ? " random" : ""));
    SetWorkerCount(c.workers);
    const StripSizedMosaic m(c.margin, c.tilt, c.random);
    SilentHost host;
    SetRandomSeed(31);
    LaidCanvas canvas = LayTiles(m.grid, m.settings, m.reference, m.Chooser(), host);
    ASSERT_GT(JpegStripsOf(canvas.width, canvas.height).count, 1);
    WorkingImage after = WithPicture(Gradient(40, 30));
    HandOverAndOverlay(std::move(canvas), after, m.source.View(), m.grid, m.settings, host);

    SetRandomSeed(31);
    WorkingImage during = WithPicture(Gradient(40, 30));
    Recorder recorder;
    LayTilesAndHandOver(m.grid, m.settings, m.reference, m.Chooser(), during, m.source.View(),
                        recorder);
    EXPECT_EQ(during.Picture().Base(), after.Picture().Base());
    const std::vector<std::string> gauges = {"max:" + std::to_string(m.grid.Columns * m.grid.Rows),
                                             "max:100"};
    EXPECT_EQ(recorder.log, gauges);
    EXPECT_EQ(recorder.positions.back(), 0);
  }
}

TEST(MosaicEngineTest, StopWithStripsOnThePoolLeavesThePictureAsItWas) {
  // A stop while strips are handed over on the pool, during the laying or after it, must wait
  // for them before the canvas goes, and leave the working picture untouched.
  struct RestoreWorkers {
    ~RestoreWorkers() { SetWorkerCount(0); }
  } restore;
  SetWorkerCount(2);
  struct StoppingHost : Recorder {
    int stop_at_position = -1;  // a tile count, or -1 to stop when the strips' gauge starts
    void SetGaugePosition(int position) override {
      Recorder::SetGaugePosition(position);
      if (position == stop_at_position) Cancellation().Cancel();
    }
    void SetGaugeMaximum(int maximum) override {
      Recorder::SetGaugeMaximum(maximum);
      if (maximum == 100 && stop_at_position < 0) Cancellation().Cancel();
    }
  };
  const StripSizedMosaic m(0, 0, true);
  const int row = m.grid.Columns;
  for (const int stop_at : {row * (m.grid.Rows / 2), -1}) {
    SCOPED_TRACE("stop at " + std::to_string(stop_at));
    WorkingImage working = WithPicture(Gradient(40, 30));
    const Image before = working.Picture().Base();
    StoppingHost host;
    host.stop_at_position = stop_at;
    EXPECT_THROW(LayTilesAndHandOver(m.grid, m.settings, m.reference, m.Chooser(), working,
                                     m.source.View(), host),
                 Cancelled);
    if (stop_at > 0) {
      EXPECT_EQ(*std::max_element(host.positions.begin(), host.positions.end()), stop_at)
          << "a tile was laid after the stop";
    }
    EXPECT_EQ(working.Picture().Base(), before);
  }
}

TEST(MosaicEngineTest, ErrorInARunEmptiesTheStatusAndResetsTheGauge) {
  Recorder host;
  EXPECT_THROW(RunLocked(host, [] { throw Error("disk on fire"); }), Error);
  ASSERT_GE(host.log.size(), 3u);
  EXPECT_EQ(host.log.front(), "status:mosaic");
  EXPECT_EQ(host.log[host.log.size() - 2], "max:100");
  EXPECT_EQ(host.log.back(), "status:");
  EXPECT_EQ(host.positions.back(), 0);
}

TEST(SameImageMosaicTest, RefusesImpossibleSettingsBeforeTouchingAnything) {
  WorkingImage working = WithPicture(Gradient(40, 30));
  const Image before = working.Picture().Base();
  Recorder host;
  EXPECT_THROW(MakeSameImageMosaic(working, Settings(475, 20, 20), host), Error);
  EXPECT_TRUE(host.log.empty());
  EXPECT_EQ(working.Picture().Base(), before);
}

}  // namespace
}  // namespace tesserine
