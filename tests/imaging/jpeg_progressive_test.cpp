// Progressive and single-scan JPEGs read at full size are decoded from their coefficients on
// several threads: the pixels must be libjpeg's own one-piece decode, byte for byte, for every
// layout.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <jpeglib.h>

#include <jerror.h>

#include "imaging/codecs/jpeg_codec.h"
#include "imaging/error.h"
#include "imaging/parallel.h"

namespace tesserine {
namespace {

// Fine detail in every channel, so that chroma upsampling at any row shows in the result.
Image Busy(int width, int height) {
  Image image(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = image.Row(y);
    for (int x = 0; x < width; ++x) {
      const unsigned h = static_cast<unsigned>(x * 7919 + y * 104729) * 2654435761u;
      row[3 * x] = static_cast<std::uint8_t>((x * 5 + (h >> 29)) & 0xFF);
      row[3 * x + 1] = static_cast<std::uint8_t>((y * 3 + ((x / 4 + y / 4) % 2) * 90) & 0xFF);
      row[3 * x + 2] = static_cast<std::uint8_t>((h >> 24) ^ (x + y));
    }
  }
  return image;
}

struct Layout {
  const char* name;
  int width, height;
  int h, v;  // the first component's sampling factors; the others' are 1
  bool gray;
  bool arithmetic = false;  // not split in scans: read in one piece
  bool progressive = true;  // else one scan of every component
  int restart_rows = 0;     // rows of MCUs between restart markers, 0 for none
};

std::vector<std::uint8_t> EncodeProgressive(const Image& image, const Layout& layout) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(image.Width());
  cinfo.image_height = static_cast<JDIMENSION>(image.Height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  if (layout.gray) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
  cinfo.comp_info[0].h_samp_factor = layout.h;
  cinfo.comp_info[0].v_samp_factor = layout.v;
  jpeg_set_quality(&cinfo, 92, TRUE);
  cinfo.arith_code = layout.arithmetic ? TRUE : FALSE;
  cinfo.restart_in_rows = layout.restart_rows;
  // Spectral selection and successive approximation, refinement scans included.
  if (layout.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.Row(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<std::uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

struct QuietErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  bool ended_early = false;
};

// Where each scan's header starts.
std::vector<std::size_t> ScanStarts(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::size_t> scans;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) scans.push_back(i);
  }
  return scans;
}

// libjpeg's one-piece decode of a possibly damaged file; nothing when it stops with an error or
// the data ends early (which the program reports as errors too). With `rows_only`, data that
// ends only after the last row (in a marker segment after the scan) still gives the picture, as
// the program's one-piece read of single-scan files always did.
std::optional<Image> DecodeOnePieceOrNothing(const std::vector<std::uint8_t>& bytes,
                                             bool rows_only = false) {
  jpeg_decompress_struct cinfo;
  QuietErrors err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = [](j_common_ptr c) {
    std::longjmp(reinterpret_cast<QuietErrors*>(c->err)->jump, 1);
  };
  err.pub.emit_message = [](j_common_ptr c, int level) {
    if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) {
      reinterpret_cast<QuietErrors*>(c->err)->ended_early = true;
    }
  };
  Image* volatile image = new Image();
  std::unique_ptr<Image> owner(image);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);
  *image = Image(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = image->Row(static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  const bool ended_in_rows = err.ended_early;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (rows_only ? ended_in_rows : err.ended_early) return std::nullopt;
  return std::move(*owner);
}

// libjpeg's own decode in one piece of a sound file: integer DCT, fancy upsampling, RGB out.
Image DecodeOnePiece(const std::vector<std::uint8_t>& bytes) {
  return DecodeOnePieceOrNothing(bytes).value();
}

class JpegProgressiveTest : public testing::TestWithParam<Layout> {
 protected:
  void TearDown() override { SetWorkerCount(0); }
};

TEST_P(JpegProgressiveTest, DecodesAsLibjpegDoesInOnePiece) {
  const Layout& layout = GetParam();
  const std::vector<std::uint8_t> bytes =
      EncodeProgressive(Busy(layout.width, layout.height), layout);
  const Image expected = DecodeOnePiece(bytes);
  ASSERT_EQ(expected.Width(), layout.width);
  // One worker decodes in one strip or a few; more workers cut more strips, down to one row
  // of MCUs each.
  for (int workers : {1, 2, 3, 16}) {
    SetWorkerCount(workers);
    EXPECT_EQ(DecodeJpeg(bytes, layout.name), expected) << layout.name << ", " << workers;
    // With a rough picture shown first, from the first scan's coefficients alone, and kept by
    // the host as a document keeps it while the rest is read.
    int previews = 0;
    Image kept, reduced;
    const Image staged = DecodeJpeg(bytes, layout.name, 0, 0, {}, [&](RoughPicture& rough) {
      ++previews;
      kept = std::move(rough.picture);
      reduced = std::move(rough.reduced);
    });
    // Only a file of several scans has a rough picture to show.
    EXPECT_EQ(previews, layout.progressive ? 1 : 0);
    if (layout.progressive) {
      EXPECT_EQ(kept.Width(), expected.Width());
      EXPECT_EQ(kept.Height(), expected.Height());
    }
    // The reduced one, when there is one, is the rough picture's blocks a pixel each.
    if (!reduced.Empty()) {
      ASSERT_EQ(reduced.Width(), (expected.Width() + 7) / 8);
      ASSERT_EQ(reduced.Height(), (expected.Height() + 7) / 8);
      for (int y = 0; y < kept.Height(); ++y) {
        for (int x = 0; x < kept.Width(); ++x) {
          ASSERT_EQ(kept.ReadPixel(x, y), reduced.ReadPixel(x / 8, y / 8)) << x << "," << y;
        }
      }
    }
    EXPECT_EQ(staged, expected) << layout.name << ", " << workers << ", with a rough picture";
  }
}

TEST(JpegProgressiveFaultsTest, ABrokenScanIsAnErrorWhicheverThreadReadsIt) {
  const Layout layout{"420", 203, 141, 2, 2, false};
  const std::vector<std::uint8_t> good = EncodeProgressive(Busy(203, 141), layout);
  // Every scan header in turn gets a spectral end past the block's 63 coefficients.
  const std::vector<std::size_t> scans = ScanStarts(good);
  ASSERT_GE(scans.size(), 4u);
  for (std::size_t at : scans) {
    std::vector<std::uint8_t> bad = good;
    const std::size_t count = bad[at + 4];
    bad[at + 6 + 2 * count] = 64;
    for (int workers : {1, 2, 4}) {
      SetWorkerCount(workers);
      EXPECT_THROW(DecodeJpeg(bad, "bad.jpg"), Error) << at << ", " << workers;
      EXPECT_THROW(DecodeJpeg(bad, "bad.jpg", 0, 0, {}, [](RoughPicture&) {}), Error);
    }
  }
  SetWorkerCount(0);
}

TEST(JpegProgressiveFaultsTest, DamagedDataDecodesAsLibjpegDecodesIt) {
  // Bytes changed at random: whatever libjpeg makes of them (runs past a scan's band, markers
  // in the data, bogus scan headers, bad Huffman codes), the program makes the same, or both
  // refuse the file.
  for (const Layout& layout : {Layout{"420", 203, 141, 2, 2, false},
                               Layout{"420 one scan", 203, 141, 2, 2, false, false, false, 2}}) {
    SCOPED_TRACE(layout.name);
    const std::vector<std::uint8_t> good = EncodeProgressive(Busy(203, 141), layout);
    SetWorkerCount(3);
    unsigned seed = 12345;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return seed >> 8;
    };
    for (int i = 0; i < 400; ++i) {
      std::vector<std::uint8_t> bad = good;
      for (int k = 0; k <= i % 3; ++k) {
        bad[2 + next() % (bad.size() - 2)] = static_cast<std::uint8_t>(next());
      }
      const std::optional<Image> expected = DecodeOnePieceOrNothing(bad, !layout.progressive);
      std::optional<Image> got;
      try {
        got = DecodeJpeg(bad, "damaged.jpg");
      } catch (const Error&) {
      }
      ASSERT_EQ(got.has_value(), expected.has_value()) << i;
      if (got) {
        ASSERT_EQ(*got, *expected) << i;
      }
    }
  }
  SetWorkerCount(0);
}

TEST(JpegProgressiveFaultsTest, ACutShortSingleScanFileIsTruncated) {
  // Without the end of its data, with and without an end marker after what is left.
  const Layout layout{"420 one scan", 203, 141, 2, 2, false, false, false};
  const std::vector<std::uint8_t> good = EncodeProgressive(Busy(203, 141), layout);
  std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  SetWorkerCount(2);
  try {
    DecodeJpeg(cut, "cut.jpg");
    ADD_FAILURE() << "a cut-short file decoded";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kTruncatedFile) << e.what();
  }
  cut.push_back(0xFF);
  cut.push_back(0xD9);
  const std::optional<Image> expected = DecodeOnePieceOrNothing(cut);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(DecodeJpeg(cut, "cut.jpg"), *expected);
  SetWorkerCount(0);
}

