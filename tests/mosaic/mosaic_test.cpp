// Grid and limit arithmetic, the engine frame and the same-image mosaic.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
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
#include "mosaic/mosaic_render.h"
#include "mosaic/mosaic_settings.h"
#include "mosaic/poster.h"
#include "mosaic/same_image_mosaic.h"
#include "test_hosts.h"
#include "test_images.h"

namespace tesserine {
namespace {

using testing_images::Gradient;
using testing_images::IsGray;

// Members not set here keep their MosaicSettings defaults, such as an overlay opacity of 76. No
// range is checked, so a test can build settings that the engine must refuse, for instance 475
// tiles of 20 pixels with a margin of 20.
MosaicSettings Settings(int count, int size, int margin) {
  MosaicSettings s;
  s.Kind = MosaicKind::kSameImage;
  s.TileCount = count;
  s.TileSize = size;
  s.Margin = margin;
  return s;
}

// The longer side of the picture takes the tile count and the other side its share, rounded down:
// 1000x999 with 80 tiles gives 80 x 999 / 1000 = 79.92, so 79 rows. The canvas has one margin more
// than it has tiles: 80 columns of 40 pixels with margin 2 make 80 x 42 + 2 = 3362 pixels.
TEST(MosaicGridTest, CountsFollowTheLongerSide) {
  struct Case {
    int w, h, count, size, margin, columns, rows, canvas_w, canvas_h;
  };
  // The 50x40 picture has fewer pixels across than tiles; the grid depends on its proportions
  // alone, so it still gets 80 x 64 cells.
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

// The square takes the shorter side, and half the surplus, rounded down, goes before it. With
// 1000x1003 the surplus of 3 gives top 1, which leaves 2 rows below; with 1001x1000 the odd column
// stays on the right.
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

// The expected values are the percentage times 2.5 with the fraction dropped, not a share of 255:
// 31 gives 77.5 and so 77, where 255 x 0.31 would give 79.
TEST(MosaicSettingsTest, OpacityFromPercent) {
  EXPECT_EQ(OpacityFromPercent(31), 77);
  EXPECT_EQ(OpacityFromPercent(95), 237);
  EXPECT_EQ(OpacityFromPercent(5), 12);
  // The default lies between the results for two whole percentages: 30 x 2.5 is 75 and 31 gives
  // 77. Setting 30 or 31 percent therefore doesn't reproduce it.
  EXPECT_EQ(MosaicSettings{}.OverlayOpacity, 76);
}

// Writing a value changes nothing else; the matching On...Changed call then recomputes the other
// limits. Tests must call it after each write, in the order a user would make the changes, because
// the result depends on the values held at that moment.
TEST(MosaicSettingsTest, LinkedLimitsOnWorkedExamples) {
  LinkedLimits a;  // count 200, margin 20: the size maximum drops to 27 and the size with it
  a.count.value = 200;
  a.OnCountChanged();
  a.margin.value = 20;
  a.OnMarginChanged();
  // A side of 9500 pixels less 201 margins of 20 leaves 5480, and 5480 div 200 = 27.
  EXPECT_EQ(a.size.maximum, 27);
  EXPECT_EQ(a.size.value, 27);

  LinkedLimits b;  // count 80, margin 0, size 50: the count maximum becomes 190, count stays
  b.size.value = 50;
  b.OnSizeChanged();
  // 9500 div 50 = 190. The count of 80 is already below that, so only its maximum moves.
  EXPECT_EQ(b.count.maximum, 190);
  EXPECT_EQ(b.count.value, 80);

  LinkedLimits c;  // count 80, margin 10, size 40, then the count raised to its maximum
  c.margin.value = 10;
  c.OnMarginChanged();
  c.size.value = 40;
  c.OnSizeChanged();
  // The margins are charged for the present count of 80, not for the count being sought: (9500 -
  // 81 x 10) div 40 = 217.
  EXPECT_EQ(c.count.maximum, 217);
  c.count.value = 217;
  c.OnCountChanged();
  // At 217 tiles there are 218 margins, more than the count maximum had allowed for, so the size
  // must give way: (9500 - 2180) div 217 = 33. The canvas is then 217 x 33 + 2180 = 9341, back
  // within 9500.
  EXPECT_EQ(c.size.maximum, 33);
  EXPECT_EQ(c.size.value, 33);
  EXPECT_EQ(CanvasSide(c.count.value, c.size.value, c.margin.value), 9341);

  // With no margin these are plain divisions rounded down: 9500 div 80 = 118 and 9500 div 40 =
  // 237.
  EXPECT_EQ(*TileSizeMaximum(80, 0), 118);
  EXPECT_EQ(*TileCountMaximum(80, 40, 0), 237);
  // A count or size of zero would be the divisor, so the answer is an empty optional. The lines
  // above dereference without asking because their divisors are not zero.
  EXPECT_FALSE(TileSizeMaximum(0, 5).has_value());
  EXPECT_FALSE(TileCountMaximum(80, 0, 5).has_value());
}

TEST(MosaicSettingsTest, ImpossibleTileSizeLowersTheCountInstead) {
  LinkedLimits l;  // 475 tiles of 20 pixels, then a margin of 20: no tile size fits
  // 475 x 20 is exactly 9500, so size and count are accepted together while the margin is 0. The
  // margin then adds 476 x 20 = 9520 pixels, which is past the limit before a single tile is
  // counted.
  l.size.value = 20;
  l.OnSizeChanged();
  l.count.value = 475;
  l.OnCountChanged();
  l.margin.value = 20;
  l.OnMarginChanged();
  EXPECT_GE(l.size.value, kMinTileSize);
  EXPECT_LE(CanvasSide(l.count.value, l.size.value, l.margin.value), kMaxCanvasSide);
  // With the size held at its minimum of 20, a tile and its margin take 40 pixels and one margin
  // closes the row: (9500 - 20) div 40 = 237.
  EXPECT_EQ(l.count.value, 237);

  // The first is too long, at 19020 pixels. The second is short enough at 1520 but its tiles are a
  // pixel under the minimum. The third is 9500 exactly, which shows that the bound itself is
  // allowed.
  EXPECT_THROW(CheckMosaicSettings(Settings(475, 20, 20)), Error);
  EXPECT_THROW(CheckMosaicSettings(Settings(80, 19, 0)), Error);
  EXPECT_NO_THROW(CheckMosaicSettings(Settings(475, 20, 0)));
}

TEST(MosaicSettingsTest, PostersPassTheMainWindowsBoundUpTo100000) {
  struct Case {
    MosaicSettings settings;
    // The three answers are independent. A mosaic of exactly 9500 pixels is not a poster, yet both
    // checks accept it; tiles of 470 pixels pass in memory although the poster check refuses them.
    bool poster, in_memory, as_poster;
  };
  // These settings would pass both checks at the default resolution, so the refusal comes from the
  // 49 dpi alone.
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
    // The name goes with each expectation because the loop runs through many settings, and a
    // failure would otherwise not tell which one it was.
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
  // At 400 pixels a tile, the count can go up to 100000 div 400 = 250.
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
  // 100000 - 20010 leaves 79990, and 79990 / 2000 is 39.995. Rounding up to 40 would make the side
  // 100010 pixels, so the fraction is dropped.
  EXPECT_EQ(many.size.value, 39);
  EXPECT_LE(CanvasSide(many.count.value, many.size.value, many.margin.value), kMaxPosterSide);

  LinkedLimits none = LinkedLimits::ForPosters();  // 4000 tiles and a margin of 20: no size fits
  none.size.value = 20;
  none.OnSizeChanged();
  none.count.value = 4000;
  none.OnCountChanged();
  none.margin.value = 20;
  none.OnMarginChanged();
  // At 4000 tiles the margins take 80020 pixels, and the 19980 left would give tiles of 4 pixels.
  // The size therefore stays at 20 and the count gives way; 2499 tiles then make a side of 99980.
  EXPECT_EQ(none.count.value, 2499);  // (100000 - 20) div 40
  EXPECT_LE(CanvasSide(none.count.value, none.size.value, none.margin.value), kMaxPosterSide);

  // The limits of a mosaic held in memory are as they always were: past 70 once the count allows.
  LinkedLimits memory;
  // The starting maximum is 70, although 80 tiles without margin would allow 118. Once the count
  // changes, the computed bound replaces it: 9500 div 20 = 475.
  EXPECT_EQ(memory.size.maximum, 70);
  memory.count.value = 20;
  memory.OnCountChanged();
  EXPECT_EQ(memory.size.maximum, 475);
}

// A stand-in for a poster's file: the bands it is given, put together in memory.
class BandsInMemory : public PosterWriter {
 public:
  // The full picture is allocated at once from the size the renderer reports, while the band
  // height is the test's choice, so one mosaic can be cut in different ways.
  BandsInMemory(int width, int height, int band) : picture(width, height), band_(band) {}
  int BandHeight() const override { return band_; }
  // Bands carry no position: the rows go below those already received, so they must arrive from
  // top to bottom without gaps. A failed ASSERT leaves this function but not the test that called
  // it, which goes on to its own checks.
  void WriteBand(const ImageView& rows) override {
    ASSERT_EQ(rows.width, picture.Width());
    ASSERT_LE(next_ + rows.height, picture.Height());
    // Rows are copied one at a time because the view and the picture may have different strides; 3
    // bytes a pixel leaves any padding out.
    for (int r = 0; r < rows.height; ++r) {
      std::memcpy(picture.Row(next_ + r), rows.Row(r), static_cast<std::size_t>(rows.width) * 3);
    }
    next_ += rows.height;
  }
  // Keeps whether the rows received reach the picture's full height, so a poster committed with
  // rows lacking doesn't count as committed.
  void Commit() override { committed = next_ == picture.Height(); }

  Image picture;
  bool committed = false;

 private:
  int band_;
  int next_ = 0;
};

struct RestoreWorkers {
  // The worker count outlives a test. A destructor puts it back even when an ASSERT returns early,
  // so that tests run later don't inherit the last count set here.
  ~RestoreWorkers() { SetWorkerCount(0); }
};

// A 120x90 picture with 20 tiles along it has 15 rows, hence 300 tiles and a gauge maximum of 300.
// The maximum then returns to 100 and the status is emptied, in that order. Gauge positions are
// kept apart from the log.
TEST(SameImageMosaicTest, HostSeesStatusAndGaugeInOrder) {
  Recorder host;
  MakeSameImageMosaic(Gradient(120, 90), Settings(20, 20, 0), host);
  const std::vector<std::string> expected = {"status:mosaic", "max:300", "max:100", "status:"};
  EXPECT_EQ(host.log, expected);
  // At least once before the grid, after each row and after each twentieth of the overlay (the
  // copies through JPEG buffers let events run too).
  EXPECT_GE(host.pending, 1 + 15 + 20);
  // A fatal check, since the loop below indexes the first 300 positions. More may follow them, and
  // the last of all must be 0.
  ASSERT_GE(host.positions.size(), 300u);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(host.positions[static_cast<std::size_t>(i)], i + 1);
  EXPECT_EQ(host.positions.back(), 0);
}

TEST(SameImageMosaicTest, StopsAtTheNextRowOnceCancelled) {
  // Cancels the work as a stop button would, when the fifth row of 20 tiles has been laid.
  struct StoppingHost : Recorder {
    // The position is recorded before the cancel, so 100 itself is among the positions. With 20
    // tiles to a row, 100 means that five rows are done.
    void SetGaugePosition(int position) override {
      Recorder::SetGaugePosition(position);
      if (position == 100) Cancellation().Cancel();
    }
  } host;
  EXPECT_THROW(MakeSameImageMosaic(Gradient(120, 90), Settings(20, 20, 0), host), Cancelled);
  // The highest position is sought rather than the last, because the gauge goes back to 0 after
  // the stop. A sixth row would have raised it above 100.
  EXPECT_EQ(*std::max_element(host.positions.begin(), host.positions.end()), 100)
      << "a tile was counted after the stop";
  EXPECT_EQ(host.log.back(), "status:") << "the status is emptied after a stop";
  EXPECT_EQ(host.positions.back(), 0);
}

TEST(SameImageMosaicTest, OneColourPictureGivesTheSameTileEverywhere) {
  const Colour colour = MakeColour(200, 120, 40);
  SilentHost host;
  const Image out = MakeSameImageMosaic(Image(300, 200, colour), Settings(30, 20, 0), host).picture;
  ASSERT_EQ(out.Width(), 600);
  ASSERT_EQ(out.Height(), 400);
  // Steps of 7 against tiles of 20 pixels share no factor, so the samples fall on all 20 offsets
  // within a tile, edges included, without reading the whole picture.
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
      // Maps 0 to 80 and 255 to 170; 128 becomes 80 + 45 = 125. The product is computed as int, so
      // it doesn't overflow a byte before the division.
      picture.Row(y)[k] = static_cast<std::uint8_t>(80 + picture.Row(y)[k] * 90 / 255);
    }
  }
  SilentHost host;
  const MosaicSettings s = Settings(20, 20, 0);
  const Image out = MakeSameImageMosaic(picture, s, host).picture;
  ASSERT_EQ(out.Width(), 400);
  ASSERT_EQ(out.Height(), 300);
  Image reference;
  // One reference pixel for each cell: 400x300 reduced to 20 columns gives 15 rows, with -1
  // leaving the height to the picture's proportions.
  ResampleInto(picture.View(), reference, 20, -1, ResampleFilter::kBicubic);
  for (int cy = 0; cy < 15; cy += 2) {
    for (int cx = 0; cx < 20; cx += 3) {
      // Without margin or tilt, cell (cx, cy) starts at exactly 20 times its indices. A margin
      // would need adding to these offsets.
      const auto mean = MeanOf(out, cx * 20, cy * 20, 20, 20);
      const Colour want = reference.ReadPixel(cx, cy);
      // The overlay pulls each cell towards the picture under it; JPEG copies add a level or two.
      EXPECT_NEAR(mean[0], RedOf(want), 3) << cx << "," << cy;
      EXPECT_NEAR(mean[1], GreenOf(want), 3) << cx << "," << cy;
      EXPECT_NEAR(mean[2], BlueOf(want), 3) << cx << "," << cy;
    }
  }
}

TEST(SameImageMosaicTest, GrayLevelsLeaveOnlyGrayAndThePictureAsItWas) {
  const Image picture = Gradient(160, 120);
  MosaicSettings s = Settings(20, 20, 0);
  s.GrayLevels = true;
  s.BackgroundColour = MakeColour(255, 0, 0);  // hidden: no margin, no tilt
  SilentHost host;
  const Image out = MakeSameImageMosaic(picture, s, host).picture;
  for (int y = 0; y < out.Height(); ++y) {
    for (int x = 0; x < out.Width(); ++x) ASSERT_TRUE(IsGray(out.ReadPixel(x, y))) << x << "," << y;
  }
  // Gradient gives the same pixels for the same size, so a fresh one serves as the copy from
  // before the run.
  EXPECT_EQ(picture, Gradient(160, 120)) << "the engine changed the picture it was given";
}

TEST(SameImageMosaicTest, MarginFramesAndSeparatesTilesWithTheBackground) {
  const Colour colour = MakeColour(0, 0, 0);
  const Colour background = MakeColour(250, 250, 250);
  MosaicSettings s = Settings(20, 20, 20);
  s.BackgroundColour = background;
  SilentHost host;
  const Image out = MakeSameImageMosaic(Image(200, 200, colour), s, host).picture;
  // 20 tiles with a pitch of 40 pixels, plus the one margin that closes the frame: 820.
  ASSERT_EQ(out.Width(), 20 + 20 * 40);
  // The black picture is laid over everything at 40 then 76 of 255. Points are taken in the
  // middle of the frame and of a gap, away from the edges the JPEG copies soften.
  const int over_margin = BlendChannel(BlendChannel(250, 0, 40), 0, 76);
  // Tiles cover 20 to 39, 60 to 79 and so on. Thus 10 and 810 are in the frame and 50 is in the
  // first gap, while 30 and 70 are mid-tile on the other axis, so each point tests one strip
  // alone.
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
  SilentHost host;
  const Image tilted = MakeSameImageMosaic(picture, s, host).picture;
  // A turned tile needs a larger rectangle than 20x20, so the last column and row reach beyond the
  // 400x300 canvas and the picture grows to hold them.
  EXPECT_GT(tilted.Width(), 400);
  EXPECT_GT(tilted.Height(), 300);

  s.Tilt = 0;
  s.RandomTilt = true;
  // The angles come from a shared random sequence. Seeding before each of the two runs makes them
  // draw the same angles; the third run isn't seeded, goes on in the sequence and so must differ.
  SetRandomSeed(0);
  const Image first = MakeSameImageMosaic(picture, s, host).picture;
  SetRandomSeed(0);
  const Image again = MakeSameImageMosaic(picture, s, host).picture;
  EXPECT_EQ(first, again);
  const Image continued = MakeSameImageMosaic(picture, s, host).picture;  // other angles
  EXPECT_FALSE(first == continued);
}

// A small mosaic of two unlike tiles laid in a pattern, its plan and its renderer.
struct PlannedMosaic {
  class TwoTiles : public MosaicTiles {
   public:
    explicit TwoTiles(int size)
        : tiles_{Gradient(size, size), Image(size, size, MakeColour(200, 90, 140))} {
      // Zeroes one byte, the second channel of pixel 2 in row 5. Without this mark the flat tile
      // would look the same when laid a few pixels off. Tiles must be at least 3 pixels wide and 6
      // high for it.
      tiles_[1].Row(5)[7] = 0;
    }
    ImageView Tile(int k) const override { return tiles_[k].View(); }
    // A fixed colour, not the tiles' real mean, so that the level shift of a cell is known without
    // computing an average. The test that lays tiles by hand subtracts the same 120, 110 and 100;
    // change them together.
    Colour Average(int) const override { return MakeColour(120, 110, 100); }
    Image tiles_[2];
  };

