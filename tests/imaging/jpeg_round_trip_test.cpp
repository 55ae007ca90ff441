// The round trip without Huffman coding gives the pixels of an encode to bytes and a decode back.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "imaging/cancel.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/jpeg_parallel.h"
#include "imaging/codecs/jpeg_round_trip.h"
#include "imaging/parallel.h"
#include "test_images.h"

namespace tesserine {
namespace {

// A gradient with noise: every block has detail for the quantisation to cut, and chroma that
// changes from row to row of blocks, so that upsampling across them matters.
Image Noisy(int width, int height, bool grey) {
  Image image = testing_images::Gradient(width, height);
  std::mt19937 random(static_cast<unsigned>(width * 7919 + height));
  std::uniform_int_distribution<int> noise(-40, 40);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = image.Row(y);
    for (int x = 0; x < width; ++x) {
      for (int k = 0; k < 3; ++k) {
        row[3 * x + k] =
            static_cast<std::uint8_t>(std::clamp(row[3 * x + k] + noise(random), 0, 255));
      }
      if (grey) row[3 * x + 1] = row[3 * x + 2] = row[3 * x];
    }
  }
  return image;
}

struct RoundTripCase {
  int width;
  int height;
  int quality;
  bool grey;
};

TEST(JpegRoundTripTest, EqualsEncodingToBytesAndDecodingBack) {
  const RoundTripCase cases[] = {
      {1, 1, 80, false},   {1, 57, 80, false},    {61, 1, 80, false},   {16, 16, 80, false},
      {17, 33, 80, false}, {203, 141, 80, false}, {203, 141, 80, true}, {64, 48, 100, false},
      {95, 77, 5, false},  {33, 200, 92, true},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.width << "x" << c.height << " q" << c.quality << (c.grey ? " grey" : ""));
    const Image picture = Noisy(c.width, c.height, c.grey);
    const Image expected = DecodeJpeg(EncodeJpeg(picture.View(), c.quality), "test");
    Image apart(c.width, c.height);
    RoundTripJpeg(picture.View(), c.quality, "test", apart.Data(), apart.Stride());
    EXPECT_EQ(apart, expected);
    // In the picture's own memory.
    Image in_place = picture;
    RoundTripJpeg(in_place.View(), c.quality, "test", in_place.Data(), in_place.Stride());
    EXPECT_EQ(in_place, expected);
  }
}

TEST(JpegRoundTripTest, InPlaceIntoANarrowerStride) {
  // The picture is the left part of wider rows; the result packs its rows in the same memory.
  const int width = 77, height = 50, wide = 120;
  const Image whole = Noisy(wide, height, false);
  const Image expected = DecodeJpeg(EncodeJpeg(whole.View().Sub(0, 0, width, height), 80), "test");
  Image memory = whole;
  RoundTripJpeg(memory.View().Sub(0, 0, width, height), 80, "test", memory.Data(),
                std::ptrdiff_t{width} * 3);
  ASSERT_TRUE(memory.ReshapeWithin(width, height));
  EXPECT_EQ(memory, expected);
}

TEST(JpegRoundTripTest, StripedCopyEqualsStripedFileDecodedBack) {
  // Large enough to be cut in strips, odd in both directions; then small enough for one piece.
  SetWorkerCount(2);
  for (const auto& [width, height] : {std::pair{1283, 1029}, std::pair{301, 217}}) {
    SCOPED_TRACE(::testing::Message() << width << "x" << height);
    const Image picture = Noisy(width, height, false);
    Image expected;
    DecodeJpegStrips(EncodeJpegStrips(picture.View(), 80), "test", expected);
    Image copy;
    CopyThroughJpegStrips(picture.View(), 80, "test", copy);
    EXPECT_EQ(copy, expected);
  }
  SetWorkerCount(0);
}

TEST(JpegRoundTripTest, StopsWhenCancelled) {
  const Image picture = Noisy(64, 64, false);
  Image out(64, 64);
  CancelToken cancel;
  cancel.Cancel();
  EXPECT_THROW(RoundTripJpeg(picture.View(), 80, "test", out.Data(), out.Stride(), {}, &cancel),
               Cancelled);
}

}  // namespace
}  // namespace tesserine