TEST(JpegProgressiveFaultsTest, AFileWithoutItsLastRefinementsDecodesAsLibjpegSmoothsIt) {
  // The scans after the third one left out, the end marker kept: the AC coefficients are not
  // exact, and libjpeg smooths the blocks when it makes the pixels.
  const Layout layout{"420", 203, 141, 2, 2, false};
  const std::vector<std::uint8_t> whole = EncodeProgressive(Busy(203, 141), layout);
  const std::vector<std::size_t> scans = ScanStarts(whole);
  ASSERT_GE(scans.size(), 4u);
  std::vector<std::uint8_t> early(whole.begin(), whole.begin() + static_cast<long>(scans[3]));
  early.push_back(0xFF);
  early.push_back(0xD9);
  const Image expected = DecodeOnePiece(early);
  for (int workers : {1, 2}) {
    SetWorkerCount(workers);
    EXPECT_EQ(DecodeJpeg(early, "early.jpg"), expected) << workers;
    EXPECT_EQ(DecodeJpeg(early, "early.jpg", 0, 0, {}, [](RoughPicture&) {}), expected);
  }
  SetWorkerCount(0);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, JpegProgressiveTest,
    testing::Values(Layout{"420", 203, 141, 2, 2, false}, Layout{"422", 157, 99, 2, 1, false},
                    Layout{"440", 91, 117, 1, 2, false}, Layout{"444", 61, 77, 1, 1, false},
                    Layout{"411", 131, 35, 4, 1, false}, Layout{"gray", 75, 133, 1, 1, true},
                    Layout{"one pixel", 1, 1, 2, 2, false}, Layout{"one row", 97, 1, 2, 2, false},
                    Layout{"one column", 1, 67, 2, 2, false},
                    Layout{"420 arithmetic", 203, 141, 2, 2, false, true},
                    Layout{"420 one scan", 203, 141, 2, 2, false, false, false},
                    Layout{"422 one scan", 157, 99, 2, 1, false, false, false},
                    Layout{"440 one scan", 91, 117, 1, 2, false, false, false},
                    Layout{"444 one scan", 61, 77, 1, 1, false, false, false},
                    Layout{"411 one scan", 131, 35, 4, 1, false, false, false},
                    Layout{"gray one scan", 75, 133, 1, 1, true, false, false},
                    Layout{"one pixel one scan", 1, 1, 2, 2, false, false, false},
                    Layout{"one row one scan", 97, 1, 2, 2, false, false, false},
                    Layout{"one column one scan", 1, 67, 2, 2, false, false, false},
                    Layout{"420 one scan restarts", 203, 141, 2, 2, false, false, false, 1},
                    Layout{"420 one scan arithmetic", 203, 141, 2, 2, false, true, false}),
    [](const testing::TestParamInfo<Layout>& param) {
      std::string name = param.param.name;
      for (char& c : name) {
        if (c == ' ') c = '_';
      }
      return "L" + name;
    });

}  // namespace
}  // namespace tesserine
