// The tile library: lazy items, the centred-square analysis, the fast JPEG path and the
// placeholder for pictures that cannot be read.
#include "mosaic/tile_library.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/codecs/image_file.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/parallel.h"
#include "imaging/resample.h"
#include "mosaic/placeholder.h"
#include "test_images.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;

// Owns a fresh directory and deletes it with all its contents when it goes out of scope. Pass it
// by reference, since the destructor of a copy would delete the directory while the original still
// uses it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "tesserine-tiles-XXXXXX").string();
    // mkdtemp replaces the X's in place and returns the same buffer, so the pattern needs writable
    // storage. path_ keeps its own copy after the string is gone.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path_); }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

fs::path WritePng(const TempFolder& folder, const std::string& name, const Image& image) {
  const fs::path path = folder / name;
  // A failed write is recorded but does not stop the caller, which still gets the path.
  EXPECT_TRUE(WriteImageFile(image.View(), path));
  return path;
}

// Leaves the means unrounded, so that a caller can set its tolerance against the rounding of a
// stored colour. The view must not be empty, or the division is by zero.
std::array<double, 3> ExactMean(const ImageView& view) {
  std::array<double, 3> sum{0, 0, 0};
  for (int y = 0; y < view.height; ++y) {
    for (int x = 0; x < view.width; ++x) {
      for (int c = 0; c < 3; ++c) sum[static_cast<std::size_t>(c)] += view.Row(y)[3 * x + c];
    }
  }
  for (double& s : sum) s /= double(view.width) * view.height;
  return sum;
}

// Photo-like content: smooth colour fields, fine texture and noise, so that the fast path's
// averages are tested on more than flat areas.
Image PhotoLike(int width, int height) {
  Image image(width, height);
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Unsigned arithmetic wraps, and the seed is fixed, so a given size yields the same picture
      // on every run.
      seed = seed * 1664525u + 1013904223u;
      // The top five bits give 0 to 31, so the noise runs from -16 to 15. All three channels share
      // it.
      const int noise = static_cast<int>(seed >> 27) - 16;
      const double u = double(x) / width, v = double(y) / height;
      const int r = static_cast<int>(60 + 140 * u + 30 * std::sin(x * 0.21) + noise);
      const int g = static_cast<int>(40 + 170 * v * u + 25 * std::sin((x + y) * 0.13) + noise);
      const int b = static_cast<int>(200 - 150 * v + 20 * std::cos(y * 0.37) + noise);
      image.WritePixel(x, y,
                       MakeColour(static_cast<std::uint8_t>(std::clamp(r, 0, 255)),
                                  static_cast<std::uint8_t>(std::clamp(g, 0, 255)),
                                  static_cast<std::uint8_t>(std::clamp(b, 0, 255))));
    }
  }
  return image;
}

TEST(TileLibraryTest, TileAndAverageComeFromTheCentredSquare) {
  // Outside the square that must be kept, the picture is a marker colour: one marker row or
  // column taken in by mistake moves the average by more than a level and stains the tile.
  const Colour inside = MakeColour(10, 200, 30);
  const Colour marker = MakeColour(250, 0, 250);
  struct Case {
    int width, height, left, top, side;
  };
  TempFolder folder;
  TileLibrary library;
  // Left and top are half the excess, rounded down: for 200x301 the top is (301 - 200) / 2 = 50,
  // for 41x60 it is 19 / 2 = 9, and for 1001x1000 the spare column is dropped on the right.
  const std::vector<Case> cases = {
      {300, 200, 50, 0, 200}, {200, 301, 0, 50, 200}, {1001, 1000, 0, 0, 1000}, {41, 60, 0, 9, 41}};
  for (const Case& c : cases) {
    Image picture(c.width, c.height, marker);
    for (int y = c.top; y < c.top + c.side; ++y) {
      for (int x = c.left; x < c.left + c.side; ++x) picture.WritePixel(x, y, inside);
    }
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + ".png";
    library.AddFile(WritePng(folder, name, picture), name);
  }
  library.Analyse(40, false);
  for (int i = 0; i < library.Count(); ++i) {
    EXPECT_FALSE(library.IsPlaceholder(i)) << library.Name(i);
    // Exact equality is fair here, because PNG is lossless and the square has a single colour,
    // which averaging and resampling should leave alone.
    EXPECT_EQ(library.AverageColour(i), inside) << library.Name(i);
    EXPECT_EQ(library.Tile(i), Image(40, 40, inside)) << library.Name(i);
  }
}

