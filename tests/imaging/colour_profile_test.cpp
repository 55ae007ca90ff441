// Embedded colour profiles: pictures are converted to sRGB when read, and a damaged profile never
// refuses a readable picture.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <stdlib.h>

#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "folder_and_warnings.h"
#include "imaging/codecs/colour_profile.h"
#include "imaging/codecs/image_file.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/read_warning.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;

// A profile with the primaries, white point and gamma of Adobe RGB (1998).
std::vector<std::uint8_t> AdobeRgbProfile() {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

void EmbedProfile(const fs::path& path, std::vector<std::uint8_t> icc, bool check) {
  auto image = Exiv2::ImageFactory::open(path.string());
  image->readMetadata();
  Exiv2::DataBuf buffer(icc.data(), static_cast<long>(icc.size()));
  image->setIccProfile(buffer, check);
  image->writeMetadata();
}

class ColourProfileTest : public FolderAndWarningsTest {
 protected:
  ColourProfileTest() : FolderAndWarningsTest("tesserine-colour") {}
};

// A mid green of Adobe RGB lies inside sRGB's gamut, at about (113, 162, 128): its red falls.
TEST_F(ColourProfileTest, AdobeRgbGreenIsConvertedToSrgb) {
  const Colour adobe_green = MakeColour(128, 160, 128);
  for (const char* name : {"green.jpg", "green.png", "green.tif"}) {
    SCOPED_TRACE(name);
    const fs::path path = folder_ / name;
    ASSERT_TRUE(WriteImageFile(Image(16, 16, adobe_green).View(), path, {.jpeg_quality = 98}));
    const Colour plain = ReadImageFile(path)->ReadPixel(8, 8);
    EXPECT_NEAR(RedOf(plain), 128, 2);
    EmbedProfile(path, AdobeRgbProfile(), true);
    const Colour converted = ReadImageFile(path)->ReadPixel(8, 8);
    EXPECT_NEAR(RedOf(converted), 113, 4);
    EXPECT_NEAR(GreenOf(converted), 162, 4);
    EXPECT_NEAR(BlueOf(converted), 128, 4);
  }
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(ColourProfileTest, WebpProfileIsConverted) {
  if (std::system("command -v webpmux >/dev/null") != 0) GTEST_SKIP() << "webpmux is missing";
  const fs::path plain = folder_ / "plain.webp", tagged = folder_ / "tagged.webp";
  const fs::path icc = folder_ / "adobe.icc";
  ASSERT_TRUE(WriteImageFile(Image(16, 16, MakeColour(128, 160, 128)).View(), plain,
                             {.jpeg_quality = 100}));
  const std::vector<std::uint8_t> profile = AdobeRgbProfile();
  std::FILE* out = std::fopen(icc.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(profile.data(), 1, profile.size(), out);
  std::fclose(out);
  ASSERT_EQ(std::system(("webpmux -set icc '" + icc.string() + "' '" + plain.string() + "' -o '" +
                         tagged.string() + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  EXPECT_NEAR(RedOf(ReadImageFile(tagged)->ReadPixel(8, 8)), 113, 4);
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return {};
  std::vector<std::uint8_t> bytes(fs::file_size(path));
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
  std::fclose(in);
  return bytes;
}

// An Adobe (inverted, YCCK) CMYK JPEG of pure cyan and of 50 % black, given the press profile
// that Ghostscript ships (about 190 KB, so split over three APP2 markers). Through that profile
// the cyan is the blue-green of print, not the screen's (0, 255, 255); the figures are those of
// ImageMagick's conversion of the same file to sRGB.
TEST_F(ColourProfileTest, CmykJpegIsReadThroughItsProfile) {
  const fs::path path = folder_ / "cmyk.jpg";
  fs::copy_file(TESSERINE_TEST_DATA "/cmyk_blocks.jpg", path);
  struct Block {
    int x;
    int plain[3];
    int profiled[3];
  };
  const Block blocks[] = {{4, {0, 255, 255}, {0, 176, 240}},
                          {28, {127, 127, 127}, {150, 152, 155}}};
  const auto check = [&](const Image& image, bool profiled, int scale) {
    for (const Block& block : blocks) {
      SCOPED_TRACE(block.x);
      const int* want = profiled ? block.profiled : block.plain;
      const Colour got = image.ReadPixel(block.x / scale, 4 / scale);
      EXPECT_NEAR(RedOf(got), want[0], 4);
      EXPECT_NEAR(GreenOf(got), want[1], 4);
      EXPECT_NEAR(BlueOf(got), want[2], 4);
    }
  };
  // Without a profile the plain conversion stays.
  check(*ReadImageFile(path), false, 1);
  const std::vector<std::uint8_t> press =
      ReadBytes("/usr/share/color/icc/ghostscript/default_cmyk.icc");
  ASSERT_GT(press.size(), 2u * 65519u) << "Ghostscript's CMYK profile is missing";
  EmbedProfile(path, press, true);
  check(*ReadImageFile(path), true, 1);
  // The reduced decode of thumbnails and tiles takes the same route.
  check(DecodeJpeg(ReadBytes(path), "cmyk.jpg", 8, 2), true, 4);
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(ColourProfileTest, DamagedProfileIsReadAsSrgbWithAWarning) {
  const fs::path path = folder_ / "damaged.jpg";
  ASSERT_TRUE(
      WriteImageFile(Image(16, 16, MakeColour(128, 160, 128)).View(), path, {.jpeg_quality = 98}));
  std::vector<std::uint8_t> damaged = AdobeRgbProfile();
  // The tag table points past the end of the profile.
  for (std::size_t i = 132; i < damaged.size() && i < 200; ++i) damaged[i] = 0xFF;
  EmbedProfile(path, damaged, false);
  const auto image = ReadImageFile(path);
  ASSERT_TRUE(image.has_value());
  EXPECT_NEAR(RedOf(image->ReadPixel(8, 8)), 128, 2);
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_NE(warnings_[0].find(path.string()), std::string::npos) << warnings_[0];
  EXPECT_NE(warnings_[0].find("colour profile"), std::string::npos) << warnings_[0];
}

// Found by fuzzing: a profile whose colour space is no known signature.
TEST_F(ColourProfileTest, ProfileOfAnUnknownColourSpaceIsIgnoredWithAWarning) {
  std::FILE* in = std::fopen(TESSERINE_TEST_DATA "/bad_space.icc", "rb");
  ASSERT_NE(in, nullptr);
  std::vector<std::uint8_t> icc(4096);
  icc.resize(std::fread(icc.data(), 1, icc.size(), in));
  std::fclose(in);
  Image image(4, 3, MakeColour(10, 200, 30));
  ConvertProfileToSrgb(image, icc, "bad_space.icc");
  EXPECT_EQ(image, Image(4, 3, MakeColour(10, 200, 30)));
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_NE(warnings_[0].find("bad_space.icc: "), std::string::npos) << warnings_[0];
}

}  // namespace
}  // namespace tesserine
