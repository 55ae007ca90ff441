// JPEG in strips: a standard file, the same bytes and pixels whatever the number of threads.
#include <gtest/gtest.h>

#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/jpeg_parallel.h"
#include "imaging/parallel.h"
#include "test_images.h"

namespace tesserine {
namespace {

struct WorkerCountGuard {
  ~WorkerCountGuard() { SetWorkerCount(0); }
};

TEST(JpegStripsTest, StandardFileIndependentOfThreadCount) {
  WorkerCountGuard guard;
  // Odd sizes: the last strip and the last block column are partial.
  const Image picture = testing_images::Gradient(1283, 1029);
  SetWorkerCount(1);
  const std::vector<std::uint8_t> one = EncodeJpegStrips(picture.View(), 80);
  Image decoded_one;
  DecodeJpegStrips(one, "test", decoded_one);
  SetWorkerCount(3);
  const std::vector<std::uint8_t> three = EncodeJpegStrips(picture.View(), 80);
  Image decoded_three;
  DecodeJpegStrips(three, "test", decoded_three);
  EXPECT_EQ(one, three);
  EXPECT_EQ(decoded_one, decoded_three);

  // Any reader opens it: the ordinary one-piece decoder gives the same picture but for the
  // smoothing of colour across strip edges.
  const Image standard = DecodeJpeg(one, "test");
  ASSERT_EQ(standard.Width(), 1283);
  ASSERT_EQ(standard.Height(), 1029);
  EXPECT_LT(testing_images::MeanAbsDifference(standard, decoded_one), 0.2);
  EXPECT_LT(testing_images::MeanAbsDifference(standard, picture), 3.0);
}

TEST(JpegStripsTest, OtherJpegsDecodeInOnePiece) {
  const Image picture = testing_images::Gradient(300, 200);
  const std::vector<std::uint8_t> plain = EncodeJpeg(picture.View(), 90);
  Image strips;
  DecodeJpegStrips(plain, "test", strips);
  EXPECT_EQ(strips, DecodeJpeg(plain, "test"));

  std::vector<std::uint8_t> cut(plain.begin(), plain.begin() + plain.size() / 2);
  Image broken;
  EXPECT_ANY_THROW(DecodeJpegStrips(cut, "test", broken));
}

}  // namespace
}  // namespace tesserine