TEST(TileLibraryTest, SquarePictureIsScaledWhole) {
  TempFolder folder;
  const Image picture = testing_images::Gradient(90, 90);
  TileLibrary library;
  library.AddFile(WritePng(folder, "square.png", picture), "square.png");
  library.Analyse(30, false);
  Image whole;
  // The expected tile comes from the same bicubic resampling of the entire picture, so any
  // cropping, or another filter, breaks the exact comparison below.
  ResampleInto(picture.View(), whole, 30, 30, ResampleFilter::kBicubic);
  EXPECT_EQ(library.Tile(0), whole);
  const auto mean = ExactMean(picture.View());
  const Colour average = library.AverageColour(0);
  // Rounding a mean to the nearest level moves it by at most 0.5; a mean of 99.8 cut down to 99
  // would fail.
  EXPECT_NEAR(RedOf(average), mean[0], 0.51);
  EXPECT_NEAR(GreenOf(average), mean[1], 0.51);
  EXPECT_NEAR(BlueOf(average), mean[2], 0.51);
}

TEST(TileLibraryTest, ScaledJpegDecodingKeepsTheFullResolutionAverage) {
  struct Case {
    int width, height, tile_size;
  };
  // Sizes that are no multiple of 8, tile sizes that pick scales of 1/8 up to 5/8.
  const std::vector<Case> cases = {
      {1001, 750, 20}, {640, 1203, 40}, {2000, 1499, 70}, {333, 250, 70}, {1600, 1600, 40}};
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> file = EncodeJpeg(PhotoLike(c.width, c.height).View(), 88);
    TileLibrary one;
    one.AddBytes(file, "photo.jpg");
    one.Analyse(c.tile_size, false);
    // Stop here if decoding failed, as the comparisons below would then measure the placeholder.
    ASSERT_FALSE(one.IsPlaceholder(0));
    ASSERT_EQ(one.Tile(0).Width(), c.tile_size);
    ASSERT_EQ(one.Tile(0).Height(), c.tile_size);

    // The reference is the decoded file and not the picture that was encoded, so that JPEG loss is
    // not counted as an error of the scaled decoding.
    const Image full = DecodeJpeg(file);
    const int side = std::min(c.width, c.height);
    // The square may start anywhere: 640x1203 gives top = 563 / 2 = 281, which at a scale of 1/8
    // is 35.125, inside a reduced pixel. A crop rounded to whole reduced pixels would shift the
    // average.
    const ImageView square =
        full.View().Sub((c.width - side) / 2, (c.height - side) / 2, side, side);
    const auto mean = ExactMean(square);
    const Colour average = one.AverageColour(0);
    // Rounding to a whole level can use up 0.5 of this, which leaves about half a level for the
    // scaled decoding itself.
    EXPECT_LE(std::abs(RedOf(average) - mean[0]), 1.0) << c.width << "x" << c.height;
    EXPECT_LE(std::abs(GreenOf(average) - mean[1]), 1.0) << c.width << "x" << c.height;
    EXPECT_LE(std::abs(BlueOf(average) - mean[2]), 1.0) << c.width << "x" << c.height;

    Image tile;
    ResampleInto(square, tile, c.tile_size, c.tile_size, ResampleFilter::kBicubic);
    // Scales other than 1/8 filter a little differently from averaging areas.
    EXPECT_LT(testing_images::MeanAbsDifference(one.Tile(0), tile), 5.0)
        << c.width << "x" << c.height;
  }
}

TEST(TileLibraryTest, UnreadablePicturesBecomeThePlaceholder) {
  const Image& placeholder = PlaceholderPicture();
  ASSERT_EQ(placeholder.Width(), kPlaceholderSide);
  ASSERT_EQ(placeholder.Height(), kPlaceholderSide);
  int white = 0, blue = 0, gray = 0;
  for (int y = 0; y < placeholder.Height(); ++y) {
    for (int x = 0; x < placeholder.Width(); ++x) {
      const Colour c = placeholder.ReadPixel(x, y);
      const int r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
      // Each comparison adds 0 or 1. The three conditions exclude one another, and blended edge
      // pixels may match none of them.
      white += c == MakeColour(255, 255, 255);
      blue += b > 180 && r < 60 && g < 90;
      gray += r == g && g == b && r > 100 && r < 200;
    }
  }
  EXPECT_GT(white, 6000);  // mostly a white square
  EXPECT_GT(blue, 900);    // a large mark
  EXPECT_GT(gray, 100);    // its shadow shows beside it
  EXPECT_EQ(placeholder.ReadPixel(0, 0), MakeColour(255, 255, 255));

  TempFolder folder;
  { std::ofstream(folder / "x.jpg") << "no picture in here"; }
  TileLibrary library;
  // The order matters: items 0 to 3 each fail in a different way and item 4 is good. The loop
  // below relies on a failed item keeping its index.
  library.AddFile(folder / "missing.png", "missing.png");
  library.AddFile(folder / "x.jpg", "x.jpg");
  library.AddFile(fs::path(TESSERINE_TEST_DATA) / "truncated.jpg", "truncated.jpg");
  library.AddBytes({1, 2, 3, 4}, "download");
  library.AddBytes(EncodeJpeg(testing_images::Gradient(64, 48).View()), "fine.jpg");
  library.Analyse(25, false);
  Image expected;
  // A placeholder tile is the placeholder picture scaled like any other, not a special image per
  // tile size.
  ResampleInto(placeholder.View(), expected, 25, 25, ResampleFilter::kBicubic);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(library.IsPlaceholder(i)) << library.Name(i);
    EXPECT_EQ(library.Tile(i), expected) << library.Name(i);
  }
  EXPECT_FALSE(library.IsPlaceholder(4));
  // Failed items count as analysed too, so one bad picture does not leave the library unfinished.
  EXPECT_TRUE(library.Analysed());
}