  PlannedMosaic(int count, int size, int margin, int tilt, bool random, int picture_width = 90,
                int picture_height = 70)
      : settings(Settings(count, size, margin)), tiles(size), source(Gradient(300, 225)) {
    settings.Tilt = tilt;
    settings.RandomTilt = random;
    settings.OverlayOpacity = 60;
    settings.BackgroundColour = MakeColour(10, 220, 30);
    grid = ComputeMosaicGrid(picture_width, picture_height, settings);
    // One pixel for each cell, so the grid must be computed first.
    reference = Gradient(grid.Columns, grid.Rows);
    // Random tilts are drawn while the mosaic is planned, so the seed has to be set just before. A
    // test that sets 77 again can draw the same angles itself.
    SetRandomSeed(77);
    // Both 3 and 1 are odd, so a step right or down switches to the other tile, and neighbours
    // always differ.
    plan =
        PlanMosaic(grid, settings, reference, tiles, [](int x, int y) { return (x * 3 + y) % 2; });
    // The renderer needs the finished plan and a view of the source, which is why it is an
    // optional filled last and not in the initialiser list.
    renderer.emplace(plan, tiles, source.View());
  }

  // The whole mosaic rendered at once, with or without the overlay.
  Image Whole(bool overlay) const {
    Image out(renderer->Width(), renderer->Height());
    // RenderRegion gives the tiles with the overlay on them, LayRegion the tiles alone. The size
    // comes from the renderer and not from the grid, since tilted tiles may reach past the canvas.
    if (overlay) {
      renderer->RenderRegion(0, 0, out.Width(), out.Height(), out.Data(), out.Stride());
    } else {
      renderer->LayRegion(0, 0, out.Width(), out.Height(), out.Data(), out.Stride());
    }
    return out;
  }

