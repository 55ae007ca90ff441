// Print sizes: lengths on paper in pixels, the text of a print size, the print laid in the
// picture's orientation, the tile count or size it sets, its refusals and the facts on paper.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "imaging/error.h"
#include "mosaic/mosaic_grid.h"
#include "mosaic/print_size.h"

namespace tesserine {
namespace {

// Short names keep the case tables below readable.
constexpr PrintUnit kCm = PrintUnit::kCentimetre;
constexpr PrintUnit kIn = PrintUnit::kInch;

// Nothing is checked here. When a print sets the count or the size, the value passed for that one
// is a starting value that gets replaced; the other one and the margin are the input.
MosaicSettings Tiles(int count, int size, int margin) {
  MosaicSettings s;
  s.Kind = MosaicKind::kSameImage;
  s.TileCount = count;
  s.TileSize = size;
  s.Margin = margin;
  return s;
}

// The English message of the error `action` throws; empty when it throws none.
template <typename Action>
std::string ThrownMessage(Action action) {
  // Other exception types pass through and fail the test. An empty result means that nothing was
  // thrown, so comparing with a full message also catches an error that failed to come.
  try {
    action();
  } catch (const Error& e) {
    return e.what();
  }
  return {};
}

TEST(PrintSizeTest, LengthsOnPaperInPixels) {
  struct Case {
    double length;
    PrintUnit unit;
    int dpi;
    std::int64_t pixels;
  };
  // Length times dpi, divided by 2.54 for centimetres and rounded to the nearest pixel: 1000 cm at
  // 1200 dpi is 472440.9, so 472441.
  for (const Case& c : {Case{60, kCm, 300, 7087},    // 7086.6
                        Case{90, kCm, 300, 10630},   // 10629.9
                        Case{59.4, kCm, 300, 7016},  // 7015.7
                        Case{84.1, kCm, 300, 9933},  // 9933.1
                        Case{2.54, kCm, 50, 50},     // one inch exactly
                        Case{24, kIn, 300, 7200},    //
                        Case{0.4, kIn, 1200, 480},   //
                        Case{1000, kCm, 1200, 472441}}) {
    EXPECT_EQ(PixelsOfLength(c.length, c.unit, c.dpi), c.pixels) << c.length << " at " << c.dpi;
    // And back, to within the half pixel the rounding took.
    EXPECT_NEAR(LengthOfPixels(c.pixels, c.unit, c.dpi), c.length,
                (c.unit == kIn ? 0.5 : 0.5 * kCentimetresPerInch) / c.dpi);
  }
  EXPECT_DOUBLE_EQ(ConvertLength(24, kIn, kCm), 60.96);
  EXPECT_DOUBLE_EQ(ConvertLength(60.96, kCm, kIn), 24);
}

TEST(PrintSizeTest, ReadsWidthHeightAndUnit) {
  struct Case {
    const char* text;
    double width, height;
    PrintUnit unit;
  };
  // Covers both ends of each unit's range, which are allowed, and capital letters. Width and
  // height keep the order of the text: 90X60CM stays 90 wide.
  for (const Case& c : {Case{"60x90cm", 60, 90, kCm}, Case{"24x36in", 24, 36, kIn},
                        Case{"59.4x84.1cm", 59.4, 84.1, kCm}, Case{"90X60CM", 90, 60, kCm},
                        Case{"1x1000cm", 1, 1000, kCm}, Case{"0.4x393.7in", 0.4, 393.7, kIn}}) {
    const PrintSize size = ParsePrintSize(c.text);
    EXPECT_DOUBLE_EQ(size.Width, c.width) << c.text;
    EXPECT_DOUBLE_EQ(size.Height, c.height) << c.text;
    EXPECT_EQ(size.Unit, c.unit) << c.text;
  }
}

TEST(PrintSizeTest, RefusesOtherTextsAndSidesOutOfRangeNamingTheRange) {
  struct Case {
    const char* text;
    // Left empty when the text doesn't have the form at all; the expected message is then built
    // from the text itself. Otherwise the text was read and one side is out of range, and the
    // message names that side and the range in its unit.
    const char* said;
  };
  const std::string form =
      "is not a print size (allowed: WIDTHxHEIGHT followed by cm or in, such as 60x90cm, "
      "59.4x84.1cm or 24x36in; sides 1 to 1000 cm or 0.4 to 393.7 in)";
  for (const Case& c : {
           Case{"", ""},
           Case{"60x90", ""},
           Case{"60x90mm", ""},
           Case{"60*90cm", ""},
           Case{"60,5x90cm", ""},
           Case{"x90cm", ""},
           Case{"60xcm", ""},
           Case{"60x90x10cm", ""},
           Case{"1e3x5cm", ""},
           Case{"6.0.1x5cm", ""},
           Case{"inf x5cm", ""},
           Case{"nanx5cm", ""},
           Case{"0x90cm", "the print width 0 cm is out of range (allowed: 1 to 1000 cm)"},
           Case{"-60x90cm", "the print width -60 cm is out of range (allowed: 1 to 1000 cm)"},
           Case{"60x1000.1cm",
                "the print height 1000.1 cm is out of range (allowed: 1 to 1000 cm)"},
           Case{"0.3x10in", "the print width 0.3 in is out of range (allowed: 0.4 to 393.7 in)"},
           Case{"10x393.8in",
                "the print height 393.8 in is out of range (allowed: 0.4 to 393.7 in)"},
       }) {
    const std::string message = ThrownMessage([&] { ParsePrintSize(c.text); });
    std::string expected = c.said;
    // For 60x90 this gives '60x90' followed by the sentence on the allowed form.
    if (expected.empty()) expected = std::string("'") + c.text + "' " + form;
    EXPECT_EQ(message, expected) << c.text;
  }
}

TEST(PrintSizeTest, ResolutionFrom50To1200) {
  // 49 and 1201 are the first values outside the range, and 50 and 1200, checked below, the last
  // inside it.
  for (const int dpi : {0, -300, 49, 1201}) {
    EXPECT_EQ(
        ThrownMessage([&] { CheckDpi(dpi); }),
        "the resolution " + std::to_string(dpi) + " dpi is out of range (allowed: 50 to 1200 dpi)");
  }
  for (const int dpi : {50, 300, 1200}) EXPECT_NO_THROW(CheckDpi(dpi));
}

TEST(PrintSizeTest, PrintLaidInThePicturesOrientationAndTheMosaicInsideIt) {
  // 60 x 90 cm at 300 dpi is 7087 x 10630 pixels.
  struct Case {
    int picture_width, picture_height;
    std::int64_t target;
  };
  for (const Case& c : {
           Case{4000, 3000, 9449},   // 4:3: the shorter side binds, 7087 x 4 / 3
           Case{3000, 4000, 9449},   // the same, upright
           Case{3000, 1000, 10630},  // 3:1: the longer side binds
           Case{500, 500, 7087},     // square: the print's shorter side
       }) {
    // The print is given both ways round and the target must not change, because it is turned to
    // suit the picture.
    for (const PrintSize print : {PrintSize{60, 90, kCm}, PrintSize{90, 60, kCm}}) {
      // With 4:3 the shorter side allows 7087 x 4 / 3 = 9449, less than the 10630 of the longer
      // one, so it decides. With 3:1 the longer side decides, as 10630 / 3 = 3543 is well under
      // 7087.
      EXPECT_EQ(PrintLongerSide(print, 300, c.picture_width, c.picture_height), c.target)
          << c.picture_width << "x" << c.picture_height << " on " << print.Width << "x"
          << print.Height;
    }
  }

  // Without margins the mosaic's canvas lies inside the print both ways, and fills it to within
  // a tile along one side.
  for (const auto& [w, h] : {std::pair{4000, 3000}, std::pair{3000, 4000}, std::pair{3000, 1000},
                             std::pair{1000, 3000}, std::pair{640, 640}, std::pair{1234, 987}}) {
    for (const int size : {20, 40, 77, 300}) {
      MosaicSettings s = Tiles(80, size, 0);
      // The result is an optional refusal, so false means that the settings were changed to fit.
      // The count of 80 is overwritten.
      ASSERT_FALSE(FitToPrint(s, {90, 60, kCm}, 300, PrintDerives::kTileCount, w, h));
      const MosaicGrid grid = ComputeMosaicGrid(w, h, s);
      const int longer = std::max(grid.CanvasWidth, grid.CanvasHeight);
      const int shorter = std::min(grid.CanvasWidth, grid.CanvasHeight);
      EXPECT_LE(longer, 10630) << w << "x" << h << " tiles of " << size;
      EXPECT_LE(shorter, 7087) << w << "x" << h << " tiles of " << size;
      // Either side may be the one that binds. Along the longer side less than one tile is lost.
      // The shorter side can lose up to two, since its tile number is rounded down from a count
      // already rounded down. For 4000x3000 and tiles of 40, the canvas is 9440 x 7080, and the
      // second condition holds with 7 pixels to spare.
      EXPECT_TRUE(10630 - longer < size || 7087 - shorter <= 2 * size)
          << w << "x" << h << " tiles of " << size << ": " << longer << " x " << shorter;
    }
  }
}

TEST(PrintSizeTest, SetsTheCountFromTheSizeOrTheSizeFromTheCount) {
  struct Case {
    PrintSize print;
    int dpi;
    PrintDerives derives;
    MosaicSettings given;
    int count, size;
  };
  constexpr PrintDerives kCount = PrintDerives::kTileCount;
  constexpr PrintDerives kSize = PrintDerives::kTileSize;
  // A 4000 x 3000 picture; 60 x 90 cm at 300 dpi gives its longer side 9449 pixels, 24 x 36 in
  // 9600.
  for (const Case& c : {
           // For the count, one margin comes off first and the rest is divided by tile plus
           // margin. For the size, the margins of the given count come off, 101 x 2 = 202 for 100
           // tiles. Both are rounded down, so the mosaic doesn't pass the target.
           Case{{60, 90, kCm}, 300, kCount, Tiles(80, 40, 0), 236, 40},  // 9449 div 40
           Case{{60, 90, kCm}, 300, kCount, Tiles(80, 40, 2), 224, 40},  // 9447 div 42
           Case{{60, 90, kCm}, 300, kSize, Tiles(100, 40, 2), 100, 92},  // (9449 - 202) div 100
           Case{{60, 90, kCm}, 300, kSize, Tiles(236, 99, 0), 236, 40},  //
           Case{{24, 36, kIn}, 300, kCount, Tiles(80, 40, 0), 240, 40},  // 9600 div 40
           Case{{24, 36, kIn}, 150, kCount, Tiles(80, 40, 0), 120, 40},  // half the pixels
           Case{{36, 24, kIn}, 300, kSize, Tiles(30, 40, 0), 30, 320},   // 9600 div 30
       }) {
    MosaicSettings s = c.given;
    EXPECT_FALSE(FitToPrint(s, c.print, c.dpi, c.derives, 4000, 3000));
    EXPECT_EQ(s.TileCount, c.count);
    EXPECT_EQ(s.TileSize, c.size);
    EXPECT_EQ(s.Margin, c.given.Margin);
  }
  // 24 x 36 in and 40-pixel tiles fill the print exactly: 240 x 180 tiles.
  MosaicSettings s = Tiles(80, 40, 0);
  ASSERT_FALSE(FitToPrint(s, {24, 36, kIn}, 300, kCount, 4000, 3000));
  const MosaicGrid grid = ComputeMosaicGrid(4000, 3000, s);
  EXPECT_EQ(grid.CanvasWidth, 9600);
  EXPECT_EQ(grid.CanvasHeight, 7200);
}

TEST(PrintSizeTest, RefusalsSayWhatIsAllowed) {
  constexpr PrintDerives kCount = PrintDerives::kTileCount;
  constexpr PrintDerives kSize = PrintDerives::kTileSize;
  struct Case {
    PrintSize print;
    int dpi;
    PrintDerives derives;
    MosaicSettings given;
    PrintRefusalReason reason;
    // What the number means depends on the reason: the largest tile size for too few tiles, the
    // largest count for tiles too small, the smallest count for tiles too large, and the side in
    // pixels for a mosaic too long.
    std::int64_t allowed;
    std::string message;
  };
  // Square pictures: the target is the print's shorter side. 10 cm at 300 dpi is 1181 pixels,
  // 100 cm 11811.
  const Case cases[] = {
      {{10, 10, kCm},
       300,
       kCount,
       Tiles(80, 80, 0),
       PrintRefusalReason::kTooFewTiles,
       59,
       "only 14 tiles of 80 pixels fit along the 1181 pixels the print gives the mosaic's longer "
       "side, and a mosaic needs at least 20 (allowed: tiles of 20 to 59 pixels, or a larger "
       "print or a higher resolution)"},
      {{10, 10, kCm},
       300,
       kCount,
       Tiles(80, 40, 20),
       PrintRefusalReason::kTooFewTiles,
       38,  // (1181 - 21 x 20) div 20
       "only 19 tiles of 40 pixels fit along the 1181 pixels the print gives the mosaic's longer "
       "side, and a mosaic needs at least 20 (allowed: tiles of 20 to 38 pixels, or a larger "
       "print or a higher resolution)"},
      {{1, 1, kCm},
       50,
       kCount,
       Tiles(80, 20, 0),
       PrintRefusalReason::kTooFewTiles,
       1,
       "the print gives the mosaic's longer side 20 pixels, too few for 20 tiles of 20 pixels "
       "(allowed: a larger print or a higher resolution)"},
      {{10, 10, kCm},
       300,
       kSize,
       Tiles(200, 40, 0),
       PrintRefusalReason::kTilesTooSmall,
       59,
       "200 tiles along the 1181 pixels the print gives the mosaic's longer side would be 5 "
       "pixels each, under 20 (allowed: 20 to 59 tiles, or a larger print or a higher "
       "resolution)"},
      {{100, 100, kCm},
       300,
       kSize,
       Tiles(20, 40, 0),
       PrintRefusalReason::kTilesTooLarge,
       30,  // 11811 div 30 = 393; 29 tiles would be 407
       "20 tiles along the 11811 pixels the print gives the mosaic's longer side would be 590 "
       "pixels each, past 400 (allowed: at least 30 tiles, or a smaller print or a lower "
       "resolution)"},
      {{900, 900, kCm},
       300,
       kCount,
       Tiles(80, 40, 0),
       PrintRefusalReason::kMosaicTooLong,
       100000,
       "2657 tiles of 40 pixels make a mosaic 106280 pixels long, past the poster limit of "
       "100000 (allowed: a smaller print or a lower resolution)"},
      {{900, 900, kCm},
       300,
       kSize,
       Tiles(500, 40, 0),
       PrintRefusalReason::kMosaicTooLong,
       100000,
       "500 tiles of 212 pixels make a mosaic 106000 pixels long, past the poster limit of "
       "100000 (allowed: a smaller print or a lower resolution)"},
  };
  for (const Case& c : cases) {
    MosaicSettings s = c.given;
    // For the 1 cm print at 50 dpi the side is 20 pixels, so 20 tiles could be 1 pixel at most.
    // That is under the minimum size, and the message then offers no tile size but just a larger
    // print or a higher resolution.
    const std::optional<PrintRefusal> refusal = FitToPrint(s, c.print, c.dpi, c.derives, 640, 640);
    ASSERT_TRUE(refusal) << c.message;
    EXPECT_EQ(refusal->Reason, c.reason) << c.message;
    EXPECT_EQ(refusal->Allowed, c.allowed) << c.message;
    EXPECT_EQ(PrintRefusalMessage(*refusal), c.message);
    // The caller may show the refusal and keep its settings, so a count or size already worked out
    // must not be left in them.
    EXPECT_EQ(s.TileCount, c.given.TileCount) << "a refusal leaves the settings as they were";
    EXPECT_EQ(s.TileSize, c.given.TileSize);
  }
}

TEST(PrintSizeTest, WhatARefusalAllowsIsTheBoundItself) {
  // On the largest and smallest allowed values the print sets a mosaic; one step past, it refuses.
  for (const int margin : {0, 3, 20}) {
    // The largest tile that gives 20 tiles on 10 cm.
    MosaicSettings s = Tiles(80, 380, margin);
    // A side of 1181 pixels holds 3 tiles of 380 without margin, so this refuses. The size it
    // allows depends on the margin: 59 at 0, 55 at 3 and 38 at 20.
    const std::optional<PrintRefusal> few =
        FitToPrint(s, {10, 10, kCm}, 300, PrintDerives::kTileCount, 640, 640);
    ASSERT_TRUE(few);
    s = Tiles(80, static_cast<int>(few->Allowed), margin);
    EXPECT_FALSE(FitToPrint(s, {10, 10, kCm}, 300, PrintDerives::kTileCount, 640, 640));
    EXPECT_EQ(s.TileCount, 20) << margin;
    // One pixel more must lose the twentieth tile. At margin 20, (1181 - 20) div 58 = 20 for tiles
    // of 38, but 1161 div 59 = 19 for tiles of 39.
    s = Tiles(80, static_cast<int>(few->Allowed) + 1, margin);
    EXPECT_TRUE(FitToPrint(s, {10, 10, kCm}, 300, PrintDerives::kTileCount, 640, 640));

    // The most tiles of at least 20 pixels on 10 cm.
    s = Tiles(300, 40, margin);
    // 300 tiles would be under 20 pixels at each of the three margins. The counts allowed are 59,
    // 51 and 29.
    const std::optional<PrintRefusal> small =
        FitToPrint(s, {10, 10, kCm}, 300, PrintDerives::kTileSize, 640, 640);
    ASSERT_TRUE(small);
    s = Tiles(static_cast<int>(small->Allowed), 40, margin);
    EXPECT_FALSE(FitToPrint(s, {10, 10, kCm}, 300, PrintDerives::kTileSize, 640, 640));
    // The largest allowed count brings the size down to exactly the minimum: at margin 3, (1181 -
    // 52 x 3) div 51 = 20, while 52 tiles would get 19.
    EXPECT_EQ(s.TileSize, 20) << margin;
    s = Tiles(static_cast<int>(small->Allowed) + 1, 40, margin);
    EXPECT_TRUE(FitToPrint(s, {10, 10, kCm}, 300, PrintDerives::kTileSize, 640, 640));

    // The fewest tiles of at most 400 pixels on 100 cm.
    s = Tiles(20, 40, margin);
    const std::optional<PrintRefusal> large =
        FitToPrint(s, {100, 100, kCm}, 300, PrintDerives::kTileSize, 640, 640);
    ASSERT_TRUE(large);
    s = Tiles(static_cast<int>(large->Allowed), 40, margin);
    EXPECT_FALSE(FitToPrint(s, {100, 100, kCm}, 300, PrintDerives::kTileSize, 640, 640));
    // An upper bound and not an equality, because one tile more changes the size by many pixels.
    // At margin 20, 28 tiles would be 401 pixels each and are refused, while 29 tiles come to 386.
    EXPECT_LE(s.TileSize, 400) << margin;
    s = Tiles(static_cast<int>(large->Allowed) - 1, 40, margin);
    EXPECT_TRUE(FitToPrint(s, {100, 100, kCm}, 300, PrintDerives::kTileSize, 640, 640));
  }
}

// Inputs outside their own range throw an Error; a refusal is for valid inputs that don't go
// together. Of count and size, the one the print doesn't set is the one put out of range here.
TEST(PrintSizeTest, OutOfRangeInputsAreErrorsNotRefusals) {
  struct Case {
    PrintSize print;
    int dpi;
    PrintDerives derives;
    MosaicSettings given;
    int width, height;
    const char* said;
  };
  // Each case breaks one input and leaves the others valid, so the message is the one for that
  // input whatever the order of the checks.
  for (const Case& c : {
           Case{{0, 90, kCm},
                300,
                PrintDerives::kTileCount,
                Tiles(80, 40, 0),
                40,
                30,
                "the print width 0 cm is out of range (allowed: 1 to 1000 cm)"},
           Case{{60, 90, kCm},
                49,
                PrintDerives::kTileCount,
                Tiles(80, 40, 0),
                40,
                30,
                "the resolution 49 dpi is out of range (allowed: 50 to 1200 dpi)"},
           Case{{60, 90, kCm},
                300,
                PrintDerives::kTileCount,
                Tiles(80, 401, 0),
                40,
                30,
                "tile size 401 is out of range (20 to 400)"},
           Case{{60, 90, kCm},
                300,
                PrintDerives::kTileSize,
                Tiles(19, 40, 0),
                40,
                30,
                "tile count 19 is out of range (20 to 100000)"},
           Case{{60, 90, kCm},
                300,
                PrintDerives::kTileCount,
                Tiles(80, 40, 21),
                40,
                30,
                "margin 21 is out of range (0 to 20)"},
           Case{{60, 90, kCm},
                300,
                PrintDerives::kTileCount,
                Tiles(80, 40, 0),
                0,
                30,
                "there is no picture to fit to the print"},
       }) {
    // A copy, as FitToPrint takes settings it may change and the case is const.
    MosaicSettings s = c.given;
    EXPECT_EQ(ThrownMessage([&] { FitToPrint(s, c.print, c.dpi, c.derives, c.width, c.height); }),
              c.said);
  }
}

TEST(PrintSizeTest, FactsOnPaperAndTheOneCentimetreFlag) {
  // 237 x 177 tiles of 40 pixels: 9480 x 7080 pixels, 80.3 x 59.9 cm at 300 dpi.
  const PrintFacts cm = FactsOnPaper(Tiles(237, 40, 0), 4000, 3000, kCm, 300);
  // The rows are rounded down, 237 x 3000 / 4000 = 177.75 to 177, so the height is 7080 and not
  // 7110. On paper, 9480 / 300 x 2.54 = 80.264 cm.
  EXPECT_EQ(cm.PixelWidth, 9480);
  EXPECT_EQ(cm.PixelHeight, 7080);
  EXPECT_NEAR(cm.PaperWidth, 80.264, 1e-9);
  EXPECT_NEAR(cm.PaperHeight, 59.944, 1e-9);
  EXPECT_NEAR(cm.TileSide, 0.33867, 1e-5);
  // A tile of 40 pixels at 300 dpi is about 0.34 cm on a side, under the one centimetre at which
  // the flag goes off.
  EXPECT_TRUE(cm.SmallTiles);
  // Upright, with margins, in inches.
  const PrintFacts in = FactsOnPaper(Tiles(100, 100, 2), 3000, 4000, kIn, 200);
  EXPECT_EQ(in.PixelWidth, 2 + 75 * 102);
  EXPECT_EQ(in.PixelHeight, 2 + 100 * 102);
  EXPECT_DOUBLE_EQ(in.PaperWidth, 7652 / 200.0);
  EXPECT_DOUBLE_EQ(in.PaperHeight, 10202 / 200.0);
  // The side is that of the tile without its margin: 100 / 200 = 0.5 in. With the margin of 2 it
  // would be 0.51.
  EXPECT_DOUBLE_EQ(in.TileSide, 0.5);
  EXPECT_FALSE(in.SmallTiles) << "0.5 in is 1.27 cm";

  struct Case {
    int size, dpi;
    bool small;
  };
  // The flag compares in centimetres although inches are asked for here. 118 pixels at 300 dpi are
  // 0.9991 cm and small, 119 are 1.0076 and not; 472 and 473 pixels at 1200 dpi lie on either side
  // in the same way.
  for (const Case& c : {Case{118, 300, true}, Case{119, 300, false}, Case{20, 50, false},
                        Case{472, 1200, true}, Case{473, 1200, false}}) {
    EXPECT_EQ(FactsOnPaper(Tiles(20, c.size, 0), 640, 640, kIn, c.dpi).SmallTiles, c.small)
        << c.size << " pixels at " << c.dpi << " dpi";
  }
}

}  // namespace
}  // namespace tesserine
