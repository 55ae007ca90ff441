// The tiles of a poster file as the view reads them: the level each zoom reads from, and the
// tiles of a level the file lacks, reduced from the one it has.
#include "app/poster_tiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "imaging/codecs/poster_writer.h"
#include "program_fixture.h"
#include "test_images.h"

namespace tesserine {
namespace {

// Writes `picture` as a poster, band by band.
std::filesystem::path WritePoster(const Image& picture, const std::filesystem::path& path) {
  PosterOptions options;
  options.tiff_compression = TiffCompression::kDeflate;
  const auto writer = OpenPosterWriter(path, picture.Width(), picture.Height(), options);
  for (int top = 0; top < picture.Height(); top += writer->BandHeight()) {
    writer->WriteBand(picture.View().Sub(0, top, picture.Width(),
                                         std::min(writer->BandHeight(), picture.Height() - top)));
  }
  writer->Commit();
  return path;
}

class PosterTilesTest : public ::testing::Test {
 protected:
  // An odd size, so that the last blocks of a reduced level are cut short.
  const Image picture_ = testing_images::Gradient(1001, 603);
  QTemporaryDir folder_;
};

TEST_F(PosterTilesTest, EachZoomReadsTheCoarsestLevelStillAsFineAsTheScreen) {
  struct Case {
    double scale;  // screen pixels a poster pixel
    int tiff_level;
    int tiff_reduction;
    int png_reduction;  // a PNG has the full resolution alone
  };
  PosterTiles tiff(WritePoster(picture_, folder_.filePath("p.tif").toStdString()), 1001, 603);
  PosterTiles png(WritePoster(picture_, folder_.filePath("p.png").toStdString()), 1001, 603);
  ASSERT_TRUE(WaitFor([&] { return tiff.IsOpen() && png.IsOpen(); }));
  for (const Case& c : {Case{4, 0, 1, 1}, Case{1, 0, 1, 1}, Case{0.9, 0, 1, 1}, Case{0.5, 1, 1, 2},
                        Case{0.3, 1, 1, 2}, Case{0.25, 2, 1, 4}, Case{0.2, 2, 1, 4}}) {
    SCOPED_TRACE(c.scale);
    const PosterLevel from_tiff = tiff.LevelFor(c.scale);
    EXPECT_EQ(from_tiff.file_level, c.tiff_level);
    EXPECT_EQ(from_tiff.reduction, c.tiff_reduction);
    const PosterLevel from_png = png.LevelFor(c.scale);
    EXPECT_EQ(from_png.file_level, 0);
    EXPECT_EQ(from_png.reduction, c.png_reduction);
    // Zoomed out, a level pixel spans no more than a screen pixel; the level covers the poster.
    EXPECT_LE(from_png.pixel_width, std::max(1.0, 1.0 / c.scale));
    EXPECT_EQ(from_png.pixel_width, c.png_reduction);
    EXPECT_EQ(from_png.width, (1001 + c.png_reduction - 1) / c.png_reduction);
  }
}

// Reduced from the full resolution by four, each pixel is the rounded mean of the block it stands
// for; at the level's right and bottom edges, of the pixels the block has.
TEST_F(PosterTilesTest, ATileOfALevelTheFileLacksIsTheMeanOfItsBlocks) {
  PosterTiles png(WritePoster(picture_, folder_.filePath("p.png").toStdString()), 1001, 603);
  ASSERT_TRUE(WaitFor([&] { return png.IsOpen(); }));
  const PosterLevel level = png.LevelFor(0.25);
  ASSERT_EQ(level.reduction, 4);
  ASSERT_EQ(level.width, 251);  // 1001 / 4 rounded up: one tile across
  const std::vector<PosterTileKey> keys = {{0, 4, 0, 0}};
  png.Want(keys);
  ASSERT_TRUE(WaitFor([&] { return png.Tile(keys[0]) != nullptr; }));
  EXPECT_FALSE(png.Reading());
  const Image& tile = *png.Tile(keys[0]);
  ASSERT_EQ(tile.Width(), 251);
  ASSERT_EQ(tile.Height(), 151);
  int wrong = 0;
  for (int y = 0; y < tile.Height(); ++y) {
    for (int x = 0; x < tile.Width(); ++x) {
      int sums[3] = {0, 0, 0};
      int count = 0;
      for (int v = 4 * y; v < std::min(4 * y + 4, 603); ++v) {
        for (int u = 4 * x; u < std::min(4 * x + 4, 1001); ++u) {
          const Colour p = picture_.ReadPixel(u, v);
          sums[0] += RedOf(p);
          sums[1] += GreenOf(p);
          sums[2] += BlueOf(p);
          ++count;
        }
      }
      const Colour mean = MakeColour(static_cast<std::uint8_t>((sums[0] + count / 2) / count),
                                     static_cast<std::uint8_t>((sums[1] + count / 2) / count),
                                     static_cast<std::uint8_t>((sums[2] + count / 2) / count));
      wrong += tile.ReadPixel(x, y) != mean;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(PosterTilesTest, AFileThatCannotBeReadIsToldOnce) {
  const std::filesystem::path path = folder_.filePath("gone.tif").toStdString();
  PosterTiles gone(path, 1001, 603);
  QStringList told;
  QObject::connect(&gone, &PosterTiles::Failed, [&](const QString& message) { told << message; });
  ASSERT_TRUE(WaitFor([&] { return !told.isEmpty(); }));
  EXPECT_FALSE(gone.IsOpen());
  EXPECT_EQ(told, QStringList{QStringLiteral("Le fichier « gone.tif » est introuvable.")});
}

}  // namespace
}  // namespace tesserine