  MosaicSettings settings;
  TwoTiles tiles;
  Image source;
  MosaicGrid grid;
  Image reference;
  MosaicPlan plan;
  // Declared last so that it is destroyed first, before the plan, tiles and source it was built
  // from.
  std::optional<MosaicRenderer> renderer;
};

TEST(MosaicEngineTest, TilesLaidEqualWholeTilesLaidInOrder) {
  // Only what later tiles leave in view is made and laid: the mosaic must be the one that laying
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
    const PlannedMosaic m(9, 23, c.margin, c.tilt, c.random);
    const Image laid = m.Whole(false);

    // Restarts the sequence the plan was drawn from; the loops below must then draw one angle for
    // each cell, row by row, to get the same ones.
    SetRandomSeed(77);
    const MosaicSettings& settings = m.settings;
    const int pitch = settings.TileSize + settings.Margin;
    // Larger than needed: a turned square grows by at most about 1.42 times, and two spare tile
    // sizes keep the last ones inside. With margin 2 and 9 columns that is 9 x 25 + 46 = 271
    // pixels.
    Image expected(m.grid.Columns * pitch + 2 * settings.TileSize,
                   m.grid.Rows * pitch + 2 * settings.TileSize, settings.BackgroundColour);
    int width = m.grid.CanvasWidth, height = m.grid.CanvasHeight;
    for (int y = 0; y < m.grid.Rows; ++y) {
      for (int x = 0; x < m.grid.Columns; ++x) {
        // A fixed tilt is handed to Rotate with its sign reversed, while a random angle is used as
        // drawn.
        const int angle = c.random ? RandomRange(kMinTilt, kMaxTilt) : -c.tilt;
        // A copy, because the level shift and the rotation both change the image in place and the
        // tile is needed again for other cells.
        Image t = m.tiles.tiles_[(x * 3 + y) % 2];
        const Colour r = m.reference.ReadPixel(x, y);
        IntensityRGBall(t, RedOf(r) - 120, GreenOf(r) - 110, BlueOf(r) - 100);
        if (angle != 0) Rotate(t, angle, settings.BackgroundColour);
        const int left = settings.Margin + x * pitch, top = settings.Margin + y * pitch;
        // The whole rectangle is copied, background corners included, so a later tile covers its
        // earlier neighbours wherever they overlap. This makes the order of the cells part of the
        // result.
        for (int row = 0; row < t.Height(); ++row) {
          std::memcpy(expected.Row(top + row) + 3 * left, t.Row(row),
                      static_cast<std::size_t>(t.Width()) * 3);
        }
        width = std::max(width, left + t.Width());
        height = std::max(height, top + t.Height());
      }
    }
    ASSERT_EQ(laid.Width(), width);
    ASSERT_EQ(laid.Height(), height);
    for (int y = 0; y < height; ++y) {
      // The expected image is wider than the mosaic, so the images can't be compared as a whole;
      // the first 3 x width bytes of each row are.
      ASSERT_EQ(std::memcmp(laid.Row(y), expected.Row(y), std::size_t{3} * width), 0)
          << "row " << y;
    }
  }
}

