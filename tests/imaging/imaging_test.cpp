// Pixel rules of the image operations, the layered image, the undo store and the zoom rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "imaging/codecs/jpeg_codec.h"
#include "imaging/error.h"
#include "imaging/layered_image.h"
#include "imaging/operations.h"
#include "imaging/random_range.h"
#include "imaging/resample.h"
#include "imaging/rotate.h"
#include "imaging/undo_history.h"
#include "imaging/working_image.h"
#include "imaging/zoom.h"
#include "test_images.h"

namespace tesserine {
namespace {

// Red sits in the lowest byte of the packed value and the top byte stays zero, so 0x11, 0x22, 0x33
// packs to 0x00332211. A row holds the same bytes in the same order, red first.
TEST(ColourTest, LayoutIsBlueGreenRed) {
  const Colour c = MakeColour(0x11, 0x22, 0x33);
  EXPECT_EQ(c, 0x00332211u);
  Image image(1, 1, c);
  EXPECT_EQ(image.Row(0)[0], 0x11);  // red is byte 0
  EXPECT_EQ(image.ReadPixel(0, 0), c);
}

TEST(OperationsTest, ConvertToGrayUsesIntegerWeights) {
  Image image = testing_images::Pixels(
      3, 1, {MakeColour(255, 0, 0), MakeColour(0, 255, 0), MakeColour(10, 20, 250)});
  // The weights add up to 100 and the division drops the remainder: pure red gives 255 * 21 =
  // 5355, so 53, where rounding would give 54.
  ConvertToGray(image);
  // (21 R + 71 G + 8 B) div 100
  EXPECT_EQ(image.ReadPixel(0, 0), MakeColour(53, 53, 53));
  EXPECT_EQ(image.ReadPixel(1, 0), MakeColour(181, 181, 181));
  EXPECT_EQ(image.ReadPixel(2, 0), MakeColour(36, 36, 36));  // 210 + 1420 + 2000 = 3630
}

TEST(OperationsTest, IntensityClampsEachChannel) {
  Image image = testing_images::Pixels(2, 1, {MakeColour(250, 5, 100), MakeColour(0, 255, 128)});
  // The first pixel meets both limits: 250 + 10 = 260 is held at 255 and 5 - 10 at 0, while 100 +
  // 27 = 127 passes unchanged.
  IntensityRGBall(image, 10, -10, 27);
  EXPECT_EQ(image.ReadPixel(0, 0), MakeColour(255, 0, 127));
  EXPECT_EQ(image.ReadPixel(1, 0), MakeColour(10, 245, 155));
  // Wide rows go through whole blocks of pixels and a partial one: every byte is clamped alike.
  const Image wide = testing_images::Gradient(37, 3);
  // Shifts of 300 and -300 do not fit in a byte. They must saturate every value, so a shift cut to
  // 8 bits (300 becoming 44) would fail here.
  for (const auto& [dr, dg, db] :
       {std::tuple{10, -10, 27}, std::tuple{-255, 255, 0}, std::tuple{300, -300, -128}}) {
    Image shifted = wide;
    IntensityRGBall(shifted, dr, dg, db);
    // Indexed by k % 3, which works because a row's bytes run red, green, blue from its start.
    const int delta[3] = {dr, dg, db};
    for (int y = 0; y < 3; ++y) {
      for (int k = 0; k < 37 * 3; ++k) {
        ASSERT_EQ(shifted.Row(y)[k], std::clamp(wide.Row(y)[k] + delta[k % 3], 0, 255))
            << "byte " << k << " of row " << y;
      }
    }
  }
}

TEST(OperationsTest, CropKeepsInclusiveRectangleAndRejectsOutside) {
  Image image = testing_images::Gradient(6, 4);
  const Colour corner = image.ReadPixel(1, 2);
  Image cropped = image;
  // The arguments are left, top, right, bottom, with both ends kept: columns 1 to 4 make a width
  // of 4, rows 2 to 3 a height of 2.
  Crop(cropped, 1, 2, 4, 3);
  EXPECT_EQ(cropped.Width(), 4);
  EXPECT_EQ(cropped.Height(), 2);
  EXPECT_EQ(cropped.ReadPixel(0, 0), corner);
  EXPECT_EQ(cropped.ReadPixel(3, 1), image.ReadPixel(4, 3));
  // The last column of a picture 6 wide is 5, so a right edge of 6 is already outside.
  EXPECT_THROW(Crop(image, 0, 0, 6, 3), Error);
  // The right edge lies left of the left edge, which is an error and not an empty picture.
  EXPECT_THROW(Crop(image, 2, 0, 1, 3), Error);
}

TEST(OperationsTest, ImageResizeKeepsTopLeftAndFillsTheRest) {
  Image image(2, 2, MakeColour(9, 9, 9));
  // The canvas changes and the pixels are not scaled: the old 2 x 2 block stays at the top left,
  // and the new column and the two new rows take the fill colour.
  ImageResize(image, 3, 4, MakeColour(1, 2, 3));
  EXPECT_EQ(image.Width(), 3);
  EXPECT_EQ(image.Height(), 4);
  EXPECT_EQ(image.ReadPixel(1, 1), MakeColour(9, 9, 9));
  EXPECT_EQ(image.ReadPixel(2, 0), MakeColour(1, 2, 3));
  EXPECT_EQ(image.ReadPixel(0, 3), MakeColour(1, 2, 3));
}

TEST(RandomRangeTest, FirstDrawsFromSeedZero) {
  // The seed is shared by all calls, so the draws below depend on this start and on their order.
  // Each draw advances the seed first, then scales it by the width of the range.
  SetRandomSeed(0);
  // seed 1 -> high word of 1 * 60 is 0; seed 134775814 -> (134775814 * 60) >> 32 = 1.
  EXPECT_EQ(RandomRange(-30, 30), -30);
  EXPECT_EQ(RandomRange(-30, 30), -29);
  // Independent check of the generator: advance by hand.
  std::uint32_t seed = RandomSeed();
  // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The seed is read before
  // the draw it predicts, since that draw changes it.
  seed = seed * 134775813u + 1u;
  // The product needs 64 bits: its high word is the result, from 0 to 999, so the upper end of the
  // range is never drawn.
  const int expected = static_cast<int>((std::uint64_t{seed} * 1000) >> 32);
  EXPECT_EQ(RandomRange(0, 1000), expected);
  // A range of width 0 scales to 0 and returns its lower end.
  EXPECT_EQ(RandomRange(5, 5), 5);
  SetRandomSeed(0);
}

TEST(ResampleTest, MinusOneFollowsTheAspectRatio) {
  EXPECT_EQ(ResolveResampleSize(4000, 3000, 80, -1), std::make_pair(80, 60));
  // The derived side is cut, not rounded: 999 * 80 / 1000 = 79.92 gives 79.
  EXPECT_EQ(ResolveResampleSize(1000, 999, 80, -1), std::make_pair(80, 79));
  EXPECT_EQ(ResolveResampleSize(3000, 4000, -1, 80), std::make_pair(60, 80));
  EXPECT_EQ(ResolveResampleSize(5000, 10, 80, -1), std::make_pair(80, 1));  // at least 1
}

TEST(ResampleTest, OneByOneIsTheExactMean) {
  const Image image = testing_images::Gradient(97, 61);
  double sum[3] = {0, 0, 0};
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < image.Width(); ++x) {
      for (int c = 0; c < 3; ++c) sum[c] += image.Row(y)[3 * x + c];
    }
  }
  const double n = 97.0 * 61.0;
  for (ResampleFilter filter : {ResampleFilter::kBicubic, ResampleFilter::kFastLinear}) {
    Image mean;
    // Both filters must agree when shrinking to one pixel: every source pixel counts equally,
    // whichever filter is asked for.
    ResampleInto(image.View(), mean, 1, 1, filter);
    ASSERT_EQ(mean.Width(), 1);
    for (int c = 0; c < 3; ++c) {
      // No tolerance is allowed. The sums are whole numbers small enough for a double to hold
      // exactly, so only the final division and rounding matter.
      EXPECT_EQ(mean.Row(0)[c], static_cast<int>(std::lround(sum[c] / n))) << "channel " << c;
    }
  }
}

