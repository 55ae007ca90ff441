/*
 * Exercises the picture reader and writer through their public calls: synthetic gradients are
 * written to disk, read back and compared, and prepared data files are read and probed at chosen
 * pixels. Tests that touch the disk share a fixture whose dir_ is created before each test and
 * deleted after it. The round-trip table drives one parameterised test, which checks our own
 * reader first and then hands the file to an outside tool where that tool is installed. Failure
 * cases look for an Error naming the file, and for a folder holding nothing unexpected. Tests do
 * not depend on one another's order; the one about loaded modules reruns itself in a new process
 * for that reason.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "file_faults.h"
#include "imaging/codecs/image_file.h"
#include "imaging/codecs/magick_codec.h"
#include "imaging/codecs/module_loader.h"
#include "imaging/error.h"
#include "shell_tools.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;

const fs::path kData = TESSERINE_TEST_DATA;

// Smooth in both directions so that lossy formats stay close, distinct enough in every channel
// that a swapped channel or a shifted row shows.
Image Gradient(int width, int height) {
  // Red follows x, green follows y and blue falls along the diagonal, so each channel has its own
  // direction. In a 37-pixel-wide picture, x = 18 gives red 18 * 255 / 36 = 127. std::max(1, ...)
  // keeps a picture one pixel wide or high from dividing by zero.
  Image image(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = image.Row(y);
    for (int x = 0; x < width; ++x, p += 3) {
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
      // The divisor is the largest value x + y can reach, so blue runs from exactly 255 at the top
      // left to 0 at the bottom right and never leaves the byte range.
      p[2] = static_cast<std::uint8_t>(255 - (x + y) * 255 / std::max(1, width + height - 2));
    }
  }
  return image;
}

// Sums the difference of each pair of bytes, which are promoted to int so that a negative
// difference survives until std::abs. The loop is bounded by a's size alone, so b must hold at
// least as many bytes. An empty a gives 0 / 0, a NaN, which fails the comparisons made with the
// result.
double MeanAbsDiff(const Image& a, const Image& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.ByteSize(); ++i) sum += std::abs(a.Data()[i] - b.Data()[i]);
  return sum / static_cast<double>(a.ByteSize());
}

// A file that cannot be opened yields an empty vector rather than an error, so a caller sees the
// problem only when it compares or indexes the bytes.
std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opening the stream truncates what was there, so an empty vector leaves a file of zero bytes. The
// data is flushed when the stream is destroyed on return, which lets callers read the file
// straight away.
void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

using testing_tools::HaveTool;
using testing_tools::Quote;
using testing_tools::RunTool;
using testing_tools::ToolResult;

// A fresh folder for each test, removed with everything in it.
class CodecsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a mutable string, and dir_ can
    // be set only after it has succeeded.
    std::string pattern = (fs::temp_directory_path() / "tesserine-codecs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // Entries cannot be deleted from a folder without write permission, so the owner's rights are
    // restored before remove_all. Both calls report through ec, so trouble while cleaning up does
    // not throw out of TearDown.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  // Returns bare names without the folder. Directory order is unspecified, so callers compare the
  // count or a single expected name, never a sequence of several.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path dir_;
};

// ---------------------------------------------------------------------------------------------
// Extension tables

TEST(ImageFileTables, EveryListedExtensionIsReachable) {
  for (const char* ext :
       {"jpg",  "jpeg", "jpe", "jif", "jp2", "j2k", "jpc", "j2c",  "pcx", "dcx",   "gif", "tif",
        "tiff", "fax",  "g3f", "g3n", "png", "bmp", "dib", "rle",  "tga", "targa", "vda", "icb",
        "vst",  "win",  "pxm", "pbm", "pgm", "ppm", "ico", "wbmp", "ps",  "eps",   "pdf", "psd"}) {
    EXPECT_TRUE(CanWriteExtension(ext)) << ext;
  }
  for (const char* ext :
       {"tif",  "tiff", "fax",   "g3n", "g3f", "xif", "gif", "jpg", "jpeg", "jpe", "jif",
        "pcx",  "dcx",  "bmp",   "dib", "rle", "ico", "cur", "png", "dcm",  "dic", "dicom",
        "wmf",  "tga",  "targa", "vda", "icb", "vst", "pix", "pxm", "ppm",  "pgm", "pbm",
        "wbmp", "jp2",  "j2k",   "jpc", "j2c", "crw", "cr2", "nef", "raw",  "pef", "raf",
        "x3f",  "bay",  "orf",   "srf", "mrw", "dcr", "sr2", "psd"}) {
    EXPECT_TRUE(CanReadExtension(ext)) << ext;
  }
  // "JPG" is refused here because the lookups compare lower-case text; turning a path into that
  // form is the job of LowerExtension.
  for (const char* ext : {"", "iev", "lyr", "all", "xyz", "JPG", "txt"}) {
    EXPECT_FALSE(CanReadExtension(ext)) << ext;
    EXPECT_FALSE(CanWriteExtension(ext)) << ext;
  }
}

TEST(ImageFileTables, FormatListsMatchTheLookupsWithoutDuplicates) {
  for (const auto* formats : {&ReadableFormats(), &WritableFormats()}) {
    // The set starts afresh for each list: an extension may be both readable and writable, but
    // must not appear twice within one list, even under two different formats.
    std::set<std::string> seen;
    for (const auto& format : *formats) {
      EXPECT_FALSE(format.name.empty());
      ASSERT_FALSE(format.extensions.empty()) << format.name;
      for (const auto& ext : format.extensions) {
        EXPECT_TRUE(seen.insert(ext).second) << "listed twice: " << ext;
        // The loop walks pointers to the two lists, so comparing addresses tells which list this
        // is and which lookup has to agree with it.
        const bool readable = formats == &ReadableFormats();
        EXPECT_TRUE(readable ? CanReadExtension(ext) : CanWriteExtension(ext)) << ext;
      }
    }
  }
}

TEST(ImageFileTables, LowerExtension) {
  // Only the text after the last dot of the file name counts: a dot in a folder name is ignored,
  // "archive.tar.GZ" gives "gz", and a final dot gives nothing. A leading dot alone marks a hidden
  // file, not an extension, yet "dir/.hidden.PNG" still has one.
  const std::pair<const char*, const char*> cases[] = {
      {"photo.JPG", "jpg"}, {"/a/b.c/picture.Tiff", "tiff"}, {"archive.tar.GZ", "gz"},
      {"no_extension", ""}, {"/a/b.c/no_extension", ""},     {"trailing.", ""},
      {".hidden", ""},      {"dir/.hidden.PNG", "png"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(LowerExtension(path), expected) << path;
}

// ---------------------------------------------------------------------------------------------
// Round trips through every writable extension

enum class Expect {
  kExact,    // lossless: every pixel comes back
  kClose,    // lossy: mean error within the tolerance
  kGray,     // grey levels: each pixel comes back as a grey close to the original's luma
  kBilevel,  // black and white only
  kOther,    // not readable by this extension: only external readers check it
};

struct RoundTrip {
  const char* ext;
  Expect expect;
  double tolerance;     // mean absolute error per channel for kClose
  const char* checker;  // "identify:<FORMAT>", "tiffinfo", "pdf", "ps", "eps"
};

// Each row becomes a test of its own. A newly writable extension needs a row here, or
// EveryWritableExtensionHasARoundTrip fails.
const RoundTrip kRoundTrips[] = {
    {"jpg", Expect::kClose, 3, "identify:JPEG"},
    {"jpeg", Expect::kClose, 3, "identify:JPEG"},
    {"jpe", Expect::kClose, 3, "identify:JPEG"},
    {"jif", Expect::kClose, 3, "identify:JPEG"},
    {"jp2", Expect::kExact, 0, "identify:JP2"},
    {"j2k", Expect::kExact, 0, "identify:J2K"},
    {"jpc", Expect::kExact, 0, "identify:J2K"},
    {"j2c", Expect::kExact, 0, "identify:J2K"},
    {"pcx", Expect::kExact, 0, "identify:PCX"},
    {"dcx", Expect::kExact, 0, "identify:DCX"},
    {"gif", Expect::kClose, 8, "identify:GIF"},
    {"tif", Expect::kExact, 0, "tiffinfo"},
    {"tiff", Expect::kExact, 0, "tiffinfo"},
    {"fax", Expect::kExact, 0, "tiffinfo"},
    {"g3f", Expect::kExact, 0, "tiffinfo"},
    {"g3n", Expect::kExact, 0, "tiffinfo"},
    {"png", Expect::kExact, 0, "identify:PNG"},
    {"bmp", Expect::kExact, 0, "identify:BMP"},
    {"dib", Expect::kExact, 0, "identify:BMP"},
    {"rle", Expect::kExact, 0, "identify:BMP"},
    {"tga", Expect::kExact, 0, "identify:TGA"},
    {"targa", Expect::kExact, 0, "identify:TGA"},
    {"vda", Expect::kExact, 0, "identify:TGA"},
    {"icb", Expect::kExact, 0, "identify:TGA"},
    {"vst", Expect::kExact, 0, "identify:TGA"},
    {"win", Expect::kOther, 0, "identify:TGA"},
    {"pxm", Expect::kExact, 0, "identify:PPM"},
    {"ppm", Expect::kExact, 0, "identify:PPM"},
    {"pgm", Expect::kGray, 0, "identify:PGM"},
    {"pbm", Expect::kBilevel, 0, "identify:PBM"},
    {"ico", Expect::kExact, 0, "identify:ICO"},
    {"wbmp", Expect::kBilevel, 0, "identify:WBMP"},
    {"ps", Expect::kOther, 0, "ps"},
    {"eps", Expect::kOther, 0, "eps"},
    {"pdf", Expect::kOther, 0, "pdf"},
    {"psd", Expect::kExact, 0, "identify:PSD"},
    {"webp", Expect::kClose, 4, "identify:WEBP"},
    {"avif", Expect::kClose, 5, "identify:AVIF"},
    {"heic", Expect::kClose, 5, "identify:HEIC"},
    {"heif", Expect::kClose, 5, "identify:HEIC"},
    {"hif", Expect::kClose, 5, "identify:HEIC"},
    {"jxl", Expect::kClose, 3, "jxlinfo"},
};

// A row of 37 RGB pixels takes 111 bytes, one short of a multiple of four, and 37 one-bit pixels
// leave three bits spare in their fifth byte. The sizes are also written as literals in the
// jxlinfo, tiffinfo and pdfinfo checks below, which must change together with these constants.
constexpr int kWidth = 37;  // odd sizes catch row padding and stride mistakes
constexpr int kHeight = 23;

// Renders a document page at one pixel a point and reads the picture back.
Image Render(const std::string& command, const fs::path& ppm) {
  // The command must write its output to ppm itself; this function only runs it and then loads
  // that path.
  const ToolResult result = RunTool(command);
  // ASSERT macros return void and so cannot be used in a function that returns an Image. The
  // failure is recorded here, and a picture that could not be read becomes a default Image, which
  // the caller's size assertions then judge.
  EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
  auto image = ReadImageFile(ppm);
  EXPECT_TRUE(image.has_value());
  return image ? std::move(*image) : Image();
}

// Joins the temporary folder to the table row, so each extension is written into a folder of its
// own.
class RoundTripTest : public CodecsTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(RoundTripTest, WritesAFileThatReadsBack) {
  const RoundTrip& c = GetParam();
  // A window onto a larger picture, so every writer must honour the row stride.
  const Image canvas = Gradient(kWidth + 5, kHeight + 4);
  // The window takes 37 of the canvas's 42 columns and 23 of its 27 rows, leaving a margin on all
  // four sides. A writer that assumed the next row begins right after the current one would pick
  // up margin pixels and fail the comparison.
  const ImageView view = canvas.View().Sub(3, 2, kWidth, kHeight);
  const Image original = ToImage(view);
  const fs::path path = dir_ / (std::string("picture.") + c.ext);

  ASSERT_TRUE(WriteImageFile(view, path));
  ASSERT_TRUE(fs::exists(path));
  // The folder was empty before the save, so a single entry means that only the finished picture
  // remains.
  EXPECT_EQ(Entries().size(), 1u) << "a temporary file was left behind";

  if (c.expect != Expect::kOther) {
    // Checked first because an unknown extension makes ReadImageFile return an empty optional,
    // which would be harder to tell from other causes.
    ASSERT_TRUE(CanReadExtension(c.ext));
    const auto back = ReadImageFile(path);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->Width(), kWidth);
    ASSERT_EQ(back->Height(), kHeight);
    switch (c.expect) {
      case Expect::kExact:
        EXPECT_TRUE(*back == original);
        break;
      case Expect::kClose:
        // The error is averaged over all bytes of the picture, so a few badly wrong pixels can
        // pass while a swapped channel or a shifted row raises the mean.
        EXPECT_LE(MeanAbsDiff(*back, original), c.tolerance);
        break;
      case Expect::kGray:
        for (int y = 0; y < kHeight; ++y) {
          for (int x = 0; x < kWidth; ++x) {
            const Colour in = original.ReadPixel(x, y), out = back->ReadPixel(x, y);
            // These are the usual luma weights. The window's first pixel is (18, 19, 236), whose
            // luma is 5.4 + 11.2 + 26.9 = 43.4, so with a tolerance of 3 any grey from 41 to 46
            // passes there.
            const double luma = 0.299 * RedOf(in) + 0.587 * GreenOf(in) + 0.114 * BlueOf(in);
            ASSERT_EQ(RedOf(out), GreenOf(out));
            ASSERT_EQ(RedOf(out), BlueOf(out));
            ASSERT_NEAR(RedOf(out), luma, 3.0) << x << "," << y;
          }
        }
        break;
      case Expect::kBilevel: {
        std::set<int> levels(back->Data(), back->Data() + back->ByteSize());
        // Requires both levels, not merely the absence of others: a picture that came back all
        // black or all white fails too.
        EXPECT_EQ(levels, (std::set<int>{0, 255}));
        break;
      }
      // Not reached, because the condition around the switch excludes it; the case keeps the
      // switch complete for the enumeration.
      case Expect::kOther:
        break;
    }
  }

  const std::string checker = c.checker;
  // rfind with position 0 can match only at the start, which makes it a prefix test. The prefix is
  // nine characters long, so substr(9) turns "identify:JPEG" into "JPEG".
  if (checker.rfind("identify:", 0) == 0) {
    // The skip comes after the read-back checks, so those have already run even where the tool is
    // absent; a failure they recorded still counts.
    if (!HaveTool("identify")) GTEST_SKIP() << "identify is not installed";
    const std::string format = checker.substr(9);
    // Putting the format name before the path makes ImageMagick use that decoder, instead of
    // choosing one by the extension or content.
    const ToolResult r = RunTool("identify -format '%m %w %h\\n' " + format + ":" + Quote(path));
    ASSERT_EQ(r.status, 0) << r.output;
    // The leading space anchors the width, so " 37 23" does not match a width such as 137.
    const std::string expected_size = " " + std::to_string(kWidth) + " " + std::to_string(kHeight);
    EXPECT_NE(r.output.find(expected_size), std::string::npos) << r.output;
  } else if (checker == "jxlinfo") {
    if (!HaveTool("jxlinfo")) GTEST_SKIP() << "jxlinfo is not installed";
    const ToolResult r = RunTool("jxlinfo " + Quote(path));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("37x23"), std::string::npos) << r.output;
  } else if (checker == "tiffinfo") {
    if (!HaveTool("tiffinfo")) GTEST_SKIP() << "tiffinfo is not installed";
    const ToolResult r = RunTool("tiffinfo " + Quote(path));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Image Width: 37 Image Length: 23"), std::string::npos) << r.output;
  } else if (checker == "pdf") {
    if (!HaveTool("pdfinfo") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler is missing";
    const ToolResult info = RunTool("pdfinfo " + Quote(path));
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("Page size:       37 x 23 pts"), std::string::npos) << info.output;
    // With -singlefile, pdftoppm adds ".ppm" to the name it is given and no page number, so the
    // command says "page" while the file to read is "page.ppm". At 72 dots an inch, one point
    // becomes one pixel, and the page matches the picture's size.
    const Image page =
        Render("pdftoppm -r 72 -singlefile " + Quote(path) + " " + Quote(dir_ / "page"),
               dir_ / "page.ppm");
    ASSERT_EQ(page.Width(), kWidth);
    ASSERT_EQ(page.Height(), kHeight);
    EXPECT_LE(MeanAbsDiff(page, original),
              6.0);  // JPEG at quality 80, then the renderer's resampling
    // The picture is stored as its JPEG data, not as raw pixels.
    EXPECT_LT(fs::file_size(path), original.ByteSize());
  } else {
    if (!HaveTool("gs")) GTEST_SKIP() << "Ghostscript is not installed";
    // An EPS file describes a figure rather than a page, so Ghostscript is told to crop to its
    // bounding box. The "ps" file is rendered without that switch and has to produce a page of the
    // picture's size by itself.
    const std::string crop = checker == "eps" ? " -dEPSCrop" : "";
    const Image page =
        Render("gs -q -dSAFER -dBATCH -dNOPAUSE -r72" + crop +
                   " -sDEVICE=ppmraw -sOutputFile=" + Quote(dir_ / "page.ppm") + " " + Quote(path),
               dir_ / "page.ppm");
    ASSERT_EQ(page.Width(), kWidth);
    ASSERT_EQ(page.Height(), kHeight);
    EXPECT_LE(MeanAbsDiff(page, original), 6.0);
  }
}

// GoogleTest needs unique parameter names made of letters, digits and underscores, which the
// extensions satisfy. They give names such as
// EveryWritableExtension/RoundTripTest.WritesAFileThatReadsBack/png, so one format can be run by
// filter.
INSTANTIATE_TEST_SUITE_P(EveryWritableExtension, RoundTripTest, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& test) { return std::string(test.param.ext); });

TEST(ImageFileTables, EveryWritableExtensionHasARoundTrip) {
  for (const auto& format : WritableFormats()) {
    for (const auto& ext : format.extensions) {
      // ext is a std::string, so the comparison is by text and not by the address of the table's C
      // string.
      EXPECT_TRUE(std::any_of(std::begin(kRoundTrips), std::end(kRoundTrips),
                              [&](const RoundTrip& c) { return ext == c.ext; }))
          << ext;
    }
  }
}

TEST_F(CodecsTest, UpperCaseExtensionsChooseTheSameFormat) {
  const Image original = Gradient(9, 7);
  const fs::path path = dir_ / "PICTURE.PNG";
  ASSERT_TRUE(WriteImageFile(original.View(), path));
  // The first byte of a PNG file is 0x89, so the letters of its name begin at index 1. at() throws
  // if the file is too short to have that byte.
  EXPECT_EQ(ReadBytes(path).at(1), 'P');  // a PNG signature, not another format
  const auto back = ReadImageFile(path);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(*back == original);
}

TEST_F(CodecsTest, IconsAreScaledDownToFitKeepingProportions) {
  const fs::path path = dir_ / "icon.ico";
  // The longer side sets the scale: 600 shrinks to 256, and 300 * 256 / 600 = 128.
  ASSERT_TRUE(WriteImageFile(Gradient(600, 300).View(), path));
  const auto back = ReadImageFile(path);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Width(), 256);
  EXPECT_EQ(back->Height(), 128);
}

TEST_F(CodecsTest, JpegQualityOptionChangesTheFile) {
  const Image original = Gradient(64, 64);
  ASSERT_TRUE(WriteImageFile(original.View(), dir_ / "low.jpg", {.jpeg_quality = 10}));
  ASSERT_TRUE(WriteImageFile(original.View(), dir_ / "high.jpg", {.jpeg_quality = 100}));
  EXPECT_LT(fs::file_size(dir_ / "low.jpg"), fs::file_size(dir_ / "high.jpg"));
  // File size alone would not show that the option affects quality, so the error against the
  // source is compared as well.
  EXPECT_LT(MeanAbsDiff(*ReadImageFile(dir_ / "high.jpg"), original),
            MeanAbsDiff(*ReadImageFile(dir_ / "low.jpg"), original));
}

TEST_F(CodecsTest, ProgressRisesToOneHundred) {
  const Image original = Gradient(50, 300);
  for (const char* ext : {"jpg", "tif", "png"}) {
    std::vector<int> writes, reads;
    const fs::path path = dir_ / (std::string("p.") + ext);
    ASSERT_TRUE(WriteImageFile(original.View(), path, {}, [&](int p) { writes.push_back(p); }));
    ASSERT_TRUE(ReadImageFile(path, [&](int p) { reads.push_back(p); }).has_value());
    for (const auto* seen : {&writes, &reads}) {
      ASSERT_FALSE(seen->empty()) << ext;
      // Repeated values are allowed, but a step backwards is not. Together with a first value of
      // at least 0 and a last value of 100, this keeps each report within 0 to 100.
      EXPECT_TRUE(std::is_sorted(seen->begin(), seen->end())) << ext;
      EXPECT_GE(seen->front(), 0) << ext;
      EXPECT_EQ(seen->back(), 100) << ext;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Conversion of what other programs write to 24-bit RGB

struct Probe {
  int x, y;
  Colour colour;
};

// The tolerance applies to each channel separately; 0 demands the exact colour.
struct Conversion {
  const char* file;
  int width, height;
  std::vector<Probe> probes;
  int tolerance;
};

TEST(ImageFileConversion, EveryPictureBecomesRgb) {
  const Colour red = MakeColour(255, 0, 0), white = MakeColour(255, 255, 255);
  const Colour kPhotoRed = MakeColour(220, 30, 30), kPhotoBlue = MakeColour(30, 30, 220);
  const Colour kPngNamedColour = MakeColour(0, 0, 128);
  // Probes sit well inside areas of one colour, because lossy formats blur the edges: in the 16 x
  // 8 photos the colours are sampled at x = 2 and x = 13, far from the middle. Orientation 6 asks
  // for a quarter turn clockwise, so the left side of the stored picture becomes the top. That is
  // why exif_photo.jpg is expected as 8 x 16, with red probed at y = 3 and blue at y = 12.
  const Conversion cases[] = {
      // Transparent pixels are composited on white.
      {"alpha.png", 2, 1, {{0, 0, red}, {1, 0, white}}, 0},
      {"alpha.gif", 2, 1, {{0, 0, red}, {1, 0, white}}, 0},
      {"gray16.png", 2, 1, {{0, 0, MakeColour(0, 0, 0)}, {1, 0, white}}, 0},
      // Only the first frame of an animation.
      {"two_frames.gif", 4, 4, {{0, 0, red}, {3, 3, red}}, 0},
      {"cmyk.jpg", 8, 8, {{4, 4, MakeColour(200, 40, 40)}}, 12},
      // A .dib may lack the "BM" file header.
      {"headerless.dib", 3, 2, {{0, 0, red}, {2, 1, red}}, 0},
      // Vector pictures are drawn at their declared size.
      {"red_rectangle.wmf", 100, 50, {{50, 25, red}}, 0},
      // Photos of the newer formats, made by their own tools: red on the left, blue on the right.
      {"photo.webp", 16, 8, {{2, 4, kPhotoRed}, {13, 4, kPhotoBlue}}, 12},
      {"photo.heic", 16, 8, {{2, 4, kPhotoRed}, {13, 4, kPhotoBlue}}, 16},
      {"photo.avif", 16, 8, {{2, 4, kPhotoRed}, {13, 4, kPhotoBlue}}, 16},
      {"photo.jxl", 16, 8, {{2, 4, kPhotoRed}, {13, 4, kPhotoBlue}}, 0},
      {"alpha.webp", 16, 8, {{2, 4, kPhotoRed}, {13, 4, white}}, 0},
      {"anim.webp", 8, 8, {{0, 0, red}, {7, 7, red}}, 0},
      // Stored sideways (EXIF orientation 6) in Adobe RGB by another program: turned upright.
      {"exif_photo.jpg", 8, 16, {{4, 3, kPhotoRed}, {4, 12, kPhotoBlue}}, 40},
      // Files whose extension lies are read by their content.
      {"png_named.jpg", 8, 8, {{0, 0, kPngNamedColour}, {7, 7, MakeColour(224, 224, 128)}}, 0},
      {"heic_named.jpg", 16, 8, {{2, 4, kPhotoRed}, {13, 4, kPhotoBlue}}, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto image = ReadImageFile(kData / c.file);
    ASSERT_TRUE(image.has_value());
    // The size is asserted before any probe, so that ReadPixel is not called with coordinates
    // outside an unexpectedly small picture. A failed assertion ends the whole test, including the
    // cases after it.
    ASSERT_EQ(image->Width(), c.width);
    ASSERT_EQ(image->Height(), c.height);
    for (const auto& probe : c.probes) {
      const Colour got = image->ReadPixel(probe.x, probe.y);
      EXPECT_NEAR(RedOf(got), RedOf(probe.colour), c.tolerance) << probe.x << "," << probe.y;
      EXPECT_NEAR(GreenOf(got), GreenOf(probe.colour), c.tolerance) << probe.x << "," << probe.y;
      EXPECT_NEAR(BlueOf(got), BlueOf(probe.colour), c.tolerance) << probe.x << "," << probe.y;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Bad input

void ExpectReadError(const fs::path& path, const std::string& reason) {
  try {
    (void)ReadImageFile(path);
    // Reached when a picture or an empty optional is returned, as both mean that no error was
    // raised. An exception of another type is not caught here and fails the calling test.
    ADD_FAILURE() << path << " was read without error";
  } catch (const Error& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(path.string()), std::string::npos) << message;
    EXPECT_NE(message.find(reason), std::string::npos) << message;
  }
}

TEST(ImageFileBadInput, EachFailureIsReportedWithTheFileAndTheReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"truncated.jpg", "the JPEG data is truncated"},
      {"truncated.png", "truncated"},
      {"corrupt.png", "corrupt"},
      {"truncated.gif", "corrupt"},
      {"bomb.png", "too large"},
      {"bomb.jpg", "too large"},
      {"bomb.tif", "too large"},
      {"bomb.bmp", "too large"},
      {"tall.wmf", "too large for ImageMagick's limits"},
      {"bad_header.wmf", "corrupt Windows metafile (its header does not add up)"},
      {"many_tiles.j2k", "16000000 tiles in"},
      {"tall_tiled.j2k", "too large"},
  };
  // ExpectReadError records failures without stopping, so the remaining files are still tried
  // after one of them fails.
  for (const auto& [file, reason] : cases) {
    SCOPED_TRACE(file);
    ExpectReadError(kData / file, reason);
  }
}

TEST_F(CodecsTest, MissingAndEmptyFilesAreReported) {
  ExpectReadError(dir_ / "missing.png", "does not exist");
  WriteBytes(dir_ / "empty.png", {});
  ExpectReadError(dir_ / "empty.png", "empty");
  WriteBytes(dir_ / "empty.gif", {});
  ExpectReadError(dir_ / "empty.gif", "empty");
  fs::create_directory(dir_ / "folder.png");
  ExpectReadError(dir_ / "folder.png", "folder");
}

TEST_F(CodecsTest, ContentOfAnotherFormatIsReadAsWhatItIs) {
  const Image original = Gradient(8, 8);
  ASSERT_TRUE(WriteImageFile(original.View(), dir_ / "real.png"));
  // The same PNG bytes are stored under each name below. PNG is lossless, so the pixels can be
  // compared exactly whatever the extension says.
  const auto png = ReadBytes(dir_ / "real.png");
  for (const char* name : {"fake.tif", "fake.jp2", "fake.j2k", "fake.gif", "fake.bmp", "fake.psd",
                           "fake.ppm", "fake.webp", "fake.heic", "fake.jxl"}) {
    SCOPED_TRACE(name);
    WriteBytes(dir_ / name, png);
    const auto back = ReadImageFile(dir_ / name);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == original);
  }
  // Formats without a signature go by their extension alone: camera raw files are TIFF inside.
  WriteBytes(dir_ / "fake.nef", png);
  ExpectReadError(dir_ / "fake.nef", "not a camera raw file");
  // Content that no format claims is still named by the format its extension promised.
  const std::pair<const char*, const char*> cases[] = {
      {"text.tif", "not a TIFF file"},
      {"text.webp", "not a WebP file"},
      {"text.heic", "not a HEIF or AVIF file"},
      {"text.jxl", "not a JPEG XL file"},
  };
  // Sixty-four identical letters form no known signature, and the content is not empty, so the
  // failure cannot be the one for empty files.
  const std::vector<std::uint8_t> text(64, 'x');
  for (const auto& [name, reason] : cases) {
    SCOPED_TRACE(name);
    WriteBytes(dir_ / name, text);
    ExpectReadError(dir_ / name, reason);
  }
}

// Every format we write, cut short, must fail cleanly rather than crash or return garbage.
TEST_F(CodecsTest, TruncatedFilesOfEveryReadableFormatFail) {
  const Image original = Gradient(40, 30);
  for (const char* ext :
       {"jpg", "png", "tif", "jp2", "j2k", "gif",  "bmp",  "pcx",  "dcx",  "tga",
        "ppm", "pgm", "pbm", "psd", "ico", "wbmp", "webp", "avif", "heic", "jxl"}) {
    SCOPED_TRACE(ext);
    const fs::path whole = dir_ / (std::string("whole.") + ext);
    const fs::path cut = dir_ / (std::string("cut.") + ext);
    ASSERT_TRUE(WriteImageFile(original.View(), whole));
    auto bytes = ReadBytes(whole);
    // Keeps the first half, rounded down, so the start of the file survives and only its later
    // data is lost.
    bytes.resize(bytes.size() / 2);
    WriteBytes(cut, bytes);
    // Only an Error passes. An empty optional, a partly filled picture or another exception type
    // counts as a failure.
    EXPECT_THROW((void)ReadImageFile(cut), Error);
  }
}

TEST_F(CodecsTest, CodeStreamClaimingAHugePictureIsRefusedBeforeDecoding) {
  ASSERT_TRUE(WriteImageFile(Gradient(16, 16).View(), dir_ / "small.j2k"));
  auto bytes = ReadBytes(dir_ / "small.j2k");
  // SOC, then SIZ: marker, length, capabilities, then the picture's width and height.
  ASSERT_EQ(bytes.at(2), 0xFF);
  ASSERT_EQ(bytes.at(3), 0x51);
  // The 2-byte SOC marker, the SIZ marker at offset 2, its length at 4 and the capabilities at 6
  // put the width at offset 8 and the height at 12, both big-endian. The rest still describes the
  // 16 x 16 picture, so only the header claims 100000 x 100000 pixels, about 30 GB as RGB.
  for (int i : {8, 12}) {  // 100000 = 0x000186A0
    bytes[i] = 0x00, bytes[i + 1] = 0x01, bytes[i + 2] = 0x86, bytes[i + 3] = 0xA0;
  }
  WriteBytes(dir_ / "huge.j2k", bytes);
  ExpectReadError(dir_ / "huge.j2k", "too large");
}

// ---------------------------------------------------------------------------------------------
// Unknown extensions and decoding from memory

TEST_F(CodecsTest, UnknownExtensionsWriteNothingAndReadNothing) {
  const Image original = Gradient(4, 4);
  // "picture.cur" belongs here although cursors can be read: the extension is in the readable list
  // but not the writable one.
  for (const char* name : {"picture.xyz", "picture", "picture.iev", "picture.cur"}) {
    try {
      WriteImageFile(original.View(), dir_ / name);
      ADD_FAILURE() << name << " was written";
    } catch (const Error& e) {
      // The kind sets a format nobody can write apart from a failure of the disk or the folder.
      EXPECT_EQ(e.kind(), ErrorKind::kUnknownFormat) << name;
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(Entries().empty());
  // Reading answers an unknown extension with an empty optional where writing throws. It does so
  // even though this file does not exist, whereas a missing .png is an error.
  EXPECT_FALSE(ReadImageFile(dir_ / "missing.xyz").has_value());
  WriteBytes(dir_ / "some.txt", {'h', 'i'});
  EXPECT_FALSE(ReadImageFile(dir_ / "some.txt").has_value());
}

TEST_F(CodecsTest, MemoryDecodingGoesByContentThenByHint) {
  const Image original = Gradient(12, 10);
  for (const char* ext : {"png", "tif", "bmp", "gif", "jp2", "psd"}) {
    SCOPED_TRACE(ext);
    ASSERT_TRUE(WriteImageFile(original.View(), dir_ / (std::string("m.") + ext)));
    const auto bytes = ReadBytes(dir_ / (std::string("m.") + ext));
    // A wrong hint does not matter when the content has a signature.
    const Image image = ReadImageMemory(bytes, "jpg", "download");
    // Only the size is compared, since GIF's palette can alter the colours. The hint "jpg" is
    // wrong for all six formats in the list.
    EXPECT_EQ(image.Width(), 12) << ext;
    EXPECT_EQ(image.Height(), 10) << ext;
  }
  // Targa has no signature: only the hint says what it is.
  ASSERT_TRUE(WriteImageFile(original.View(), dir_ / "m.tga"));
  const auto tga = ReadBytes(dir_ / "m.tga");
  EXPECT_TRUE(ReadImageMemory(tga, "tga", "download") == original);
  try {
    (void)ReadImageMemory(tga, "xyz", "download from example");
    ADD_FAILURE() << "unknown content was decoded";
  } catch (const Error& e) {
    // The last argument of ReadImageMemory takes the place of a path, so the message can say where
    // the bytes came from.
    EXPECT_NE(std::string(e.what()).find("download from example"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------------------------
// Saving safely

TEST_F(CodecsTest, SavingIntoAMissingFolderFailsClearly) {
  const fs::path path = dir_ / "no" / "such" / "picture.png";
  try {
    WriteImageFile(Gradient(4, 4).View(), path);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("does not exist"), std::string::npos) << e.what();
  }
  // Two levels of the path are missing; an empty folder here shows that the save created neither
  // of them.
  EXPECT_TRUE(Entries().empty());
}

TEST_F(CodecsTest, SavingOverAnExistingFileReplacesItKeepingItsMode) {
  const fs::path path = dir_ / "picture.bmp";
  WriteBytes(path, std::vector<std::uint8_t>(10, 'x'));
  // Mode 0640 differs both from the 0644 that the common umask of 022 gives a new file and from
  // the 0600 that mkstemp gives, so the check passes only if the old file's mode is carried over.
  const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(path, mode);
  const Image original = Gradient(6, 5);
  ASSERT_TRUE(WriteImageFile(original.View(), path));
  EXPECT_TRUE(*ReadImageFile(path) == original);
  EXPECT_EQ(fs::status(path).permissions(), mode);
  EXPECT_EQ(Entries().size(), 1u);
}

// A write that fails halfway (here: the file-size limit, which binds even for root) must leave
// the existing picture whole and no temporary file behind.
// A save that fails half-way, on a full disk or in a folder that cannot be written to, leaves the
// file it was replacing whole and no temporary file behind, whatever the writer.
TEST_F(CodecsTest, FailedSaveLeavesTheExistingFileWhole) {
  const std::vector<std::uint8_t> old_content(100, 'x');
  for (const char* ext : {"bmp", "jpg", "png", "tif", "pdf", "jp2", "gif"}) {
    for (const bool disk_full : {true, false}) {
      SCOPED_TRACE(std::string(ext) + (disk_full ? " on a full disk" : " in a read-only folder"));
      const fs::path path = dir_ / (std::string("picture.") + ext);
      WriteBytes(path, old_content);
      std::string message;
      try {
        if (disk_full) {
          // The guard lives only inside this block. It is destroyed as the exception leaves,
          // before the handler and the checks below run, so they read the folder without the
          // simulated fault.
          const DiskFull full(512);
          WriteImageFile(Gradient(200, 200).View(), path);
        } else {
          const ReadOnlyFolder read_only(dir_);
          WriteImageFile(Gradient(200, 200).View(), path);
        }
      } catch (const Error& e) {
        message = e.what();
      }
      // A save that wrongly succeeds leaves message empty, so this check catches a missing error
      // as well as one that fails to name the file.
      EXPECT_NE(message.find(path.string()), std::string::npos) << "no error naming the file";
      EXPECT_EQ(ReadBytes(path), old_content);
      EXPECT_EQ(Entries(), std::vector<std::string>{path.filename().string()});
      // Clears the folder for the next round, which expects its own file to be the only entry.
      fs::remove(path);
    }
  }
}

// ImageMagick caps picture sizes by system policy (often 16384 pixels a side) and, through its
// C++ interface, aborts the process when a picture passes them; a save must fail cleanly instead.
TEST_F(CodecsTest, PicturesPastImageMagicksLimitsFailCleanly) {
  // 20000 pixels is past the usual limit of 16384, but the policy differs between systems, so two
  // outcomes are accepted: a full round trip, or an Error that names the file and leaves nothing
  // behind. An abort would end the whole test program.
  const Image wide(20000, 2, MakeColour(10, 200, 30));
  const fs::path path = dir_ / "wide.gif";
  try {
    ASSERT_TRUE(WriteImageFile(wide.View(), path));
    const auto back = ReadImageFile(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->Width(), 20000);
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    EXPECT_TRUE(Entries().empty());
  }
}

// The files mapped into this process that belong to the program's modules or to the heavy
// libraries they hold.
std::vector<std::string> HeavyLibrariesMapped() {
  std::ifstream maps("/proc/self/maps");
  std::set<std::string> found;
  for (std::string line; std::getline(maps, line);) {
    for (const char* name :
         {"/lib/tesserine/", "libMagick", "libheif", "libjxl", "libraw", "libcurl"}) {
      // In /proc/self/maps the path comes last on the line and the fields before it hold no slash,
      // so cutting from the first slash leaves just the path. A library is mapped in several
      // pieces, and the set reduces them to one entry in sorted order.
      if (line.find(name) != std::string::npos) found.insert(line.substr(line.find('/')));
    }
  }
  return {found.begin(), found.end()};
}

// Loading ImageMagick and the other heavy libraries costs every run a noticeable delay, so the
// formats our own codecs handle must never load their modules, whether a file is read by its
// extension or recognised from its content.
TEST_F(CodecsTest, CommonFormatsLoadNoModule) {
  // The variable marks the child process. Without it the child would start another copy of itself,
  // and so on without end.
  if (std::getenv("TESSERINE_FRESH_PROCESS") == nullptr) {
    // Earlier tests in this process may have loaded some: repeat the test in a process of its own.
    const ToolResult r =
        RunTool("TESSERINE_FRESH_PROCESS=1 " + Quote(fs::read_symlink("/proc/self/exe")) +
                " --gtest_filter=CodecsTest.CommonFormatsLoadNoModule");
    // The child's exit status carries the verdict, and its output is shown on failure, since its
    // assertions are not visible in this process.
    EXPECT_EQ(r.status, 0) << r.output;
    return;
  }
  EXPECT_FALSE(MagickStarted()) << "started before any picture was read";
  const Image original = Gradient(8, 8);
  (void)ReadableFormats(), (void)WritableFormats(), (void)CanReadExtension("gif");
  for (const char* ext : {"jpg", "png", "tif", "webp", "jp2", "bmp", "ppm", "tga", "pdf"}) {
    const fs::path path = dir_ / (std::string("p.") + ext);
    ASSERT_TRUE(WriteImageFile(original.View(), path)) << ext;
  }
  // The files of the loop above serve as input here, so it must run first. Each is read once by
  // path and once from memory, covering both ways of choosing a codec.
  for (const char* ext : {"jpg", "png", "tif", "webp", "jp2"}) {
    const fs::path path = dir_ / (std::string("p.") + ext);
    ASSERT_TRUE(ReadImageFile(path).has_value()) << ext;
    (void)ReadImageMemory(ReadBytes(path), "", "memory");
  }
  // These checks come after both loops and before the HEIC read below, which loads a module on
  // purpose and would make them fail.
  EXPECT_FALSE(MagickStarted());
  EXPECT_EQ(LoadedModules(), std::vector<std::string>{});
  EXPECT_EQ(HeavyLibrariesMapped(), std::vector<std::string>{});
  // The check itself sees a module once one is loaded.
  ASSERT_TRUE(ReadImageFile(fs::path(TESSERINE_TEST_DATA) / "photo.heic").has_value());
  EXPECT_EQ(LoadedModules(), std::vector<std::string>{"heif"});
  // If the names searched for in the process map went out of date, the empty list above would
  // prove nothing; this expectation would then fail.
  EXPECT_FALSE(HeavyLibrariesMapped().empty());
}

TEST_F(CodecsTest, SavingIntoAReadOnlyFolderFailsClearly) {
  {
    // The inner block ends the guard's life before Entries lists the folder.
    const ReadOnlyFolder read_only(dir_);
    EXPECT_THROW(WriteImageFile(Gradient(4, 4).View(), dir_ / "picture.png"), Error);
  }
  EXPECT_TRUE(Entries().empty());
}

}  // namespace
}  // namespace tesserine