TEST(MosaicEngineTest, RegionsInAnyOrderOnAnyThreadsGiveTheSamePixels) {
  // The mosaic rendered as a patchwork of rectangles of every shape (single pixels, thin strips,
  // rectangles that cut tiles and the overlay's edge), on several threads in a shuffled order,
  // equals the mosaic rendered in one piece.
  RestoreWorkers restore;
  for (const bool random : {false, true}) {
    SCOPED_TRACE(random ? "random tilt" : "tilt 7");
    const PlannedMosaic m(11, 21, 2, random ? 0 : 7, random, 120, 80);
    const Image whole = m.Whole(true);
    struct Rect {
      int x, y, w, h;
    };
    std::vector<Rect> rects;
    for (int y = 0, i = 0; y < whole.Height(); ++i) {
      // Heights run 1, 8, 15, 22, 29, 7 and so on, and widths in the first strip 1, 14, 27, 40,
      // 53, 5. The minimum trims the last one to the edge, so the rectangles cover the mosaic once
      // without overlap, and no two threads write the same pixel.
      const int h = std::min(whole.Height() - y, 1 + (i * 7) % 29);
      for (int x = 0, j = 0; x < whole.Width(); ++j) {
        const int w = std::min(whole.Width() - x, 1 + (j * 13 + i * 5) % 61);
        rects.push_back({x, y, w, h});
        x += w;
      }
      y += h;
    }
    std::vector<std::size_t> order(rects.size());
    // 7919 is prime and far above the number of rectangles here, so the products give each index
    // once. A repeated index would leave some rectangle unrendered.
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = (k * 7919) % order.size();
    for (const int workers : {1, 3}) {
      SetWorkerCount(workers);
      // A filler colour, so that a rectangle left out shows as a difference.
      Image patched(whole.Width(), whole.Height(), MakeColour(1, 2, 3));
      ParallelForDynamic(static_cast<int>(rects.size()), [&](int k) {
        const Rect r = rects[order[static_cast<std::size_t>(k)]];
        // The target points at the rectangle's first pixel inside the full picture, and the stride
        // is the full picture's, so the rows land in place.
        m.renderer->RenderRegion(r.x, r.y, r.w, r.h, patched.Row(r.y) + 3 * r.x, patched.Stride());
      });
      EXPECT_EQ(patched, whole) << workers << " workers";
    }
  }
}