TEST(ResampleTest, ShrinkIsAreaMeanAndGrowthInterpolates) {
  // 4 x 2 with known columns, halved in both directions: each output is a 2 x 2 block mean.
  Image image = testing_images::Pixels(
      4, 2,
      {MakeColour(0, 0, 0), MakeColour(100, 0, 0), MakeColour(200, 0, 0), MakeColour(40, 0, 0),
       MakeColour(0, 0, 0), MakeColour(100, 0, 0), MakeColour(200, 0, 0), MakeColour(40, 0, 0)});
  Image half = image;
  // Although bicubic is asked for, a shrink averages just the covered pixels: (0 + 100) / 2 = 50
  // and (200 + 40) / 2 = 120. A wider kernel would mix in the neighbouring block.
  Resample(half, 2, 1, ResampleFilter::kBicubic);
  EXPECT_EQ(RedOf(half.ReadPixel(0, 0)), 50);
  EXPECT_EQ(RedOf(half.ReadPixel(1, 0)), 120);

  // Growing linearly: a two-pixel ramp stays monotonic and keeps its end values.
  Image ramp = testing_images::Pixels(2, 1, {MakeColour(0, 0, 0), MakeColour(200, 0, 0)});
  Resample(ramp, 8, 1, ResampleFilter::kFastLinear);
  EXPECT_EQ(RedOf(ramp.ReadPixel(0, 0)), 0);
  EXPECT_EQ(RedOf(ramp.ReadPixel(7, 0)), 200);
  // Equal neighbours are allowed, because samples near the ends may repeat the end value. Only a
  // step downwards fails.
  for (int x = 1; x < 8; ++x) {
    EXPECT_LE(RedOf(ramp.ReadPixel(x - 1, 0)), RedOf(ramp.ReadPixel(x, 0)));
  }
  // A flat picture stays flat at any size and with either filter.
  Image flat(5, 3, MakeColour(70, 80, 90));
  // Bicubic weights can be negative, so a flat colour survives only if the weights of each output
  // pixel still add up to one after rounding.
  Resample(flat, 13, 11, ResampleFilter::kBicubic);
  EXPECT_EQ(flat.ReadPixel(6, 5), MakeColour(70, 80, 90));
  EXPECT_EQ(flat.ReadPixel(12, 10), MakeColour(70, 80, 90));
}

