// Photos stored sideways with an EXIF orientation stand upright wherever they are read: the open
// command's reader, the folder's thumbnails and the tile analysis.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <exiv2/exiv2.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "imaging/codecs/image_file.h"
#include "mosaic/tile_library.h"
#include "test_images.h"
#include "tiles/thumbnail.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;
using testing_images::MeanAbsDifference;

// Writes small pictures of coloured blocks, marks them with an EXIF orientation and checks that
// every reader returns them turned upright. Blocks draws rows of letters, SetOrientation or the
// exiftool program stamps the file, and ExpectBlocks samples the result against the rows kCases
// gives for that orientation. The same stored picture goes through ReadImageFile, MakeThumbnail
// and, for JPEG, the tile analysis. A last test tells by colour whether a thumbnail came from the
// embedded preview or from the photo.
constexpr int kBlock = 16;

// Six blocks, each its own colour, so every turn and mirror gives a different picture.
Colour BlockColour(char block) {
  switch (block) {
    case 'A':
      return MakeColour(230, 20, 20);
    case 'B':
      return MakeColour(20, 200, 20);
    case 'C':
      return MakeColour(20, 20, 230);
    case 'D':
      return MakeColour(240, 240, 20);
    case 'E':
      return MakeColour(230, 20, 230);
    // Takes F, and any other letter as well.
    default:
      return MakeColour(20, 230, 230);
  }
}

// The picture drawn as rows of block letters.
Image Blocks(const std::vector<std::string>& rows) {
  // The width comes from the first row, so there must be at least one row and the others must be
  // as long.
  const int w = static_cast<int>(rows[0].size()) * kBlock,
            h = static_cast<int>(rows.size()) * kBlock;
  Image image(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Whole-number division finds the block: pixel (20, 5) lies in column 1 of row 0, which is B
      // in the stored picture.
      image.WritePixel(
          x, y,
          BlockColour(
              rows[static_cast<std::size_t>(y / kBlock)][static_cast<std::size_t>(x / kBlock)]));
    }
  }
  return image;
}

void ExpectBlocks(const Image& image, const std::vector<std::string>& rows, int block) {
  // The size is asserted first, so that a picture turned the wrong way ends the check here instead
  // of being sampled outside its edges.
  ASSERT_EQ(image.Width(), static_cast<int>(rows[0].size()) * block);
  ASSERT_EQ(image.Height(), static_cast<int>(rows.size()) * block);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const Colour want = BlockColour(rows[r][c]);
      // Samples the middle of the block, for example x = 24 for column 1 at 16 pixels, away from
      // edges where JPEG coding mixes neighbours. Any two block colours differ by at least 210 in
      // some channel, so a tolerance of 40 cannot confuse them.
      const Colour got = image.ReadPixel(static_cast<int>(c) * block + block / 2,
                                         static_cast<int>(r) * block + block / 2);
      EXPECT_NEAR(RedOf(got), RedOf(want), 40) << rows[r][c];
      EXPECT_NEAR(GreenOf(got), GreenOf(want), 40) << rows[r][c];
      EXPECT_NEAR(BlueOf(got), BlueOf(want), 40) << rows[r][c];
    }
  }
}

void SetOrientation(const fs::path& path, int orientation) {
  auto image = Exiv2::ImageFactory::open(path.string());
  // Reads what the file already has before changing it, since writeMetadata stores the whole set
  // held in memory.
  image->readMetadata();
  // The 16-bit type matters: Exiv2 takes the tag's stored type from the value assigned, and EXIF
  // defines the orientation as a short.
  image->exifData()["Exif.Image.Orientation"] = static_cast<std::uint16_t>(orientation);
  image->exifData()["Exif.Image.Make"] = "Test camera";
  image->writeMetadata();
}

struct Case {
  int orientation;
  std::vector<std::string> upright;  // the stored AB/CD/EF as it must be shown
};

const std::vector<std::string> kStored = {"AB", "CD", "EF"};
// Orientation 6 is a quarter turn clockwise: the left column A, C, E read from the bottom becomes
// the top row ECA, and the right column becomes FDB. Orientation 5 swaps rows and columns, giving
// ACE and BDF.
const Case kCases[] = {
    {1, {"AB", "CD", "EF"}}, {2, {"BA", "DC", "FE"}}, {3, {"FE", "DC", "BA"}},
    {4, {"EF", "CD", "AB"}}, {5, {"ACE", "BDF"}},     {6, {"ECA", "FDB"}},
    {7, {"FDB", "ECA"}},     {8, {"BDF", "ACE"}},
};

class OrientationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tesserine-orientation-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(OrientationTest, EveryOrientationIsShownUpright) {
  for (const Case& c : kCases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation));
    const fs::path stored = folder_ / ("stored" + std::to_string(c.orientation) + ".jpg");
    const fs::path upright = folder_ / ("upright" + std::to_string(c.orientation) + ".jpg");
    ASSERT_TRUE(WriteImageFile(Blocks(kStored).View(), stored, {.jpeg_quality = 95}));
    SetOrientation(stored, c.orientation);
    // The comparison file is drawn already turned and carries no orientation tag.
    ASSERT_TRUE(WriteImageFile(Blocks(c.upright).View(), upright, {.jpeg_quality = 95}));

    const auto opened = ReadImageFile(stored);
    ASSERT_TRUE(opened.has_value());
    ExpectBlocks(*opened, c.upright, kBlock);

    // The longer side is 48 pixels whichever way the picture is turned, so the thumbnail keeps its
    // size and the blocks are still 16 pixels wide.
    ExpectBlocks(MakeThumbnail(stored, 3 * kBlock), c.upright, kBlock);

    // The tile analysis crops the centred square: the turned file gives the upright file's tile.
    TileLibrary library;
    library.AddFile(stored, "stored");
    library.AddFile(upright, "upright");
    library.Analyse(kBlock, false);
    // Without this a stored file that was not read would leave the comparison below saying nothing
    // about the turn.
    ASSERT_FALSE(library.IsPlaceholder(0));
    EXPECT_LT(MeanAbsDifference(library.Tile(0), library.Tile(1)), 8.0);
  }
}

// PNG keeps EXIF in its own eXIf chunk, here written by ExifTool.
TEST_F(OrientationTest, PngExifChunkIsShownUpright) {
  for (const Case& c : kCases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation));
    const fs::path stored = folder_ / ("stored" + std::to_string(c.orientation) + ".png");
    ASSERT_TRUE(WriteImageFile(Blocks(kStored).View(), stored));
    // The # makes ExifTool take the value as a number instead of a name such as "Rotate 90 CW".
    // The test needs the program on the path; any exit status but 0 ends it.
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original -Orientation#=" +
                           std::to_string(c.orientation) + " '" + stored.string() + "'")
                              .c_str()),
              0);
    const auto opened = ReadImageFile(stored);
    ASSERT_TRUE(opened.has_value());
    ExpectBlocks(*opened, c.upright, kBlock);
    ExpectBlocks(MakeThumbnail(stored, 3 * kBlock), c.upright, kBlock);
  }
}

TEST_F(OrientationTest, OrientationsOutOfRangeLeaveThePictureAsStored) {
  // The values just outside 1 to 8 on either side, and the largest that 16 bits hold.
  for (const int orientation : {0, 9, 65535}) {
    SCOPED_TRACE(orientation);
    const fs::path stored = folder_ / "odd.jpg";
    ASSERT_TRUE(WriteImageFile(Blocks(kStored).View(), stored, {.jpeg_quality = 95}));
    SetOrientation(stored, orientation);
    const auto opened = ReadImageFile(stored);
    ASSERT_TRUE(opened.has_value());
    ExpectBlocks(*opened, kStored, kBlock);
  }
}

}  // namespace
}  // namespace tesserine

namespace tesserine {
namespace {

// A camera's embedded preview is its own small JPEG: here of another colour than the photo, so
// the thumbnail shows which of the two it was made from.
TEST_F(OrientationTest, ThumbnailsUseALargeEnoughEmbeddedPreview) {
  const fs::path photo = folder_ / "camera.jpg", small = folder_ / "small.jpg";
  ASSERT_TRUE(WriteImageFile(Image(640, 480, BlockColour('A')).View(), photo));
  ASSERT_TRUE(WriteImageFile(Image(160, 120, BlockColour('C')).View(), small));
  {
    auto image = Exiv2::ImageFactory::open(photo.string());
    image->readMetadata();
    // The preview and the orientation are set in memory only; writeMetadata below puts both into
    // the photo.
    Exiv2::ExifThumb(image->exifData()).setJpegThumbnail(small.string());
    image->exifData()["Exif.Image.Orientation"] = static_cast<std::uint16_t>(8);
    image->writeMetadata();
  }
  struct PreviewCase {
    int side;
    char expected;
  };
  // The preview's longer side is 160 pixels, so it serves for sides up to and including 160. For
  // 200 it would have to be enlarged, and the photo is used instead.
  for (const PreviewCase c :
       {PreviewCase{100, 'C'}, PreviewCase{160, 'C'}, PreviewCase{200, 'A'}}) {
    SCOPED_TRACE(c.side);
    // Each of the three sides gives an exact 3 to 4 shape, such as 75 x 100, so the proportions
    // can be compared without rounding.
    const Image thumbnail = MakeThumbnail(photo, c.side);
    // Turned as the photo is: 480 x 640 upright.
    EXPECT_EQ(thumbnail.Width() * 4, thumbnail.Height() * 3);
    const Colour got = thumbnail.ReadPixel(thumbnail.Width() / 2, thumbnail.Height() / 2);
    // Blue alone tells the two apart: 20 in the photo and 230 in the preview.
    EXPECT_NEAR(BlueOf(got), BlueOf(BlockColour(c.expected)), 40);
  }
}

}  // namespace
}  // namespace tesserine