TEST(MosaicEngineTest, OverlayEqualsTwoFlattensOfTheStretchedPicture) {
  const PlannedMosaic m(10, 20, 3, 0, false);
  LayeredImage layered;
  layered.Base() = m.Whole(false);
  // Flattening inside the loop matters: the second opacity must act on the rounded result of the
  // first. With no tilt, the renderer's size is the canvas size, so the stretched layer covers the
  // base exactly.
  for (int opacity : {kFirstOverlayOpacity, m.settings.OverlayOpacity}) {
    layered.AddLayer();
    ResampleInto(m.source.View(), layered.CurrentLayer().image, m.grid.CanvasWidth,
                 m.grid.CanvasHeight, ResampleFilter::kFastLinear);
    layered.CurrentLayer().Opacity = static_cast<std::uint8_t>(opacity);
    layered.FlattenLayers();
  }
  EXPECT_EQ(m.Whole(true), layered.Base());
}

TEST(MosaicEngineTest, PictureInMemoryIsLaidThenHandedOverWholeThenOverlaid) {
  // However the hand-over is cut up (one buffer for a small mosaic, strips handed over by the
  // workers as they lay them for a large one), the picture is the laid mosaic copied through one
  // buffer, then the overlay; without the copies, the laid mosaic and the overlay.
  RestoreWorkers restore;
  struct Case {
    int count, size, margin, tilt;
    bool random;
    int picture_width, picture_height;
  };
  for (const Case& c : {Case{9, 23, 2, 12, false, 90, 70}, Case{30, 41, 2, 0, true, 1200, 900},
                        Case{30, 41, 0, 12, false, 1200, 900}}) {
    const PlannedMosaic m(c.count, c.size, c.margin, c.tilt, c.random, c.picture_width,
                          c.picture_height);
    const Image laid = m.Whole(false);
    Image expected;
    DecodeJpegStrips(EncodeJpegStrips(laid.View(), kWorkJpegQuality), "test", expected);
    // The overlay goes on after the JPEG copy, so it is blended over the decoded pixels and does
    // not itself pass through the copy.
    m.renderer->OverlayRegion(0, 0, expected.Width(), expected.Height(), expected.Data(),
                              expected.Stride());
    // A count of zero stands for a mosaic handed over in one buffer; the encoding for the save is
    // asked for only with strips.
    const bool in_strips = JpegStripsOf(laid.Width(), laid.Height()).count > 0;
    for (const int workers : {1, 2, 3}) {
      SCOPED_TRACE(std::to_string(laid.Width()) + "x" + std::to_string(laid.Height()) + ", " +
                   std::to_string(workers) + " workers");
      SetWorkerCount(workers);
      Recorder host;
      const MosaicPicture made =
          RenderMosaicPicture(*m.renderer, MosaicCopies::kThroughJpeg, std::nullopt, host);
      EXPECT_EQ(made.picture, expected);
      EXPECT_FALSE(made.encoded.has_value());
      // The status is not in this log, as the renderer is called directly here; the gauge maximum
      // comes first, 30 x 22 = 660 for the large mosaics.
      EXPECT_EQ(host.log.front(), "max:" + std::to_string(m.grid.Columns * m.grid.Rows));
      EXPECT_EQ(host.log.back(), "max:100");
      EXPECT_EQ(host.positions.back(), 0);

      SilentHost silent;
      EXPECT_EQ(RenderMosaicPicture(*m.renderer, MosaicCopies::kNone, std::nullopt, silent).picture,
                m.Whole(true));
      if (in_strips) {
        // Encoded for the save on the way: the strips of the finished picture.
        const MosaicPicture ahead =
            RenderMosaicPicture(*m.renderer, MosaicCopies::kThroughJpeg, 90, silent);
        ASSERT_TRUE(ahead.encoded.has_value());
        Image decoded;
        std::vector<std::uint8_t> joined = JoinedJpegHeaders(*ahead.encoded);
        // The headers come first and the scan pieces are appended in the order given. The bytes
        // must equal those of encoding the finished picture at 90, overlay included, whatever the
        // number of workers.
        WriteJoinedJpegScan(*ahead.encoded, [&](std::span<const std::uint8_t> piece) {
          joined.insert(joined.end(), piece.begin(), piece.end());
        });
        EXPECT_EQ(joined, EncodeJpegStrips(expected.View(), 90));
      }
    }
  }
}