TEST(RotateTest, ZeroLeavesThePictureUntouched) {
  Image image = testing_images::Gradient(7, 5);
  const Image before = image;
  Rotate(image, 0, MakeColour(255, 0, 0));
  EXPECT_EQ(image, before);
}

TEST(RotateTest, GrowsToTheBoundingBoxWithFilledCorners) {
  Image image(40, 40, MakeColour(255, 255, 255));
  Rotate(image, 30, MakeColour(0, 0, 255));
  // The bounding box of a turned square has side 40 * (0.866 + 0.5) = 54.6, so widths from 54 to
  // 57 pass. The slack leaves room for rounding outwards and a border.
  const double expected = 40 * (std::cos(M_PI / 6) + std::sin(M_PI / 6));
  EXPECT_GE(image.Width(), static_cast<int>(expected));
  EXPECT_LE(image.Width(), static_cast<int>(expected) + 3);
  EXPECT_EQ(image.Width(), image.Height());
  EXPECT_EQ(image.ReadPixel(0, 0), MakeColour(0, 0, 255));
  EXPECT_EQ(image.ReadPixel(image.Width() / 2, image.Height() / 2), MakeColour(255, 255, 255));
}

TEST(RotateTest, PositiveAngleTurnsCounterClockwise) {
  // A red mark at the right-hand middle of a square moves up when turned counter-clockwise.
  Image image(41, 41, MakeColour(0, 0, 0));
  // The mark covers rows 18 to 22, centred on row 20, the middle of 41. Before the turn it is
  // split evenly between the upper and lower halves.
  for (int y = 18; y < 23; ++y) {
    for (int x = 34; x < 41; ++x) image.WritePixel(x, y, MakeColour(255, 0, 0));
  }
  Rotate(image, 30, MakeColour(0, 0, 0));
  long upper = 0, lower = 0;
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = image.Width() / 2; x < image.Width(); ++x) {
      const int red = RedOf(image.ReadPixel(x, y));
      (y < image.Height() / 2 ? upper : lower) += red;
    }
  }
  // At 30 degrees even the mark's lowest corner ends about 5 pixels above the middle, so nearly
  // all the red must be in the upper half. A clockwise turn would put it in the lower one.
  EXPECT_GT(upper, 10 * lower);
}