TEST(TileLibraryTest, FilesAreOnlyReadWhenAnalysed) {
  TempFolder folder;
  TileLibrary library;
  library.AddFile(folder / "later.png", "later.png");  // does not exist yet
  EXPECT_FALSE(library.Analysed());
  // The file appears only after AddFile, so a library that read it at once would hold a
  // placeholder instead of this colour.
  WritePng(folder, "later.png", Image(50, 40, MakeColour(1, 2, 3)));
  library.Analyse(20, false);
  EXPECT_FALSE(library.IsPlaceholder(0));
  EXPECT_EQ(library.AverageColour(0), MakeColour(1, 2, 3));
  EXPECT_EQ(library.Name(0), "later.png");
}

TEST(TileLibraryTest, ResultsAndProgressDoNotDependOnTheThreadCount) {
  TileLibrary sources;
  for (int i = 0; i < 9; ++i) {
    // Sizes run from 300x200 to 1076x200 with heights up to 593, so the items take unequal work
    // and may finish out of order on several threads.
    sources.AddBytes(EncodeJpeg(PhotoLike(300 + 97 * i, 200 + 131 * (i % 4)).View()),
                     std::to_string(i) + ".jpg");
  }
  sources.AddBytes({0xFF, 0xD8, 0xFF, 0x00}, "broken.jpg");
  auto analysed_with = [&](int workers, std::vector<int>& positions) {
    SetWorkerCount(workers);
    // Each run analyses its own copy, so both start from the same unanalysed items.
    TileLibrary library = sources;
    const std::thread::id caller = std::this_thread::get_id();
    library.Analyse(40, false, [&](int position) {
      // The callback appends to a plain vector without a lock, which is sound only while it runs
      // on the thread that called Analyse.
      EXPECT_EQ(std::this_thread::get_id(), caller);
      positions.push_back(position);
    });
    // The worker count is set outside the library and outlasts this call, so it is put back to 0
    // for the tests that follow.
    SetWorkerCount(0);
    return library;
  };
  std::vector<int> one_positions, four_positions;
  const TileLibrary one = analysed_with(1, one_positions);
  const TileLibrary four = analysed_with(4, four_positions);
  std::vector<int> expected(10);
  // One report per item is expected, in rising order from 0 to 9, even when four workers share the
  // items.
  for (int i = 0; i < 10; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(one_positions, expected);
  EXPECT_EQ(four_positions, expected);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(one.Tile(i), four.Tile(i)) << i;
    EXPECT_EQ(one.Average(i), four.Average(i)) << i;
    EXPECT_EQ(one.IsPlaceholder(i), four.IsPlaceholder(i)) << i;
  }
  EXPECT_TRUE(four.IsPlaceholder(9));
}

TEST(TileLibraryTest, GrayLevelsAndAnalysingAgain) {
  TileLibrary library;
  library.AddBytes(EncodeJpeg(PhotoLike(200, 150).View()), "a.jpg");
  library.Analyse(40, true);
  const Colour average = library.AverageColour(0);
  EXPECT_TRUE(testing_images::IsGray(average));
  // ASSERT leaves the test at the first coloured pixel, where EXPECT could report up to 1600 of
  // them.
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x)
      ASSERT_TRUE(testing_images::IsGray(library.Tile(0).ReadPixel(x, y)));
  }
  // A second analysis starts from the tiles: a new size, the same average.
  library.Analyse(20, true);
  EXPECT_EQ(library.Tile(0).Width(), 20);
  EXPECT_EQ(library.Tile(0).Height(), 20);
  // The average is held as an image of one pixel, whatever the tile size.
  EXPECT_EQ(library.Average(0).Width(), 1);
  EXPECT_EQ(library.Average(0).Height(), 1);
  EXPECT_EQ(library.AverageColour(0), average);
}

}  // namespace
}  // namespace tesserine