TEST(MosaicEngineTest, StopDuringTheStripsEndsTheRenderAtTheNextRow) {
  RestoreWorkers restore;
  SetWorkerCount(2);
  struct StoppingHost : Recorder {
    int stop_at = 0;
    void SetGaugePosition(int position) override {
      Recorder::SetGaugePosition(position);
      if (position == stop_at) Cancellation().Cancel();
    }
  };
  const PlannedMosaic m(30, 41, 0, 0, true, 1200, 900);
  // Makes sure that the mosaic is large enough to be cut into several strips, as a single buffer
  // would not exercise a stop between them.
  ASSERT_GT(JpegStripsOf(m.renderer->Width(), m.renderer->Height()).count, 1);
  StoppingHost host;
  // A stop at a whole row: 30 columns and 22 rows give 30 x 11 = 330.
  host.stop_at = m.grid.Columns * (m.grid.Rows / 2);
  EXPECT_THROW(RenderMosaicPicture(*m.renderer, MosaicCopies::kThroughJpeg, std::nullopt, host),
               Cancelled);
  EXPECT_EQ(*std::max_element(host.positions.begin(), host.positions.end()), host.stop_at)
      << "a tile was counted after the stop";
}

TEST(PosterTest, PosterIsTheMosaicInMemoryWithoutTheCopies) {
  // Band by band, whatever the band's height, the poster is the picture the mosaic held in memory
  // gives without its copies through JPEG buffers; its reduced copy is the mean of its blocks.
  RestoreWorkers restore;
  struct Case {
    int count, size, margin, tilt, band, workers;
    bool random, gray;
  };
  const Image picture = Gradient(230, 170);
  for (const Case& c :
       {Case{20, 20, 0, 0, 256, 1, false, false}, Case{23, 31, 3, 0, 6, 3, true, false},
        Case{21, 25, 1, -9, 64, 2, false, true}}) {
    SCOPED_TRACE("band " + std::to_string(c.band) + ", " + std::to_string(c.workers) + " workers");
    SetWorkerCount(c.workers);
    MosaicSettings s = Settings(c.count, c.size, c.margin);
    s.Tilt = c.tilt;
    s.RandomTilt = c.random;
    s.GrayLevels = c.gray;
    s.BackgroundColour = MakeColour(90, 10, 200);
    SilentHost host;
    SetRandomSeed(5);
    MosaicMaking making;
    making.copies = MosaicCopies::kNone;
    const Image in_memory = MakeSameImageMosaic(picture, s, host, making).picture;

    // Seeded again with the same value, since the second preparation draws its random tilts
    // afresh.
    SetRandomSeed(5);
    const auto mosaic = PrepareSameImageMosaic(picture, s, making, host);
    BandsInMemory file(mosaic->Renderer().Width(), mosaic->Renderer().Height(), c.band);
    Recorder recorder;
    const PosterOutcome made = RenderPoster(mosaic->Renderer(), file, recorder);
    EXPECT_TRUE(file.committed);
    EXPECT_EQ(file.picture, in_memory);
    EXPECT_EQ(made.width, in_memory.Width());
    EXPECT_EQ(made.height, in_memory.Height());
    // Rounded up, so a shorter last band counts: 280 rows in bands of 256 make (280 + 255) div 256
    // = 2.
    const int bands = (in_memory.Height() + c.band - 1) / c.band;
    // Rendering a poster sets the maximum once and leaves the gauge at the last band. Unlike the
    // mosaic in memory, it neither touches the status nor goes back to 0.
    EXPECT_EQ(recorder.log, std::vector<std::string>{"max:" + std::to_string(bands)});
    EXPECT_EQ(recorder.positions.back(), bands);
    // Small enough to be kept whole as its own reduced copy.
    EXPECT_EQ(made.reduced, in_memory);
  }
}