TEST(RotateTest, EveryKernelAndTheShiftWhileFramingGiveThePlainBytes) {
  // The vector kernels must make exactly the plain formula's pixels, on runs of every length and
  // parity, over wanted spans, and with the colour shift made while the picture is framed.
  struct RestoreKernel {
    // The kernel choice outlives the test, and a failed ASSERT returns early. The destructor puts
    // the default back on every way out.
    ~RestoreKernel() { SetRotateKernel(RotateKernel::kBest); }
  } restore;
  Image source = testing_images::Gradient(37, 23);
  for (int y = 0; y < source.Height(); ++y) {
    // The pattern breaks up the smooth gradient, so that a sample taken one pixel off, or a
    // swapped channel, changes the bytes instead of hiding in near-equal neighbours.
    for (int k = 0; k < source.Width() * 3; ++k) source.Row(y)[k] ^= (k * 29 + y * 53) & 0xFF;
  }
  const IntensityShift shift(40, -70, 300);
  Image shifted = source;
  // This is the reference for the shift made while framing: shift and clamp the source first, then
  // rotate. Matching it means the shift acts on source pixels before they are blended, and never
  // on the fill, whose blue of 99 would otherwise become 255.
  IntensityRGBall(shifted, 40, -70, 300);
  const Colour fill = MakeColour(12, 250, 99);
  for (const double angle : {-25.0, -7.0, 1.0, 12.0, 30.0, 90.0, 179.0}) {
    int ow = 0, oh = 0;
    // The output size is needed before any rotation, because the spans below are laid out for its
    // rows and columns.
    RotatedSize(source.Width(), source.Height(), angle, ow, oh);
    std::vector<ColumnSpan> spans;
    // Spans are 3 to 13 columns long and start at shifting offsets. Some begin at -3 or end past
    // the right edge, and row 0 asks for -3 to 0, which holds no real column.
    for (int y = 0; y < oh; ++y) spans.push_back({(y * 7) % ow - 3, (y * 7) % ow + y % 11});
    for (const bool partial : {false, true}) {
      // An empty list asks for every row in full. Otherwise there is one span for each output row.
      const std::span<const ColumnSpan> wanted =
          partial ? std::span<const ColumnSpan>(spans) : std::span<const ColumnSpan>();
      SetRotateKernel(RotateKernel::kPlain);
      Image plain, plain_shifted;
      RotateInto(source, plain, angle, fill, wanted);
      RotateInto(shifted, plain_shifted, angle, fill, wanted);
      for (const RotateKernel kernel :
           {RotateKernel::kPlain, RotateKernel::kSse2, RotateKernel::kAvx2}) {
        // A kernel this processor cannot run is skipped, so the test passes on any machine but
        // covers only what that machine offers.
        if (!RotateKernelAvailable(kernel)) continue;
        SCOPED_TRACE("angle " + std::to_string(angle) + " kernel " +
                     std::to_string(static_cast<int>(kernel)) + (partial ? " spans" : ""));
        // The plain kernel is run again too, since its shift while framing also has to match the
        // reference.
        SetRotateKernel(kernel);
        Image out, out_shifted;
        RotateInto(source, out, angle, fill, wanted);
        RotateInto(source, out_shifted, angle, fill, wanted, &shift);
        for (int y = 0; y < oh; ++y) {
          int begin = 0, end = ow;
          if (partial) {
            // Only the wanted columns are compared; what the rest of a row holds is not checked.
            // Clamping to the picture keeps the comparison inside the row, and begin as the lower
            // limit of end keeps the length from going negative.
            begin = std::clamp(spans[static_cast<std::size_t>(y)].begin, 0, ow);
            end = std::clamp(spans[static_cast<std::size_t>(y)].end, begin, ow);
          }
          const auto at = static_cast<std::size_t>(3 * begin);
          const auto bytes = static_cast<std::size_t>(3 * (end - begin));
          ASSERT_EQ(std::memcmp(out.Row(y) + at, plain.Row(y) + at, bytes), 0) << "row " << y;
          ASSERT_EQ(std::memcmp(out_shifted.Row(y) + at, plain_shifted.Row(y) + at, bytes), 0)
              << "shifted, row " << y;
        }
      }
    }
  }
}

