// Photos through the command line: their metadata kept through a filter, none of it in a mosaic,
// the output quality, and damaged colour profiles read with a warning.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <exiv2/exiv2.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cli/cli_options.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/image_file.h"
#include "imaging/codecs/jpeg_quality.h"
#include "test_images.h"

namespace tesserine::cli {
namespace {

namespace fs = std::filesystem;

// The arguments go to the shell as they are, so each caller puts its own single quotes around
// paths. Standard output is dropped; error output goes to the file named by the second argument,
// which a test can then read back.
int RunCliCommand(const std::string& arguments, const std::string& errors = "/dev/null") {
  const std::string command =
      "'" TESSERINE_CLI_PATH "' " + arguments + " >/dev/null 2>'" + errors + "'";
  const int status = std::system(command.c_str());
  // The value from std::system is a wait status, not an exit code: on Linux an exit code of 2
  // arrives as 512. A command that did not exit normally gives -1, which no exit code can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Text(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Opens the file afresh at each call, so it reports what is on disk. A missing tag gives an empty
// string rather than a failure, and the mosaic test relies on that to show a tag is absent.
std::string ExifValue(const fs::path& file, const char* key) {
  auto image = Exiv2::ImageFactory::open(file.string());
  image->readMetadata();
  const auto it = image->exifData().findKey(Exiv2::ExifKey(key));
  return it == image->exifData().end() ? "" : it->toString();
}

std::string IptcValue(const fs::path& file, const char* key) {
  auto image = Exiv2::ImageFactory::open(file.string());
  image->readMetadata();
  const auto it = image->iptcData().findKey(Exiv2::IptcKey(key));
  return it == image->iptcData().end() ? "" : it->toString();
}

std::string XmpValue(const fs::path& file, const char* key) {
  auto image = Exiv2::ImageFactory::open(file.string());
  image->readMetadata();
  const auto it = image->xmpData().findKey(Exiv2::XmpKey(key));
  return it == image->xmpData().end() ? "" : it->toString();
}

// Gives -1 when no quality can be estimated. That lies outside 1 to 100, so the comparison in the
// test fails with a readable number.
int Quality(const fs::path& file) {
  const FileBytes bytes = ReadWholeFile(file, 1 << 26);
  return EstimateJpegQuality(bytes.Span()).value_or(-1);
}

class PhotoCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the pattern must be a writable string. Each test
    // gets a folder of its own, and tests running side by side do not overwrite each other's
    // photo.jpg.
    std::string pattern = (fs::temp_directory_path() / "tesserine-photo-cli-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    photo_ = dir_ / "photo.jpg";
    // A phone photo stored sideways, at quality 95.
    ASSERT_TRUE(
        WriteImageFile(testing_images::Gradient(64, 48).View(), photo_, {.jpeg_quality = 95}));
    // The tags are added to the JPEG already on disk. They stay in memory until writeMetadata,
    // which must come last.
    auto image = Exiv2::ImageFactory::open(photo_.string());
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = "Phonemaker";
    exif["Exif.Image.Model"] = "Phone 12";
    exif["Exif.Photo.DateTimeOriginal"] = "2024:07:14 10:30:00";
    // 6 asks viewers for a quarter turn clockwise, so the 64x48 pixels are shown as 48x64. The
    // cast makes Exiv2 store a 16-bit value, the type EXIF gives this tag; a plain int would be
    // stored as a 32-bit one.
    exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(6);
    image->xmpData()["Xmp.dc.title"] = "Plage";
    image->iptcData()["Iptc.Application2.City"] = "Biarritz";
    image->writeMetadata();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  fs::path photo_;
};

TEST_F(PhotoCliTest, FilterKeepsDateAndCameraAndWritesUpright) {
  for (const char* name : {"out.jpg", "out.png", "out.tif", "out.webp"}) {
    SCOPED_TRACE(name);
    const fs::path out = dir_ / name;
    ASSERT_EQ(RunCliCommand("filter gamma '" + photo_.string() + "' '" + out.string() + "'"), 0);
    EXPECT_EQ(ExifValue(out, "Exif.Photo.DateTimeOriginal"), "2024:07:14 10:30:00");
    EXPECT_EQ(ExifValue(out, "Exif.Image.Make"), "Phonemaker");
    EXPECT_EQ(ExifValue(out, "Exif.Image.Model"), "Phone 12");
    EXPECT_EQ(ExifValue(out, "Exif.Image.Software"), "Tesserine");
    // Exiv2 prints a title with its language in front, so "Plage" comes back with the x-default
    // prefix.
    EXPECT_EQ(XmpValue(out, "Xmp.dc.title"), "lang=\"x-default\" Plage");
    // Turned upright once, and said so: another viewer must not turn it again.
    EXPECT_EQ(ExifValue(out, "Exif.Image.Orientation"), "1");
    const auto back = ReadImageFile(out);
    ASSERT_TRUE(back);
    // Width and height have changed places from the stored 64x48, which shows that the pixels
    // themselves were turned.
    EXPECT_EQ(back->Width(), 48);
    EXPECT_EQ(back->Height(), 64);
    // WebP has no place for IPTC records.
    if (out.extension() != ".webp") {
      EXPECT_EQ(IptcValue(out, "Iptc.Application2.City"), "Biarritz");
    }
  }
  // A PNG's EXIF is in the standard eXIf chunk, not in an older text chunk, and its profile has a
  // name, without which libpng drops it.
  const std::string png = Text(dir_ / "out.png");
  EXPECT_NE(png.find("eXIf"), std::string::npos);
  EXPECT_EQ(png.find("Raw profile type exif"), std::string::npos);
  // The explicit length of 10 is needed because the literal holds zero bytes: 4 for the chunk
  // type, 4 for the profile name, 1 for the zero ending the name and 1 for the compression method.
  // Without it the string would stop after "sRGB".
  EXPECT_NE(png.find(std::string("iCCPsRGB\0\0", 10)), std::string::npos);
}

// A tag of a file as ExifTool reads it (it reads HEIF and JPEG XL metadata, which this build of
// Exiv2 does not); numbers as numbers.
std::string ExifToolValue(const fs::path& file, const char* tag) {
  // std::system hands back only a status, so the tag's value passes through a file beside the
  // picture, which goes away with the test's folder.
  const fs::path said = file.string() + ".tag";
  const std::string command =
      "exiftool -s3 -n -" + std::string(tag) + " '" + file.string() + "' >'" + said.string() + "'";
  // The question mark sets a failed exiftool run apart from a tag with no value.
  if (std::system(command.c_str()) != 0) return "?";
  std::string value = Text(said);
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// HEIF, AVIF and JPEG XL carry EXIF and XMP in boxes of their own: kept from a photo into them,
// and from them into another file, whether this program or the usual tools wrote them.
TEST_F(PhotoCliTest, HeifAndJpegXlKeepDateAndCamera) {
  for (const char* name : {"out.heic", "out.avif", "out.jxl"}) {
    SCOPED_TRACE(name);
    const fs::path out = dir_ / name;
    ASSERT_EQ(RunCliCommand("filter gamma '" + photo_.string() + "' '" + out.string() + "'"), 0);
    EXPECT_EQ(ExifToolValue(out, "DateTimeOriginal"), "2024:07:14 10:30:00");
    EXPECT_EQ(ExifToolValue(out, "Make"), "Phonemaker");
    EXPECT_EQ(ExifToolValue(out, "Model"), "Phone 12");
    EXPECT_EQ(ExifToolValue(out, "Software"), "Tesserine");
    EXPECT_EQ(ExifToolValue(out, "IFD0:Orientation"), "1");
    EXPECT_EQ(ExifToolValue(out, "XMP-dc:Title"), "Plage");
  }
  // These two come from outside tools, so reading is also checked on files this program did not
  // write. Both tools must be installed, or the test fails.
  const fs::path by_heif_enc = dir_ / "tool.heic", by_cjxl = dir_ / "tool.jxl";
  ASSERT_EQ(std::system(("heif-enc -q 80 '" + photo_.string() + "' -o '" + by_heif_enc.string() +
                         "' >/dev/null 2>&1")
                            .c_str()),
            0);
  // Recompressed from the JPEG: cjxl carries its EXIF and XMP over into boxes.
  ASSERT_EQ(
      std::system(
          ("cjxl '" + photo_.string() + "' '" + by_cjxl.string() + "' >/dev/null 2>&1").c_str()),
      0);
  // The first three files are left over from the loop above, so this one must run after it. Adding
  // ".jpg" to the whole name, as in out.heic.jpg, keeps the results from overwriting one another.
  for (const char* name : {"out.heic", "out.avif", "out.jxl", "tool.heic", "tool.jxl"}) {
    SCOPED_TRACE(name);
    const fs::path back = dir_ / (std::string(name) + ".jpg");
    ASSERT_EQ(
        RunCliCommand("filter gamma '" + (dir_ / name).string() + "' '" + back.string() + "'"), 0);
    EXPECT_EQ(ExifValue(back, "Exif.Photo.DateTimeOriginal"), "2024:07:14 10:30:00");
    EXPECT_EQ(ExifValue(back, "Exif.Image.Make"), "Phonemaker");
    EXPECT_EQ(ExifValue(back, "Exif.Image.Orientation"), "1");
    EXPECT_EQ(XmpValue(back, "Xmp.dc.title"), "lang=\"x-default\" Plage");
  }
}

TEST_F(PhotoCliTest, MosaicCarriesOnlyTheProgramsName) {
  const fs::path out = dir_ / "mosaic.jpg";
  ASSERT_EQ(RunCliCommand("mosaic '" + photo_.string() + "' '" + out.string() +
                          "' --count 20 --size 20 --quiet"),
            0);
  // Finding this tag shows that the output's EXIF can be read, so the empty values below mean the
  // photo's tags were left out.
  EXPECT_EQ(ExifValue(out, "Exif.Image.Software"), "Tesserine");
  EXPECT_EQ(ExifValue(out, "Exif.Image.Make"), "");
  EXPECT_EQ(ExifValue(out, "Exif.Photo.DateTimeOriginal"), "");
  EXPECT_EQ(XmpValue(out, "Xmp.dc.title"), "");
}

TEST_F(PhotoCliTest, QualityOfTheOutput) {
  // Without --quality a filter keeps the source's; with it, the one asked for.
  ASSERT_EQ(RunCliCommand("filter gamma '" + photo_.string() + "' '" +
                          (dir_ / "kept.jpg").string() + "'"),
            0);
  EXPECT_EQ(Quality(dir_ / "kept.jpg"), 95);
  ASSERT_EQ(RunCliCommand("filter gamma '" + photo_.string() + "' '" + (dir_ / "low.jpg").string() +
                          "' --quality 30"),
            0);
  // 30 differs from both the source's 95 and the mosaic's 80, so neither fallback could pass for
  // it.
  EXPECT_EQ(Quality(dir_ / "low.jpg"), 30);
  // A mosaic is written at 80 unless told otherwise.
  ASSERT_EQ(RunCliCommand("mosaic '" + photo_.string() + "' '" + (dir_ / "m80.jpg").string() +
                          "' --count 20 --size 20"),
            0);
  EXPECT_EQ(Quality(dir_ / "m80.jpg"), 80);
  ASSERT_EQ(RunCliCommand("mosaic '" + photo_.string() + "' '" + (dir_ / "m60.jpg").string() +
                          "' --count 20 --size 20 --quality=60"),
            0);
  EXPECT_EQ(Quality(dir_ / "m60.jpg"), 60);
  // Lossy WebP follows the option too.
  const fs::path webp_low = dir_ / "low.webp", webp_high = dir_ / "high.webp";
  ASSERT_EQ(RunCliCommand("filter gamma '" + photo_.string() + "' '" + webp_low.string() +
                          "' --quality 5"),
            0);
  ASSERT_EQ(RunCliCommand("filter gamma '" + photo_.string() + "' '" + webp_high.string() +
                          "' --quality 95"),
            0);
  // Quality reads JPEG only, so for WebP the file sizes are compared instead.
  EXPECT_LT(fs::file_size(webp_low), fs::file_size(webp_high));

  // 0 and 101 lie just outside the range, and "high" is no number. The parser is called directly,
  // so a.jpg need not exist.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"filter", "gamma", "a.jpg", "b.jpg", "--quality", "0"},
           {"mosaic", "a.jpg", "b.jpg", "--quality", "101"},
           {"mosaic", "a.jpg", "b.jpg", "--quality=high"}}) {
    const ParseResult r = ParseCommandLine(args);
    ASSERT_TRUE(r.error);
    EXPECT_NE(r.error->message.find("--quality"), std::string::npos) << r.error->message;
    EXPECT_NE(r.error->message.find("1 to 100"), std::string::npos) << r.error->message;
  }
}

TEST(JpegQualityTest, EstimatedFromTheQuantisationTables) {
  const Image picture = testing_images::Gradient(40, 30);
  const fs::path path = fs::temp_directory_path() / "tesserine-quality-estimate.jpg";
  // The values lie on both sides of 50, where libjpeg's usual table scaling changes from 5000/q to
  // 200 - 2q percent: 25 gives 200, 75 gives 50.
  for (const int quality : {5, 25, 50, 75, 90, 98, 100}) {
    ASSERT_TRUE(WriteImageFile(picture.View(), path, {.jpeg_quality = quality}));
    EXPECT_EQ(Quality(path), quality);
  }
  fs::remove(path);
  const std::vector<std::uint8_t> not_jpeg(100, 0);
  EXPECT_FALSE(EstimateJpegQuality(not_jpeg));
}

TEST_F(PhotoCliTest, DamagedProfileIsReadWithAWarning) {
  auto image = Exiv2::ImageFactory::open(photo_.string());
  image->readMetadata();
  std::vector<std::uint8_t> junk(300, 0x5A);
  Exiv2::DataBuf profile(junk.data(), static_cast<long>(junk.size()));
  // False turns off Exiv2's own check of the profile. The junk's first four bytes, read as its
  // length, give 1515870810 instead of 300, and the check would refuse it.
  image->setIccProfile(profile, false);
  image->writeMetadata();
  const fs::path out = dir_ / "out.png", said = dir_ / "said.txt";
  // The exit code must still be 0: the damage costs the profile, not the picture. Error output is
  // kept in said.txt for the check below.
  ASSERT_EQ(
      RunCliCommand("filter gamma '" + photo_.string() + "' '" + out.string() + "'", said.string()),
      0);
  EXPECT_TRUE(ReadImageFile(out));
  EXPECT_NE(Text(said).find("warning: " + photo_.string() + ": damaged colour profile ignored"),
            std::string::npos)
      << Text(said);
}

}  // namespace
}  // namespace tesserine::cli
