// A progressive JPEG shows a rough picture after its first scan, then decodes as usual.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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
  const Image staged = DecodeJpeg(bytes, "progressive.jpg", 0, 0, {}, [&](const Image& picture) {
    ++previews;
    rough = picture;
  });
  EXPECT_EQ(previews, 1);
  EXPECT_EQ(rough.Width(), plain.Width());
  EXPECT_EQ(rough.Height(), plain.Height());
  EXPECT_LT(testing_images::MeanAbsDifference(rough, plain), 20.0);  // already the picture
  EXPECT_EQ(staged, plain);

  // A baseline file has nothing to show early.
  const Image baseline = testing_images::Gradient(64, 48);
  previews = 0;
  DecodeJpeg(EncodeJpeg(baseline.View()), "baseline", 0, 0, {}, [&](const Image&) { ++previews; });
  EXPECT_EQ(previews, 0);

  // Cut short, it is still an error, whether or not the rough picture was shown.
  const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + bytes.size() * 2 / 3);
  EXPECT_THROW(DecodeJpeg(cut, "cut.jpg", 0, 0, {}, [](const Image&) {}), Error);
}

}  // namespace
}  // namespace tesserine