TEST(LayeredImageTest, AddLayerAndKeepBaseLayerOnly) {
  LayeredImage layered;
  layered.Base() = Image(5, 4, MakeColour(1, 1, 1));
  layered.LayerAt(0).Left = 3;
  // The new layer gets index 1 and becomes the current one, with the size of the base and full
  // opacity.
  EXPECT_EQ(layered.AddLayer(), 1);
  EXPECT_EQ(layered.CurrentLayerIndex(), 1);
  EXPECT_EQ(layered.CurrentLayer().image.Width(), 5);
  EXPECT_EQ(layered.CurrentLayer().Opacity, 255);
  // Dropping the other layers also resets the base's offset from 3 to 0 and makes it current,
  // while its pixels stay.
  layered.KeepBaseLayerOnly();
  EXPECT_EQ(layered.LayerCount(), 1);
  EXPECT_EQ(layered.CurrentLayerIndex(), 0);
  EXPECT_EQ(layered.LayerAt(0).Left, 0);
  EXPECT_EQ(layered.Base().ReadPixel(0, 0), MakeColour(1, 1, 1));
}

TEST(LayeredImageTest, FlattenCoversTheUnionAndBlendsByOpacity) {
  LayeredImage layered;
  layered.SetBackground(MakeColour(0, 0, 255));
  layered.Base() = Image(4, 4, MakeColour(200, 0, 0));
  layered.AddLayer();
  layered.CurrentLayer().image = Image(3, 2, MakeColour(0, 100, 0));
  layered.CurrentLayer().Left = 2;
  layered.CurrentLayer().Top = 3;
  // 51 / 255 is exactly one fifth, so the blends checked below come out as whole numbers.
  layered.CurrentLayer().Opacity = 51;  // 20 %
  layered.FlattenLayers();
  EXPECT_EQ(layered.LayerCount(), 1);
  const Image& out = layered.Base();
  // The base covers columns and rows 0 to 3, the layer columns 2 to 4 and rows 3 to 4, so their
  // union is 5 x 5.
  EXPECT_EQ(out.Width(), 5);
  EXPECT_EQ(out.Height(), 5);
  EXPECT_EQ(out.ReadPixel(0, 0), MakeColour(200, 0, 0));
  EXPECT_EQ(out.ReadPixel(2, 3), MakeColour(160, 20, 0));  // 80 % base, 20 % layer
  // The base does not reach column 4, so the layer blends with the background: 255 * 0.8 = 204
  // blue and 100 * 0.2 = 20 green.
  EXPECT_EQ(out.ReadPixel(4, 3), MakeColour(0, 20, 204));  // over the background field
  EXPECT_EQ(out.ReadPixel(0, 4), MakeColour(0, 0, 255));   // no layer here
}

TEST(JpegMemoryTest, RoundTripIsCloseAndRepeatable) {
  const Image image = testing_images::Gradient(64, 48);
  const std::vector<std::uint8_t> buffer = EncodeJpeg(image.View(), 80);
  const Image a = DecodeJpeg(buffer);
  const Image b = DecodeJpeg(buffer);
  EXPECT_EQ(a, b);
  ASSERT_EQ(a.Width(), 64);
  ASSERT_EQ(a.Height(), 48);
  // JPEG loses detail, so the result is compared with the source by mean difference, while two
  // decodes of the same bytes must be identical.
  EXPECT_LT(testing_images::MeanAbsDifference(a, image), 3.0);
}

