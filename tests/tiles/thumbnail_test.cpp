// Thumbnails of picture files: their size, their likeness to the picture, and files that hold no
// picture.
#include "tiles/thumbnail.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "imaging/codecs/image_file.h"
#include "imaging/error.h"
#include "imaging/resample.h"
#include "test_images.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;
using testing_images::Gradient;
using testing_images::MeanAbsDifference;

// Writes pictures into a temporary folder made for each test and has MakeThumbnail read them back
// by path. The tests check the size, the likeness to a fully decoded picture reduced by Resample,
// that the format is taken from the content, and that unreadable files throw Error. Write returns
// the path so that it can be passed straight on.
class ThumbnailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tesserine-thumbnail-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path Write(const Image& picture, const std::string& name) {
    const fs::path path = folder_ / name;
    WriteImageFile(picture.View(), path);
    return path;
  }

  fs::path folder_;
};

TEST_F(ThumbnailTest, FitsTheSquareKeepingProportions) {
  struct Case {
    const char* name;
    int width, height;
    int expected_width, expected_height;
  };
  // The longer side becomes 95 and the other is rounded down: 300 * 95 / 400 = 71.25 gives 71, and
  // 100 * 95 / 1000 = 9.5 gives 9. A picture that already fits is not enlarged.
  const Case cases[] = {
      {"landscape.jpg", 400, 300, 95, 71}, {"portrait.png", 300, 400, 71, 95},
      {"small.png", 30, 20, 30, 20},       {"square.bmp", 95, 95, 95, 95},
      {"strip.jpg", 1000, 100, 95, 9},     {"tall.jpg", 40, 2000, 1, 95},
  };
  for (const Case& c : cases) {
    const Image thumbnail = MakeThumbnail(Write(Gradient(c.width, c.height), c.name), 95);
    EXPECT_EQ(thumbnail.Width(), c.expected_width) << c.name;
    EXPECT_EQ(thumbnail.Height(), c.expected_height) << c.name;
  }
}

TEST_F(ThumbnailTest, ScaledJpegDecodingLooksLikeTheFullPicture) {
  // 1/8 of 1600 x 1200 is still larger than the thumbnail, so the decoder scales by 8.
  const fs::path path = Write(Gradient(1600, 1200), "big.jpg");
  // The reference goes the long way, decoded at full size and then reduced, so a small difference
  // is allowed below.
  Image full = *ReadImageFile(path);
  Resample(full, 95, 71, ResampleFilter::kBicubic);
  const Image thumbnail = MakeThumbnail(path, 95);
  ASSERT_EQ(thumbnail.Width(), 95);
  ASSERT_EQ(thumbnail.Height(), 71);
  EXPECT_LT(MeanAbsDifference(thumbnail, full), 2.0);
}

TEST_F(ThumbnailTest, RecognisesThePictureByItsContent) {
  // A PNG under a JPEG name is still a PNG.
  const Image picture = Gradient(20, 10);
  const fs::path png = Write(picture, "real.png");
  fs::rename(png, folder_ / "named.jpg");
  // PNG loses nothing and 20 x 10 fits the square unscaled, so the pixels must be equal, not just
  // close.
  EXPECT_EQ(MakeThumbnail(folder_ / "named.jpg", 95), picture);
}

TEST_F(ThumbnailTest, FilesWithoutAPictureAreErrors) {
  std::ofstream(folder_ / "x.jpg") << "this is no picture";
  std::ofstream(folder_ / "empty.png");
  const Image picture = Gradient(300, 200);
  const fs::path whole = Write(picture, "cut.jpg");
  // The file still starts as a JPEG but has lost two thirds of its bytes: a picture decoded only
  // in part must be an error as well.
  fs::resize_file(whole, fs::file_size(whole) / 3);
  for (const char* name : {"x.jpg", "empty.png", "cut.jpg", "missing.png"}) {
    EXPECT_THROW(MakeThumbnail(folder_ / name, 95), Error) << name;
  }
}

}  // namespace
}  // namespace tesserine