TEST(PosterTest, ReducedCopyAveragesBlocksAndAStopCommitsNothing) {
  MosaicSettings s = Settings(100, 41, 0);
  s.Kind = MosaicKind::kSameImage;
  const Image picture = Gradient(400, 300);
  SilentHost host;
  MosaicMaking making;
  making.copies = MosaicCopies::kNone;
  const auto mosaic = PrepareSameImageMosaic(picture, s, making, host);
  const MosaicRenderer& renderer = mosaic->Renderer();
  ASSERT_GT(renderer.Width(), kPosterPreviewSide);  // 4100 wide: reduced by 2
  BandsInMemory file(renderer.Width(), renderer.Height(), 256);
  const PosterOutcome made = RenderPoster(renderer, file, host);
  ASSERT_EQ(made.reduced.Width(), (renderer.Width() + 1) / 2);
  ASSERT_EQ(made.reduced.Height(), (renderer.Height() + 1) / 2);
  // The last point is the corner of the 2050x1538 copy. The poster is 3075 rows high, so that
  // block has one row instead of two, and its mean must be taken over the pixels that exist.
  for (const auto& [px, py] : {std::pair{0, 0}, std::pair{1000, 700}, std::pair{2049, 1537}}) {
    const int x0 = px * 2, y0 = py * 2;
    const int w = std::min(2, renderer.Width() - x0), h = std::min(2, renderer.Height() - y0);
    const auto mean = MeanOf(file.picture, x0, y0, w, h);
    const Colour got = made.reduced.ReadPixel(px, py);
    EXPECT_NEAR(RedOf(got), mean[0], 0.5) << px << "," << py;
    EXPECT_NEAR(GreenOf(got), mean[1], 0.5) << px << "," << py;
    EXPECT_NEAR(BlueOf(got), mean[2], 0.5) << px << "," << py;
  }

  struct StoppingHost : Recorder {
    void SetGaugePosition(int position) override {
      Recorder::SetGaugePosition(position);
      // 3075 rows in bands of 256 make 13 bands, so a stop at 3 comes well before the end.
      if (position == 3) Cancellation().Cancel();
    }
  } stopping;
  BandsInMemory stopped(renderer.Width(), renderer.Height(), 256);
  EXPECT_THROW(RenderPoster(renderer, stopped, stopping), Cancelled);
  EXPECT_FALSE(stopped.committed);
  EXPECT_EQ(stopping.positions.back(), 3) << "a band was rendered after the stop";
}

TEST(MosaicEngineTest, ErrorInARunEmptiesTheStatusAndResetsTheGauge) {
  Recorder host;
  EXPECT_THROW(RunLocked(host, [] { throw Error("disk on fire"); }), Error);
  // A fatal check: with fewer than two entries, size() - 2 would wrap around and index far outside
  // the log.
  ASSERT_GE(host.log.size(), 3u);
  EXPECT_EQ(host.log.front(), "status:mosaic");
  EXPECT_EQ(host.log[host.log.size() - 2], "max:100");
  EXPECT_EQ(host.log.back(), "status:");
  EXPECT_EQ(host.positions.back(), 0);
}

TEST(SameImageMosaicTest, RefusesImpossibleSettingsBeforeTouchingAnything) {
  Recorder host;
  EXPECT_THROW(MakeSameImageMosaic(Gradient(40, 30), Settings(475, 20, 20), host), Error);
  EXPECT_THROW(MakeSameImageMosaic(Image(), Settings(20, 20, 0), host), Error);
  // Both refused calls share this host, so an empty log shows that neither had set a status or a
  // gauge maximum before it threw.
  EXPECT_TRUE(host.log.empty());
}

}  // namespace
}  // namespace tesserine