TEST(UndoHistoryTest, UndoRedoAndTheRulesOfStoring) {
  UndoHistory history;
  Image current(3, 3, MakeColour(1, 1, 1));
  // With nothing stored, Undo returns false and must leave the picture it was given alone.
  EXPECT_FALSE(history.Undo(current));
  EXPECT_EQ(current.ReadPixel(0, 0), MakeColour(1, 1, 1));

  // Three changes: 1 -> 2 -> 3 -> 4.
  for (std::uint8_t level : {2, 3, 4}) {
    // Record takes the picture as it was before the change. The exchange hands over the old one
    // and leaves the new one in current, which the history does not hold.
    history.Record(std::exchange(current, Image(3, 3, MakeColour(level, level, level))));
  }
  EXPECT_EQ(history.UndoCount(), 3);
  ASSERT_TRUE(history.Undo(current));
  ASSERT_TRUE(history.Undo(current));
  EXPECT_EQ(current.ReadPixel(0, 0), MakeColour(2, 2, 2));
  // Each undo moves the picture it replaces to the redo side, so 4 and then 3 wait there.
  EXPECT_EQ(history.RedoCount(), 2);
  ASSERT_TRUE(history.Redo(current));
  EXPECT_EQ(current.ReadPixel(0, 0), MakeColour(3, 3, 3));

  // A new change drops what could be redone.
  history.Record(std::exchange(current, Image(3, 3, MakeColour(9, 9, 9))));
  EXPECT_FALSE(history.CanRedo());
  ASSERT_TRUE(history.Undo(current));
  EXPECT_EQ(current.ReadPixel(0, 0), MakeColour(3, 3, 3));
  // Undo and redo steps both count towards the total, at 3 * 3 pixels of 3 bytes = 27 each. The
  // picture on show is not counted.
  EXPECT_EQ(history.Bytes(), 3u * 27u);  // 1 and 2 to undo, 9 to redo

  // A picture under 2 pixels wide or high is never stored.
  UndoHistory thin;
  thin.Record(Image(1, 5, MakeColour(1, 2, 3)));
  thin.Record(Image(5, 1, MakeColour(1, 2, 3)));
  EXPECT_FALSE(thin.CanUndo());
  EXPECT_EQ(thin.Bytes(), 0u);
}

TEST(UndoHistoryTest, TheBudgetDropsTheOldestStepsFirst) {
  // Room for three 10 x 10 pictures.
  UndoHistory history(3 * 300);
  Image current(10, 10, MakeColour(0, 0, 0));
  for (std::uint8_t level = 1; level <= 5; ++level) {
    // Pictures 0 to 4 are recorded while 5 ends up on show. The limit is checked after each step,
    // since trimming must happen within Record and not later.
    history.Record(std::exchange(current, Image(10, 10, MakeColour(level, 0, 0))));
    EXPECT_LE(history.Bytes(), history.Budget());
  }
  EXPECT_EQ(history.UndoCount(), 3);
  std::vector<Colour> undone;
  while (history.Undo(current)) undone.push_back(current.ReadPixel(0, 0));
  // The newest three remain: 4, 3, 2; pictures 0 and 1 were dropped. Undoing keeps the budget,
  // so the oldest steps also make room for the redo steps.
  ASSERT_FALSE(undone.empty());
  EXPECT_EQ(undone.front(), MakeColour(4, 0, 0));
  EXPECT_LE(history.Bytes(), history.Budget());

  // A smaller budget trims at once.
  UndoHistory shrinking;
  Image picture(10, 10);
  // The default budget has to hold all four pictures, 1200 bytes, for the trim below to show
  // anything.
  for (int i = 0; i < 4; ++i) shrinking.Record(picture);
  // One picture takes exactly 300 bytes, so a step that just fills the budget is kept.
  shrinking.SetBudget(300);
  EXPECT_EQ(shrinking.UndoCount(), 1);
}

TEST(WorkingImageTest, FailedOpenKeepsThePicture) {
  WorkingImage working;
  working.Picture().Base() = Image(4, 4, MakeColour(8, 8, 8));
  // A file that cannot be read throws, while an unknown extension only returns false. Neither may
  // touch the current picture, so it can be replaced only after a read has succeeded.
  EXPECT_THROW(working.Open(std::filesystem::path(TESSERINE_TEST_DATA) / "no-such-file.png"),
               Error);
  EXPECT_EQ(working.Picture().Base().ReadPixel(0, 0), MakeColour(8, 8, 8));
  // An extension no reader knows reads nothing.
  EXPECT_FALSE(working.Open("picture.unknown-extension"));
  EXPECT_EQ(working.Picture().Base().ReadPixel(0, 0), MakeColour(8, 8, 8));
}

