// The pyramid made band by band from a picture's rows.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "imaging/band_pyramid.h"
#include "imaging/error.h"
#include "test_images.h"

namespace tesserine {
namespace {

// Checks the streamed result against a plain one: the callback glues each level's bands into a
// whole image, which must equal the picture halved that many times in memory.
TEST(BandPyramidTest, BandsOfEveryLevelPutTogetherAreThePictureHalvedAgainAndAgain) {
  struct Case {
    int width, height, band, chunk;  // chunk: rows handed over at a time
  };
  // Bands and chunks are mostly out of step, so a band can end inside a chunk; 5x41 arrives in a
  // single call, and 100x7 row by row.
  for (const Case& c : {Case{37, 29, 8, 3}, Case{64, 64, 16, 16}, Case{5, 41, 4, 41},
                        Case{100, 7, 6, 1}, Case{1, 1, 2, 1}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " band " +
                 std::to_string(c.band) + " chunk " + std::to_string(c.chunk));
    Image picture = testing_images::Gradient(c.width, c.height);
    for (int y = 0; y < c.height; ++y) {
      // Disturbs the low five bits of the smooth gradient, so that misplaced rows or wrong
      // averaging show up.
      for (int k = 0; k < 3 * c.width; ++k) picture.Row(y)[k] ^= (k * 5 + y * 11) & 0x1F;
    }
    const int levels = BandPyramid::LevelsDownTo(c.width, c.height, 1);
    std::map<int, Image> made;
    std::map<int, int> next_top;
    std::vector<int> order;
    BandPyramid pyramid(
        c.width, c.height, levels, c.band, [&](int level, const ImageView& band, int top) {
          // A level not seen yet starts at 0 in the map, so bands must begin at the top and follow
          // without gap or overlap.
          ASSERT_EQ(top, next_top[level]) << "level " << level;
          // Only a level's last band may be short: 29 rows in bands of 8 end with 5 rows at top
          // 24.
          ASSERT_TRUE(band.height == c.band ||
                      top + band.height == BandPyramid::LevelSide(c.height, level));
          Image& out = made[level];
          if (out.Empty()) {
            out = Image(BandPyramid::LevelSide(c.width, level),
                        BandPyramid::LevelSide(c.height, level));
          }
          for (int r = 0; r < band.height; ++r) {
            std::memcpy(out.Row(top + r), band.Row(r), static_cast<std::size_t>(band.width) * 3);
          }
          next_top[level] = top + band.height;
          order.push_back(level);
        });
    for (int y = 0; y < c.height; y += c.chunk) {
      pyramid.Add(picture.View().Sub(0, y, c.width, std::min(c.chunk, c.height - y)));
    }
    pyramid.Finish();
    Image expected = picture;
    for (int level = 0; level < levels; ++level) {
      // Checked before made[level] is used, which would insert an empty image.
      ASSERT_TRUE(made.count(level)) << "level " << level;
      EXPECT_EQ(made[level], expected) << "level " << level;
      expected = testing_images::Halved(expected);
    }
    // The shorter side has to stay at 1 while the longer is still being halved, as in 100x7.
    EXPECT_EQ(made[levels - 1].Width(), 1);
    EXPECT_EQ(made[levels - 1].Height(), 1);
  }
}

TEST(BandPyramidTest, MissingOrExtraRowsAreRefused) {
  const Image picture = testing_images::Gradient(10, 10);
  BandPyramid short_of_rows(10, 10, 2, 4, [](int, const ImageView&, int) {});
  // Nine of ten rows are accepted here; the shortage shows only at Finish.
  short_of_rows.Add(picture.View().Sub(0, 0, 10, 9));
  EXPECT_THROW(short_of_rows.Finish(), Error);
  BandPyramid too_many(10, 10, 2, 4, [](int, const ImageView&, int) {});
  too_many.Add(picture.View());
  EXPECT_THROW(too_many.Add(picture.View().Sub(0, 0, 10, 1)), Error);
}

}  // namespace
}  // namespace tesserine
