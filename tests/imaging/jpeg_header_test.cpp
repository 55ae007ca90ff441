// Reading a JPEG's frame header without decoding it.
#include "imaging/codecs/jpeg_header.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/codecs/jpeg_codec.h"
#include "test_images.h"

namespace tesserine {
namespace {

std::vector<std::uint8_t> DataFile(const std::string& name) {
  std::ifstream in(std::string(TESSERINE_TEST_DATA) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(JpegHeaderTest, ReadsSizeAndProgressionFromTheMarkers) {
  std::vector<std::uint8_t> encoded = EncodeJpeg(testing_images::Gradient(123, 45).View());
  std::optional<JpegFrame> frame = ReadJpegFrame(encoded);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 123);
  EXPECT_EQ(frame->height, 45);
  EXPECT_FALSE(frame->progressive);

  frame = ReadJpegFrame(DataFile("progressive.jpg"));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 17);
  EXPECT_EQ(frame->height, 9);
  EXPECT_TRUE(frame->progressive);

  // Fill bytes may stand before any marker.
  encoded.insert(encoded.begin() + 2, {0xFF, 0xFF});
  frame = ReadJpegFrame(encoded);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 123);

  // Data that ends inside the headers, or is no JPEG, has no frame to read.
  encoded.resize(40);
  EXPECT_FALSE(ReadJpegFrame(encoded));
  EXPECT_FALSE(ReadJpegFrame(DataFile("png_named.jpg")));
  EXPECT_FALSE(ReadJpegFrame({}));
}

}  // namespace
}  // namespace tesserine
