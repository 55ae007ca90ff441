// A progressive JPEG shows a rough picture after its first scan, then decodes as usual.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "imaging/codecs/image_file.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/error.h"
#include "test_images.h"

namespace tesserine {
namespace {

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(JpegPreviewTest, ProgressiveFileShowsARoughPictureFirstAndDecodesTheSame) {
  const std::vector<std::uint8_t> bytes =
      ReadBytes(std::filesystem::path(TESSERINE_TEST_DATA) / "progressive.jpg");
  ASSERT_FALSE(bytes.empty());
  const Image plain = DecodeJpeg(bytes, "progressive.jpg");
  int previews = 0;
  Image rough;
  const Image staged = DecodeJpeg(bytes, "progressive.jpg", 0, 0, {}, [&](RoughPicture& shown) {
    ++previews;
    rough = shown.picture;
  });
  EXPECT_EQ(previews, 1);
  EXPECT_EQ(rough.Width(), plain.Width());
  EXPECT_EQ(rough.Height(), plain.Height());
  EXPECT_LT(testing_images::MeanAbsDifference(rough, plain), 20.0);  // already the picture
  EXPECT_EQ(staged, plain);

  // A baseline file has nothing to show early.
  const Image baseline = testing_images::Gradient(64, 48);
  previews = 0;
  DecodeJpeg(EncodeJpeg(baseline.View()), "baseline", 0, 0, {}, [&](RoughPicture&) { ++previews; });
  EXPECT_EQ(previews, 0);

  // Cut short, it is still an error, whether or not the rough picture was shown.
  const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + bytes.size() * 2 / 3);
  EXPECT_THROW(DecodeJpeg(cut, "cut.jpg", 0, 0, {}, [](RoughPicture&) {}), Error);
}

TEST(JpegPreviewTest, ASidewaysPhotoShowsItsRoughPictureUpright) {
  // The progressive file with an EXIF block saying "turn 90 degrees clockwise" (orientation 6)
  // put in after its start marker, as a phone writes it.
  std::vector<std::uint8_t> bytes =
      ReadBytes(std::filesystem::path(TESSERINE_TEST_DATA) / "progressive.jpg");
  ASSERT_GT(bytes.size(), 2u);
  const std::vector<std::uint8_t> exif = {0xFF, 0xE1, 0x00, 0x22, 'E',  'x',  'i',  'f',  0,
                                          0,    'I',  'I',  0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,
                                          0x01, 0x00, 0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00,
                                          0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  bytes.insert(bytes.begin() + 2, exif.begin(), exif.end());
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "tesserine_sideways_progressive.jpg";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<Image> previews, reduced;
  const std::optional<Image> read = ReadImageFile(path, {}, [&](RoughPicture& rough) {
    previews.push_back(rough.picture);
    reduced.push_back(rough.reduced);
  });
  std::filesystem::remove(path);
  ASSERT_TRUE(read);
  // The stored picture is 17 x 9; upright it is 9 x 17, the rough one as well as the last.
  EXPECT_EQ(read->Width(), 9);
  EXPECT_EQ(read->Height(), 17);
  ASSERT_EQ(previews.size(), 1u);
  ASSERT_EQ(previews[0].Width(), 9);
  ASSERT_EQ(previews[0].Height(), 17);
  EXPECT_LT(testing_images::MeanAbsDifference(previews[0], *read), 20.0);
  // Its copy at an eighth of the size, for a view to draw from, is turned too: 3 x 2 stored.
  ASSERT_EQ(reduced.size(), 1u);
  EXPECT_EQ(reduced[0].Width(), 2);
  EXPECT_EQ(reduced[0].Height(), 3);
}

}  // namespace
}  // namespace tesserine