TEST(ZoomTest, FitReadoutWheelAndClickLadder) {
  // The tighter direction decides: 800 / 2000 = 40 % against 600 / 1000 = 60 %.
  EXPECT_DOUBLE_EQ(*FitZoom(2000, 1000, 800, 600), 40.0);
  EXPECT_DOUBLE_EQ(*FitZoom(100, 50, 800, 600), 800.0);  // no cap at 100
  // An empty picture has no fitting zoom, so the result is empty instead of a division by zero.
  EXPECT_FALSE(FitZoom(0, 0, 800, 600).has_value());

  EXPECT_EQ(ZoomReadout(100), 100);
  // Halves go to the even neighbour: 12.5 reads 12 and 13.5 reads 14. Rounding halves up would
  // give 13 for the first.
  EXPECT_EQ(ZoomReadout(12.5), 12);
  EXPECT_EQ(ZoomReadout(13.5), 14);

  struct Wheel {
    double zoom;
    bool in;
    double expected;
  };
  // The step is 8 at a zoom of 100 but still a whole 1 at 10 and at 6, so small zooms keep moving.
  // Zooming out stops at 1.
  for (const Wheel& w :
       {Wheel{100, false, 92}, Wheel{100, true, 108}, Wheel{10, false, 9}, Wheel{10, true, 11},
        Wheel{6, false, 5}, Wheel{6, true, 7}, Wheel{1, false, 1}}) {
    EXPECT_DOUBLE_EQ(WheelZoom(w.zoom, w.in), w.expected) << w.zoom << (w.in ? " in" : " out");
  }
  struct Click {
    double zoom;
    double in;
    double out;
  };
  // A zoom between rungs goes to the nearest one on each side, as 40 goes to 50 or 33. From 100
  // up, zooming in adds 100, but zooming out from 150 stops at 100 and does not skip to 50. The
  // lowest rung here is 2.
  for (const Click& c : {Click{40, 50, 33}, Click{75, 100, 50}, Click{100, 200, 75},
                         Click{250, 350, 150}, Click{150, 250, 100}, Click{2, 5, 2}}) {
    EXPECT_DOUBLE_EQ(ClickZoomIn(c.zoom), c.in) << c.zoom;
    EXPECT_DOUBLE_EQ(ClickZoomOut(c.zoom), c.out) << c.zoom;
  }
}

TEST(ZoomTest, NotchesClimbRungsThatMeetTheHalvesAndDoubles) {
  // Three rungs make a doubling, so rung 0 is 100, rung 3 is 200 and rung -3 is 50.
  const auto rung = [](int k) { return 100 * std::pow(2.0, k / 3.0); };  // 39.7 % for -4
  struct Case {
    double zoom;
    int notches;
    double expected;
  };
  // From 37.3, between rungs at 31.5 and 39.7, a notch lands on the nearer end in its direction.
  // Bounds are 6400 and 100 / 128: a zoom past one stays put when moving further out, and returns
  // to the bound when moving back.
  for (const Case& c :
       {Case{100, 1, rung(1)}, Case{100, -1, rung(-1)}, Case{100, 3, 200}, Case{100, -3, 50},
        Case{100, 6, 400}, Case{100, -6, 25}, Case{50, 2, rung(-1)},
        // Between rungs: the next one, up or down.
        Case{37.3, 1, rung(-4)}, Case{37.3, -1, rung(-5)}, Case{110, -1, 100},
        Case{110, 1, rung(1)},
        // A zoom a rounding away from a rung counts as on it.
        Case{200 * (1 + 1e-12), 1, rung(4)}, Case{200 * (1 - 1e-12), -1, rung(2)},
        // The bounds, and zooms already past them.
        Case{6400, 1, 6400}, Case{5000, 3, 6400}, Case{100.0 / 128, -1, 100.0 / 128},
        Case{1, -5, 100.0 / 128}, Case{9000, 1, 9000}, Case{9000, -1, 6400}, Case{0.5, -1, 0.5},
        Case{0.5, 1, 100.0 / 128}, Case{100, 0, 100}}) {
    // Most rungs are irrational, so the tolerance is relative to the expected zoom and stays
    // equally strict at 0.78 and at 6400.
    EXPECT_NEAR(NotchZoom(c.zoom, c.notches), c.expected, c.expected * 1e-12)
        << c.zoom << " by " << c.notches;
  }
  // Whole doublings are exact, so that 100 % is met exactly on the way.
  EXPECT_EQ(NotchZoom(NotchZoom(NotchZoom(50, 1), 1), 1), 100.0);
}

}  // namespace
}  // namespace tesserine
