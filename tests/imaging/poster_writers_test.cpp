// Posters written band by band (a pyramidal TIFF, a JPEG and a PNG stream), read back by the
// program and by other programs' readers, and the resolution the ordinary writers record.
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "file_faults.h"
#include "folder_and_warnings.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/image_file.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/jpeg_parallel.h"
#include "imaging/codecs/photo_metadata.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/codecs/poster_reader.h"
#include "imaging/codecs/poster_stream.h"
#include "imaging/codecs/poster_tiff.h"
#include "imaging/codecs/tiff_codec.h"
#include "imaging/parallel.h"
#include "shell_tools.h"
#include "test_images.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;

// A gradient with a fine texture in every channel: a tile put in the wrong place, a row shifted
// or a halving made of the wrong pixels all show.
Image Textured(int width, int height) {
  Image picture = testing_images::Gradient(width, height);
  for (int y = 0; y < height; ++y) {
    // The XOR changes the low five bits alone, so a byte moves by at most 31 and the gradient
    // still dominates. k counts bytes, not pixels, so the three channels of a pixel get different
    // patterns: byte 7 of row 3 is XORed with (35 + 33) & 31 = 4. One pixel to the right adds 15
    // and one row down adds 11, which is why a small shift shows.
    for (int k = 0; k < 3 * width; ++k) picture.Row(y)[k] ^= (k * 5 + y * 11) & 0x1F;
  }
  return picture;
}

// The picture and its halvings, level 0 first, down to `levels` levels.
std::vector<Image> Pyramid(const Image& picture, int levels) {
  // Level 0 is a copy of the picture and is there even when `levels` is 0 or 1. Each further level
  // is halved from the one before it, not from the original, so the rounding builds up step by
  // step; the lossless tests compare these levels exactly.
  std::vector<Image> out = {picture};
  while (static_cast<int>(out.size()) < levels) out.push_back(testing_images::Halved(out.back()));
  return out;
}

// Copies a rectangle out into a picture of its own, so that it can be compared whole with what
// ReadRegion returns. The callers keep the rectangle inside the picture.
Image Crop(const Image& picture, int x, int y, int w, int h) {
  return ToImage(picture.View().Sub(x, y, w, h));
}

// Writes the picture in the bands the writer asks for, then commits.
void WriteInBands(PosterWriter& writer, const Image& picture) {
  // A band height of 0 would keep the loop below from advancing. The ASSERT leaves this helper
  // alone, without a commit, and the calling test goes on to its own checks.
  const int band = writer.BandHeight();
  ASSERT_GT(band, 0);
  // The last band is cut to the rows that are left: 1300 rows in bands of 512 would go out as 512,
  // 512 and 276. A writer refuses a band of another height, so the cut has to be exact.
  for (int top = 0; top < picture.Height(); top += band) {
    writer.WriteBand(
        picture.View().Sub(0, top, picture.Width(), std::min(band, picture.Height() - top)));
  }
  // Reached only when no band threw. An exception from WriteBand passes straight to the test, and
  // the writer is then destroyed uncommitted.
  writer.Commit();
}

// A file that cannot be opened gives an empty vector rather than an error, so tests that depend on
// the content check its size or compare it with something known.
std::vector<std::uint8_t> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using testing_tools::HaveTool;
using testing_tools::Quote;
using testing_tools::ToolResult;

// The tools' warnings on standard error are left out of what is read.
ToolResult RunTool(const std::string& command) {
  return testing_tools::RunTool(command, testing_tools::ToolErrors::kDropped);
}

// A newline at the end of the text adds no empty last line: "300 300\n" is one entry, and empty
// text gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The search resumes one character after the last match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// Pixels per inch as ImageMagick reads them from a file: "x y" rounded, or the unit it found
// when there is none it can convert.
std::vector<std::string> ImageMagickResolutions(const fs::path& path) {
  // Gives one entry for each line `identify` prints, which is one per page of a TIFF. A tool that
  // failed prints nothing here and gives an empty list, which no expected value in these tests
  // equals.
  std::vector<std::string> out;
  for (const std::string& line :
       Lines(RunTool("identify -format '%x %y %U\\n' " + Quote(path)).output)) {
    double x = 0, y = 0;
    char unit[64] = "";
    // %63s leaves room for the terminating zero in the 64 bytes of `unit`. A line without all
    // three fields is kept with a prefix, so that it shows in the failure message instead of being
    // dropped.
    if (std::sscanf(line.c_str(), "%lf %lf %63s", &x, &y, unit) != 3) {
      out.push_back("unreadable: " + line);
      continue;
    }
    const std::string u = unit;
    // A density stored per centimetre comes back slightly off, hence the rounding below: 118.11 x
    // 2.54 = 299.9994, which becomes 300. The factor 0 stands for a unit with no conversion, and
    // then the unit's own name is returned.
    const double per_inch = u == "PixelsPerInch" ? 1 : u == "PixelsPerCentimeter" ? 2.54 : 0;
    out.push_back(per_inch == 0 ? u
                                : std::to_string(std::lround(x * per_inch)) + " " +
                                      std::to_string(std::lround(y * per_inch)));
  }
  return out;
}

// Sets the worker count back to 0 when the test's scope ends, also when an ASSERT returns early or
// an exception passes through, so that later tests in the process do not run with the last count
// tried here.
struct WorkerCountGuard {
  ~WorkerCountGuard() { SetWorkerCount(0); }
};

// Gives each test a folder to write in, `folder_`, through its base class. Most checks on failed
// writes compare the folder's whole content, so a test that loops over writers has to remove its
// file before the next round.
class PosterTest : public FolderAndWarningsTest {
 protected:
  PosterTest() : FolderAndWarningsTest("tesserine-posters") {}

  // Lists everything directly in the folder, not just the expected file, so a temporary file left
  // behind by a writer fails the comparison as well. The set makes the order of the directory
  // irrelevant.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
};

// ---------------------------------------------------------------------------------------------
// The pyramidal TIFF

struct TiffCase {
  // Also becomes the last part of the test's name, so it must be unique and made of letters and
  // digits, without spaces.
  const char* name;
  int width;
  int height;
  TiffCompression compression;
  // kBig asks for BigTIFF even though these files are small; with kBySize pictures of this size
  // are expected to come out as classic TIFF.
  TiffOffsets offsets;
  // The full size plus the halvings needed until the longer side fits in one tile. The counts go
  // with a tile side of 256: 1100, 550, 275 and about 138 make four levels, while 200 already fits
  // and makes one.
  int levels;
};

// Odd sizes everywhere, so that the last tile of each row and column is partial at every level.
const TiffCase kTiffCases[] = {
    {"DeflateClassic", 613, 419, TiffCompression::kDeflate, TiffOffsets::kBySize, 3},
    {"DeflateBig", 1100, 530, TiffCompression::kDeflate, TiffOffsets::kBig, 4},
    {"JpegClassic", 1100, 530, TiffCompression::kJpeg, TiffOffsets::kBySize, 4},
    {"JpegBig", 613, 419, TiffCompression::kJpeg, TiffOffsets::kBig, 3},
    {"OneTile", 200, 120, TiffCompression::kDeflate, TiffOffsets::kBySize, 1},
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the bytes of the struct. It has to stay in the namespace of TiffCase to be found.
void PrintTo(const TiffCase& c, std::ostream* out) {
  *out << c.name;
}

// Runs its tests once for each entry of kTiffCases. The parameter comes in through
// WithParamInterface because PosterTest is already a fixture. Write makes the file, Picture
// chooses content that suits the compression, and ExpectLevel applies the matching comparison, so
// a test body need not know which case it runs.
class TiffPosterTest : public PosterTest, public ::testing::WithParamInterface<TiffCase> {
 protected:
  bool Lossless() const { return GetParam().compression == TiffCompression::kDeflate; }

  // Lossless files are checked against a textured picture, pixel for pixel; JPEG ones against a
  // smooth one, within JPEG's error.
  Image Picture() const {
    const TiffCase& c = GetParam();
    return Lossless() ? Textured(c.width, c.height) : testing_images::Gradient(c.width, c.height);
  }

  fs::path Write(const Image& picture, int dpi = 300) {
    const fs::path path = folder_ / "poster.tif";
    PosterOptions options;
    options.dpi = dpi;
    options.tiff_compression = GetParam().compression;
    // The writer is a temporary that lives to the end of this statement, so it is committed and
    // destroyed before the path is returned and the file is read.
    WriteInBands(
        *OpenTiffPosterWriter(path, picture.Width(), picture.Height(), options, GetParam().offsets),
        picture);
    return path;
  }

  void ExpectLevel(const Image& read, const Image& expected, const std::string& who) const {
    // The sizes come first because comparing pixels makes sense only for equal sizes. These
    // ASSERTs return from this helper alone; the test goes on to the next level or reader, and
    // `who` tells them apart in the output.
    ASSERT_EQ(read.Width(), expected.Width()) << who;
    ASSERT_EQ(read.Height(), expected.Height()) << who;
    if (Lossless()) {
      EXPECT_TRUE(read == expected) << who;
    } else {
      EXPECT_LT(testing_images::MeanAbsDifference(read, expected), 1.5) << who;
    }
  }
};

// Checks the file from the outside in: the folder, the header bytes, then each level through the
// program's reader, and the first page through DecodeTiff. Reading a level as one region takes in
// its partial tiles at the right and bottom edges.
TEST_P(TiffPosterTest, EveryLevelReadsBackAsThePictureHalvedAgainAndAgain) {
  const TiffCase& c = GetParam();
  const Image picture = Picture();
  const fs::path path = Write(picture);
  EXPECT_EQ(Entries(), std::set<std::string>{"poster.tif"});

  const std::vector<std::uint8_t> bytes = Bytes(path);
  ASSERT_GE(bytes.size(), 16u);
  // 'I' marks little-endian order, so the low byte of the version number is at offset 2: 42 for
  // classic TIFF and 43 for BigTIFF.
  EXPECT_EQ(bytes[0], 'I');
  EXPECT_EQ(bytes[2], c.offsets == TiffOffsets::kBig ? 43 : 42) << "classic or BigTIFF";

  const auto reader = OpenPosterReader(path);
  // An ASSERT, because the loop below indexes `expected` and asks the reader for exactly c.levels
  // levels.
  ASSERT_EQ(reader->Levels(), c.levels);
  const std::vector<Image> expected = Pyramid(picture, c.levels);
  for (int k = 0; k < c.levels; ++k) {
    SCOPED_TRACE("level " + std::to_string(k));
    EXPECT_EQ(reader->LevelWidth(k), expected[k].Width());
    EXPECT_EQ(reader->LevelHeight(k), expected[k].Height());
    ExpectLevel(reader->ReadRegion(k, 0, 0, expected[k].Width(), expected[k].Height()), expected[k],
                "the program's reader");
  }
  // The smallest level fits in one tile.
  EXPECT_LE(std::max(expected.back().Width(), expected.back().Height()), kPosterTileSide);
  // The first page is what an ordinary TIFF reader shows.
  ExpectLevel(DecodeTiff(bytes, "poster.tif"), picture, "libtiff's RGBA reader");
}

TEST_P(TiffPosterTest, LibtiffVipsAndImageMagickReadThePyramidAndItsResolution) {
  for (const char* tool : {"tiffinfo", "tiffcp", "vips", "vipsheader", "identify", "convert"}) {
    // One missing tool skips the whole test, since the loop below uses them together on each
    // level. GTEST_SKIP returns from the test, so nothing is written.
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
  }
  const TiffCase& c = GetParam();
  const Image picture = Picture();
  const fs::path path = Write(picture);
  const std::vector<Image> expected = Pyramid(picture, c.levels);

  // libtiff: a page a level, the reduced ones marked so, each with the resolution.
  const ToolResult info = RunTool("tiffinfo " + Quote(path));
  ASSERT_EQ(info.status, 0) << info.output;
  EXPECT_EQ(Count(info.output, "TIFF Directory"), static_cast<std::size_t>(c.levels));
  // The full-size page must not carry the mark, hence one fewer than the levels. For the one-tile
  // case the count is 0.
  EXPECT_EQ(Count(info.output, "reduced-resolution image"), static_cast<std::size_t>(c.levels - 1));
  EXPECT_EQ(Count(info.output, "Resolution: 300, 300 pixels/inch"),
            static_cast<std::size_t>(c.levels));
  for (int k = 0; k < c.levels; ++k) {
    SCOPED_TRACE("level " + std::to_string(k));
    const std::string size = "Image Width: " + std::to_string(expected[k].Width()) +
                             " Image Length: " + std::to_string(expected[k].Height());
    EXPECT_NE(info.output.find(size), std::string::npos) << info.output;

    // Each page's pixels through libtiff's copy, libvips and ImageMagick.
    const fs::path copied = folder_ / "copied.tif";
    // The three tools count pages from 0, as the levels do: a ",k" suffix for tiffcp, "[page=k]"
    // for vips and "[k]" for ImageMagick. The suffix goes inside the quotes so that the shell does
    // not take the brackets as a pattern. The copies are overwritten on each round, and the ASSERT
    // on the status keeps a failed tool from leaving the previous level's copy to be compared.
    ASSERT_EQ(RunTool("tiffcp -c none " + Quote(path.string() + "," + std::to_string(k)) + " " +
                      Quote(copied))
                  .status,
              0);
    ExpectLevel(DecodeTiff(Bytes(copied), "copied.tif"), expected[k], "tiffcp");
    const fs::path by_vips = folder_ / "vips.png";
    ASSERT_EQ(RunTool("vips copy " + Quote(path.string() + "[page=" + std::to_string(k) + "]") +
                      " " + Quote(by_vips))
                  .status,
              0);
    ExpectLevel(*ReadImageFile(by_vips), expected[k], "vips");
    const fs::path by_magick = folder_ / "magick.png";
    ASSERT_EQ(RunTool("convert " + Quote(path.string() + "[" + std::to_string(k) + "]") + " " +
                      Quote(by_magick))
                  .status,
              0);
    ExpectLevel(*ReadImageFile(by_magick), expected[k], "ImageMagick");
    const ToolResult vips_size =
        RunTool("vipsheader -f width " + Quote(path.string() + "[page=" + std::to_string(k) + "]"));
    EXPECT_EQ(vips_size.output, std::to_string(expected[k].Width()) + "\n");
  }
  // libvips counts the pages and reads the resolution in pixels per millimetre.
  EXPECT_EQ(RunTool("vipsheader -f n-pages " + Quote(path)).output,
            std::to_string(c.levels) + "\n");
  // 300 pixels per inch are 300 / 25.4 = 11.811 per millimetre. Output that is not a number makes
  // std::stod throw, which GoogleTest reports as a failure.
  EXPECT_NEAR(std::stod(RunTool("vipsheader -f xres " + Quote(path)).output), 300 / 25.4, 1e-3);
  // ImageMagick sees every page at 300 pixels per inch.
  EXPECT_EQ(ImageMagickResolutions(path),
            std::vector<std::string>(static_cast<std::size_t>(c.levels), "300 300"));
}

// The reader takes the pyramids libvips writes as well: other tile sizes, its own tables.
TEST_F(PosterTest, PyramidsWrittenByLibvipsAreReadLevelByLevel) {
  // Sizes and pixels of the reduced levels are compared with what vips itself reads from the file,
  // not with Halved, so the way vips halves a picture plays no part. Only level 0 is also held
  // against the source.
  if (!HaveTool("vips")) GTEST_SKIP() << "vips is not installed";
  const Image picture = testing_images::Gradient(1100, 530);
  const fs::path source = folder_ / "source.png";
  ASSERT_TRUE(WriteImageFile(picture.View(), source));
  for (const char* compression : {"jpeg", "deflate"}) {
    SCOPED_TRACE(compression);
    const fs::path path = folder_ / "vips.tif";
    ASSERT_EQ(RunTool("vips tiffsave " + Quote(source) + " " + Quote(path) +
                      " --tile --tile-width 128 --tile-height 128 --pyramid --compression " +
                      compression + " --predictor horizontal")
                  .status,
              0);
    const auto reader = OpenPosterReader(path);
    const int pages = std::stoi(RunTool("vipsheader -f n-pages " + Quote(path)).output);
    // Makes sure that vips really wrote reduced levels; with a single page the loop would check
    // nothing about pyramids.
    ASSERT_GT(pages, 2);
    ASSERT_EQ(reader->Levels(), pages);
    Image level = picture;
    for (int k = 0; k < pages; ++k) {
      SCOPED_TRACE("level " + std::to_string(k));
      const std::string page = Quote(path.string() + "[page=" + std::to_string(k) + "]");
      const int w = reader->LevelWidth(k), h = reader->LevelHeight(k);
      EXPECT_EQ(RunTool("vipsheader -f width " + page).output, std::to_string(w) + "\n");
      EXPECT_EQ(RunTool("vipsheader -f height " + page).output, std::to_string(h) + "\n");
      const fs::path copy = folder_ / "page.png";
      ASSERT_EQ(RunTool("vips copy " + page + " " + Quote(copy)).status, 0);
      const Image by_vips = *ReadImageFile(copy);
      const Image ours = reader->ReadRegion(k, 0, 0, w, h);
      ASSERT_EQ(by_vips.Width(), w);
      ASSERT_EQ(by_vips.Height(), h);
      // Both sides decode the same stored tiles, so the bound is tighter than the 1.5 allowed
      // below against the source, which has to cover the loss of the compression too.
      EXPECT_LT(testing_images::MeanAbsDifference(ours, by_vips), 0.5);
      if (k == 0) {
        EXPECT_LT(testing_images::MeanAbsDifference(ours, picture), 1.5);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TiffPosterTest, ::testing::ValuesIn(kTiffCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------------------------
// The JPEG and PNG streams

TEST_F(PosterTest, JpegStreamIsOneStandardJpegOfThePictureWithItsDensity) {
  // Several bands, the last one and its last strip partial.
  const Image picture = testing_images::Gradient(1100, 2301);
  const fs::path path = folder_ / "poster.jpg";
  PosterOptions options;
  options.dpi = 300;
  options.quality = 85;
  const auto writer = OpenJpegPosterWriter(path, picture.Width(), picture.Height(), options);
  // With a single band the joining of one band to the next would not be exercised, so the picture
  // must be taller than what the writer takes at once.
  ASSERT_LT(writer->BandHeight(), picture.Height()) << "the picture should take several bands";
  // The writer is still alive when the file is read back below, so Commit alone must have put the
  // complete file in place.
  WriteInBands(*writer, picture);

  const std::vector<std::uint8_t> bytes = Bytes(path);
  const Image decoded = DecodeJpeg(bytes, "poster.jpg");
  ASSERT_EQ(decoded.Width(), picture.Width());
  ASSERT_EQ(decoded.Height(), picture.Height());
  EXPECT_LT(testing_images::MeanAbsDifference(decoded, picture), 1.5);
  // The same quality as a JPEG of the whole picture encoded at once.
  EXPECT_LT(testing_images::MeanAbsDifference(decoded, DecodeJpeg(EncodeJpeg(picture.View(), 85))),
            0.3);
  // JFIF: units 1 (dots per inch), then the two densities.
  ASSERT_GT(bytes.size(), 20u);
  // The start marker, the APP0 marker and the segment length take two bytes each, so the
  // identifier starts at byte 6. Its length is given as 5 because the closing zero is part of it
  // and would otherwise end the string.
  EXPECT_EQ(std::string(bytes.begin() + 6, bytes.begin() + 11), std::string("JFIF\0", 5));
  EXPECT_EQ(bytes[13], 1);
  // JPEG stores 16-bit numbers high byte first: 300 is 1 x 256 + 44, so the bytes are 1 and 44.
  EXPECT_EQ((bytes[14] << 8 | bytes[15]), 300);
  EXPECT_EQ((bytes[16] << 8 | bytes[17]), 300);
  // ImageMagick adds a second opinion here; without it the test still stands on the decode and the
  // header bytes above instead of being skipped.
  if (HaveTool("identify")) {
    EXPECT_EQ(ImageMagickResolutions(path), std::vector<std::string>{"300 300"});
    EXPECT_EQ(RunTool("identify -format '%w %h' " + Quote(path)).output, "1100 2301");
  }
}

TEST_F(PosterTest, PngStreamIsThePictureExactlyWithItsDensity) {
  const Image picture = Textured(613, 419);
  const fs::path path = folder_ / "poster.png";
  PosterOptions options;
  options.dpi = 300;
  WriteInBands(*OpenPngPosterWriter(path, picture.Width(), picture.Height(), options), picture);
  EXPECT_TRUE(*ReadImageFile(path) == picture);
  // The bytes of the whole picture written at once.
  const fs::path whole = folder_ / "whole.png";
  {
    // The last argument must be the dpi given to the band writer above, as the density is stored
    // in the file and the two files are compared byte for byte. The block closes this file before
    // it is read.
    AtomicFile file(whole);
    EncodePng(picture.View(), file.Fd(), whole, {}, nullptr, 300);
    file.Commit();
  }
  EXPECT_EQ(Bytes(path), Bytes(whole));
  if (HaveTool("identify")) {
    EXPECT_EQ(ImageMagickResolutions(path), std::vector<std::string>{"300 300"});
  }
}

// Rows arriving in bands of any height, across the pieces the rows are compressed in and the
// rows each piece reads before it, make the file the whole picture makes.
TEST_F(PosterTest, PngRowsAddedInAnyBandsMakeTheFileOfTheWholePicture) {
  const Image picture = Textured(1000, 2100);  // three whole pieces and a partial one
  const fs::path whole = folder_ / "whole.png";
  {
    AtomicFile file(whole);
    EncodePng(picture.View(), file.Fd(), whole);
    file.Commit();
  }
  const std::vector<std::uint8_t> expected = Bytes(whole);
  // By the count above, a piece has between 526 and 699 rows. Bands of 1 and 5 rows need many
  // calls to fill one, a band of 1000 covers more than one by itself, and 698 and 699 lie at the
  // upper end of that range.
  for (const int band : {1, 5, 698, 699, 1000}) {
    SCOPED_TRACE("bands of " + std::to_string(band) + " rows");
    const fs::path path = folder_ / "banded.png";
    AtomicFile file(path);
    PngRowStream stream(picture.Width(), picture.Height(), 0, file.Fd(), path);
    // Keeps the test meaningful: more than two pieces are needed for bands to cross from one piece
    // into the next.
    ASSERT_LT(stream.PieceRows(), picture.Height() / 2);
    int written = 0;
    for (int top = 0; top < picture.Height(); top += band) {
      // The callback receives a running total, not the rows of one call. Each value must be
      // greater than the last, and the final one must be the full 2100 rows.
      stream.Add(
          picture.View().Sub(0, top, picture.Width(), std::min(band, picture.Height() - top)),
          [&](int rows) {
            EXPECT_GT(rows, written);
            written = rows;
          });
    }
    // Finish ends the PNG data on the descriptor, so it has to come before Commit gives the file
    // its final name.
    stream.Finish();
    file.Commit();
    EXPECT_EQ(written, picture.Height());
    EXPECT_TRUE(Bytes(path) == expected);
  }
}

// ---------------------------------------------------------------------------------------------
// What every writer shares: bytes independent of the workers, stops and failures

struct WriterCase {
  const char* name;
  const char* file;
  // The writers' open functions are wrapped to one signature, so the tests below can loop over
  // them and hold each writer to the same rules.
  std::function<std::unique_ptr<PosterWriter>(const fs::path&, int, int, const PosterOptions&)>
      open;
};

const WriterCase kWriters[] = {
    {"tiff jpeg", "poster.tif",
     [](const fs::path& p, int w, int h, const PosterOptions& o) {
       return OpenTiffPosterWriter(p, w, h, o);
     }},
    {"tiff deflate", "poster.tif",
     [](const fs::path& p, int w, int h, const PosterOptions& o) {
       // The options arrive as a const reference, so a copy is changed. The caller's other
       // options, such as its cancel token, go along with it.
       PosterOptions deflate = o;
       deflate.tiff_compression = TiffCompression::kDeflate;
       return OpenTiffPosterWriter(p, w, h, deflate);
     }},
    {"jpeg", "poster.jpg", OpenJpegPosterWriter},
    {"png", "poster.png", OpenPngPosterWriter},
};

TEST_F(PosterTest, BytesDoNotDependOnTheNumberOfWorkers) {
  WorkerCountGuard guard;
  // The texture is used for the JPEG writers as well: files are compared with each other here, not
  // with the picture, so the compression loss does not matter.
  const Image picture = Textured(1100, 2301);
  for (const WriterCase& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    std::vector<std::uint8_t> first;
    for (const int workers : {1, 4, 7}) {
      SetWorkerCount(workers);
      const fs::path path = folder_ / writer.file;
      WriteInBands(*writer.open(path, picture.Width(), picture.Height(), {}), picture);
      // An empty vector marks the first round, whose bytes become the reference. The size check
      // keeps an empty file from passing as that reference, which would make the next round the
      // reference instead.
      if (first.empty()) {
        first = Bytes(path);
        ASSERT_GT(first.size(), 1000u);
      } else {
        EXPECT_TRUE(Bytes(path) == first) << workers << " workers";
      }
    }
  }
}

TEST_F(PosterTest, BandsOfTheWrongSizeAndMissingRowsAreErrors) {
  const Image picture = Textured(700, 1300);
  for (const WriterCase& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    const fs::path path = folder_ / writer.file;
    {
      const auto w = writer.open(path, picture.Width(), picture.Height(), {});
      // A writer may take more rows at once than the picture has, and then the one band it expects
      // is the whole picture. Without the min, Sub would be asked for rows past the end.
      const int band = std::min(w->BandHeight(), picture.Height());
      EXPECT_THROW(w->WriteBand(picture.View().Sub(0, 0, picture.Width(), band - 1)), Error);
    }
    {
      const auto w = writer.open(path, picture.Width(), picture.Height(), {});
      const int band = std::min(w->BandHeight(), picture.Height());
      EXPECT_THROW(w->WriteBand(picture.View().Sub(0, 0, picture.Width() - 1, band)), Error);
    }
    {
      // Every band but the last.
      const auto w = writer.open(path, picture.Width(), picture.Height(), {});
      // Stops before the last band: with 1300 rows and bands of 512, those at 0 and 512 are
      // written and the last 276 rows are missing. If one band holds the whole picture, nothing is
      // written at all. Either way Commit must refuse.
      for (int top = 0; top + w->BandHeight() < picture.Height(); top += w->BandHeight()) {
        w->WriteBand(picture.View().Sub(0, top, picture.Width(), w->BandHeight()));
      }
      EXPECT_THROW(w->Commit(), Error);
    }
    // The writers above are destroyed by now, each in its own block, so neither the named file nor
    // a temporary one may be left.
    EXPECT_TRUE(Entries().empty());
  }
}

TEST_F(PosterTest, AStopLeavesNoFileAndKeepsTheOlderOne) {
  const Image picture = Textured(700, 1300);
  const std::vector<std::uint8_t> old_content = {'o', 'l', 'd'};
  for (const WriterCase& writer : kWriters) {
    for (const bool older : {false, true}) {
      SCOPED_TRACE(std::string(writer.name) + (older ? " over an older file" : ""));
      const fs::path path = folder_ / writer.file;
      // The temporary stream is closed at the end of the statement, so the old content is on disk
      // before the writer opens.
      if (older) std::ofstream(path, std::ios::binary) << "old";
      CancelToken cancel;
      PosterOptions options;
      // The options hold a pointer, so the token is declared outside the block in which the writer
      // lives and outlasts it.
      options.cancel = &cancel;
      {
        const auto w = writer.open(path, picture.Width(), picture.Height(), options);
        // A band first where the picture has more than one.
        const int band = std::min(w->BandHeight(), picture.Height());
        int top = 0;
        // The first band succeeds before the stop, so that there is work already done to discard.
        // A writer that takes the whole picture in one band is stopped before its first.
        if (band < picture.Height()) {
          w->WriteBand(picture.View().Sub(0, 0, picture.Width(), band));
          top = band;
        }
        cancel.Cancel();
        // A writer may notice the stop in WriteBand or not until Commit; both are accepted, as
        // long as Cancelled comes out of one of them.
        EXPECT_THROW(
            {
              w->WriteBand(picture.View().Sub(0, top, picture.Width(),
                                              std::min(band, picture.Height() - top)));
              w->Commit();
            },
            Cancelled);
        // Nothing more happens once stopped.
        EXPECT_THROW(w->Commit(), Error);
      }
      if (older) {
        EXPECT_EQ(Bytes(path), old_content);
        EXPECT_EQ(Entries(), std::set<std::string>{writer.file});
        // The next writer starts with no older file, and its check that the folder is empty would
        // fail on this one.
        fs::remove(path);
      } else {
        EXPECT_TRUE(Entries().empty());
      }
    }
  }
}

TEST_F(PosterTest, AFullDiskIsReportedLeavingNoFileAndTheOlderOneWhole) {
  const Image picture = Textured(700, 1300);
  const std::vector<std::uint8_t> old_content = {'o', 'l', 'd'};
  for (const WriterCase& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    const fs::path path = folder_ / writer.file;
    std::ofstream(path, std::ios::binary) << "old";
    // Starts as a kind the check does not accept, so a write that wrongly succeeds fails below
    // without a separate ADD_FAILURE.
    ErrorKind kind = ErrorKind::kGeneric;
    std::string message;
    try {
      // The fault lasts as long as this object. Leaving the try block destroys the writer first
      // and then `full`, so the writer cleans up while the fault is still in force, and the checks
      // after the handler run without it.
      const DiskFull full(20000);
      WriteInBands(*writer.open(path, picture.Width(), picture.Height(), {}), picture);
    } catch (const Error& e) {
      kind = e.kind();
      message = e.what();
    }
    EXPECT_EQ(kind, ErrorKind::kDiskFull) << message;
    // The message must give the path the caller asked for, whatever name the data was being
    // written under.
    EXPECT_NE(message.find(path.string()), std::string::npos) << message;
    EXPECT_EQ(Bytes(path), old_content);
    EXPECT_EQ(Entries(), std::set<std::string>{writer.file});
    fs::remove(path);
  }
}

TEST_F(PosterTest, AJpegPastItsLimitIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* file;
    int width, height;
    bool fits;
  };
  // The cases sit on the limit: 65500 a side still fits, and 65501 on one side alone does not,
  // even with the other at 10. The extension in capitals must count as JPEG too. PNG and TIFF are
  // not held to this limit. Only sizes are passed, so no pixels are allocated; 80000 x 60000 would
  // take 14.4 GB.
  for (const Case& c :
       {Case{"poster.jpg", 80000, 60000, false}, Case{"poster.JPEG", 10, 65501, false},
        Case{"poster.jpg", 65500, 65500, true}, Case{"poster.png", 80000, 60000, true},
        Case{"poster.tif", 100000, 75000, true}}) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.width) + " x " +
                 std::to_string(c.height));
    const fs::path path = folder_ / c.file;
    if (c.fits) {
      EXPECT_NO_THROW(CheckPosterFits(path, c.width, c.height));
      continue;
    }
    try {
      CheckPosterFits(path, c.width, c.height);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::kPictureTooLarge);
      EXPECT_EQ(std::string(e.what()),
                path.string() + ": a JPEG holds at most 65500 pixels a side, and this poster is " +
                    std::to_string(c.width) + " x " + std::to_string(c.height) +
                    "; write it as .tif or .dzi");
    }
    // The writer refuses by itself as well, so a caller that did not ask CheckPosterFits first
    // still gets the error, and no file appears.
    EXPECT_THROW(OpenJpegPosterWriter(path, c.width, c.height, {}), Error);
    EXPECT_TRUE(Entries().empty());
  }
}

// ---------------------------------------------------------------------------------------------
// Reading regions

struct ReaderCase {
  const char* name;
  const char* file;
  // Decides both the picture written and the comparison: textured and exact when true, a smooth
  // gradient within a tolerance when false.
  bool lossless;
  std::function<std::unique_ptr<PosterWriter>(const fs::path&, int, int)> open;
};

const ReaderCase kReaders[] = {
    {"tiff deflate", "poster.tif", true,
     [](const fs::path& p, int w, int h) {
       PosterOptions o;
       o.tiff_compression = TiffCompression::kDeflate;
       return OpenTiffPosterWriter(p, w, h, o);
     }},
    {"tiff jpeg", "poster.tif", false,
     [](const fs::path& p, int w, int h) { return OpenTiffPosterWriter(p, w, h, {}); }},
    {"jpeg", "poster.jpg", false,
     [](const fs::path& p, int w, int h) { return OpenJpegPosterWriter(p, w, h, {}); }},
    {"png", "poster.png", true,
     [](const fs::path& p, int w, int h) { return OpenPngPosterWriter(p, w, h, {}); }},
};

// Works in two steps. The whole level is first checked against the expected pyramid, exactly or
// within the JPEG tolerance; then each region must equal the same rectangle of that whole read to
// the last bit, for lossy files too, since the stored data is the same.
TEST_F(PosterTest, RegionsAreThoseOfTheWholeLevel) {
  // Tall enough for a JPEG's decodes to start at restart markers part way down.
  const int width = 613, height = 1900;
  for (const ReaderCase& c : kReaders) {
    SCOPED_TRACE(c.name);
    const Image picture =
        c.lossless ? Textured(width, height) : testing_images::Gradient(width, height);
    const fs::path path = folder_ / c.file;
    WriteInBands(*c.open(path, width, height), picture);
    const auto reader = OpenPosterReader(path);
    const std::vector<Image> expected = Pyramid(picture, reader->Levels());
    for (int level = 0; level < reader->Levels(); ++level) {
      const int w = reader->LevelWidth(level), h = reader->LevelHeight(level);
      ASSERT_EQ(w, expected[level].Width());
      ASSERT_EQ(h, expected[level].Height());
      const Image whole = reader->ReadRegion(level, 0, 0, w, h);
      if (c.lossless) {
        EXPECT_TRUE(whole == expected[level]) << "level " << level;
      } else {
        EXPECT_LT(testing_images::MeanAbsDifference(whole, expected[level]), 1.5);
      }
      if (std::string(c.file).ends_with(".jpg")) {
        // The levels of a JPEG are libjpeg's decodes at 1/2, 1/4 and 1/8 of its size.
        EXPECT_TRUE(whole == DecodeJpeg(Bytes(path), "poster.jpg", w, h)) << "level " << level;
      }
      struct Region {
        int x, y, w, h;
      };
      // Inside a tile, across tile corners, the right and bottom edges, the last partial tile,
      // one pixel, a band of whole rows.
      const Region regions[] = {{3, 5, 40, 30},
                                {250, 250, 20, 20},
                                {w - 5, h - 3, 5, 3},
                                {(w - 1) / 256 * 256, (h - 1) / 256 * 256, w - (w - 1) / 256 * 256,
                                 h - (h - 1) / 256 * 256},
                                {w / 2, h / 2, 1, 1},
                                {0, h / 3, w, 17}};
      // The fourth region is the last tile, found with (w - 1) / 256 * 256: for 613 columns it
      // starts at 512 and is 101 wide, and for 1900 rows it starts at 1792 and is 108 high. Taking
      // 1 off first keeps a side of exactly 512 from giving an empty tile at 512; it gives 256 to
      // 511.
      for (const Region& r : regions) {
        // The first two regions have fixed places and do not fit in the smallest levels: a level
        // about 154 wide has no column 250. The others are computed from the level's size.
        if (r.x + r.w > w || r.y + r.h > h) continue;
        SCOPED_TRACE("level " + std::to_string(level) + " region " + std::to_string(r.w) + " x " +
                     std::to_string(r.h) + " at " + std::to_string(r.x) + ", " +
                     std::to_string(r.y));
        const Image region = reader->ReadRegion(level, r.x, r.y, r.w, r.h);
        ASSERT_EQ(region.Width(), r.w);
        ASSERT_EQ(region.Height(), r.h);
        EXPECT_TRUE(region == Crop(whole, r.x, r.y, r.w, r.h));
      }
    }
    // One column too many: 603 + 11 = 614, past the 613 there are. Such a request must be an
    // error, not a region cut to fit. The next line asks for the level just after the last one.
    EXPECT_THROW(reader->ReadRegion(0, width - 10, 0, 11, 1), Error);
    EXPECT_THROW(reader->ReadRegion(reader->Levels(), 0, 0, 1, 1), Error);
    fs::remove(path);
  }
}

TEST_F(PosterTest, RegionsCanBeReadFromSeveralThreadsAtOnce) {
  const Image picture = Textured(900, 700);
  for (const ReaderCase& c : kReaders) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder_ / c.file;
    WriteInBands(*c.open(path, picture.Width(), picture.Height()), picture);
    const auto reader = OpenPosterReader(path);
    const Image whole = reader->ReadRegion(0, 0, 0, picture.Width(), picture.Height());
    // One counter per thread. Distinct elements of a vector<int> may be written at the same time
    // without a lock, and they are read after the joins.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        // Seeding with the thread's number gives each thread its own regions and the same ones on
        // every run, so a failure can be repeated.
        std::mt19937 random(static_cast<unsigned>(t));
        for (int i = 0; i < 12; ++i) {
          const int w = 1 + static_cast<int>(random() % 300),
                    h = 1 + static_cast<int>(random() % 300);
          // The + 1 lets a region touch the right edge: at a width of 300 the start lies between 0
          // and 600, and 600 + 300 is the full 900.
          const int x = static_cast<int>(random() % static_cast<unsigned>(picture.Width() - w + 1));
          const int y =
              static_cast<int>(random() % static_cast<unsigned>(picture.Height() - h + 1));
          if (!(reader->ReadRegion(0, x, y, w, h) == Crop(whole, x, y, w, h))) ++mismatches[t];
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
    fs::remove(path);
  }
}

TEST_F(PosterTest, FilesThatAreNotPostersAreRefused) {
  const Image picture = Textured(40, 30);
  ASSERT_TRUE(WriteImageFile(picture.View(), folder_ / "strips.tif"));
  ASSERT_TRUE(WriteImageFile(picture.View(), folder_ / "picture.bmp"));
  std::ofstream(folder_ / "poster.dzi") << "<Image/>";
  struct Case {
    const char* file;
    ErrorKind kind;
  };
  for (const Case& c :
       {Case{"poster.dzi", ErrorKind::kCorruptFile}, Case{"picture.bmp", ErrorKind::kUnknownFormat},
        Case{"strips.tif", ErrorKind::kUnknownFormat},
        Case{"missing.png", ErrorKind::kFileNotFound}}) {
    SCOPED_TRACE(c.file);
    try {
      OpenPosterReader(folder_ / c.file);
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.file), std::string::npos) << e.what();
    }
  }
}

TEST_F(PosterTest, ATruncatedPosterIsAnErrorNamingIt) {
  const Image picture = Textured(613, 419);
  for (const ReaderCase& c : kReaders) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder_ / c.file;
    WriteInBands(*c.open(path, picture.Width(), picture.Height()), picture);
    std::unique_ptr<PosterReader> reader;
    // The TIFF's directories are at its end, so a truncated one does not open; the streams open
    // and fail on the rows that are gone.
    const std::vector<std::uint8_t> bytes = Bytes(path);
    const std::vector<std::uint8_t> keep(bytes.begin(), bytes.begin() + bytes.size() / 2);
    const bool tiff = std::string(c.file).ends_with(".tif");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(keep.data()),
               static_cast<std::streamsize>(keep.size()));
    try {
      reader = OpenPosterReader(path);
      // Reached only when the file opened, which a halved TIFF must not do.
      EXPECT_FALSE(tiff);
      // Asks for rows 409 to 418, the last ten. The streams store their rows from top to bottom,
      // so these lie in the half that was cut away.
      reader->ReadRegion(0, 0, picture.Height() - 10, 10, 10);
      ADD_FAILURE() << "read";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
    fs::remove(path);
  }
}

// ---------------------------------------------------------------------------------------------
// The ordinary writers' resolution

// A photo's metadata whose EXIF says 72 pixels per inch.
KeptMetadata PhotoAt72(const fs::path& folder) {
  const fs::path photo = folder / "photo.jpg";
  // An EXPECT, since a fatal ASSERT can be used only in a function returning void, and this one
  // returns the metadata.
  EXPECT_TRUE(WriteImageFile(testing_images::Gradient(32, 24).View(), photo));
  auto image = Exiv2::ImageFactory::open(photo.string());
  image->readMetadata();
  image->exifData()["Exif.Image.Make"] = "Phonemaker";
  image->exifData()["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
  image->exifData()["Exif.Image.YResolution"] = Exiv2::URational(72, 1);
  // 2 means inches in EXIF. The 16-bit type matters, because Exiv2 takes the type of the stored
  // value from it and the field is a short.
  image->exifData()["Exif.Image.ResolutionUnit"] = std::uint16_t{2};
  image->writeMetadata();
  const std::vector<std::uint8_t> bytes = Bytes(photo);
  fs::remove(photo);
  return ReadKeptMetadata(bytes);
}

TEST_F(PosterTest, OrdinaryWritersRecordTheResolution) {
  if (!HaveTool("identify")) GTEST_SKIP() << "identify is not installed";
  // 72 differs from the 300 asked for below, so metadata copied over unchanged would show as a
  // wrong resolution.
  const KeptMetadata photo = PhotoAt72(folder_);
  ASSERT_FALSE(photo.exif.empty());
  const Image picture = testing_images::Gradient(1283, 1029);  // JPEG in strips
  // p.jpg is large enough to be encoded in strips and small.jpg is not, so both ways of writing a
  // JPEG are covered.
  for (const char* file : {"p.jpg", "p.png", "p.tif", "small.jpg"}) {
    // The cast gives both elements of the list the same type; a bare nullptr beside &photo would
    // leave the loop's type undeduced.
    for (const KeptMetadata* metadata : {static_cast<const KeptMetadata*>(nullptr), &photo}) {
      SCOPED_TRACE(std::string(file) + (metadata ? " with a photo's metadata" : ""));
      const fs::path path = folder_ / file;
      const Image written =
          std::string(file) == "small.jpg" ? testing_images::Gradient(40, 30) : picture;
      ASSERT_TRUE(WriteImageFile(written.View(), path, {.metadata = metadata, .dpi = 300}));
      EXPECT_EQ(ImageMagickResolutions(path), std::vector<std::string>{"300 300"});
      if (metadata != nullptr) {
        // The EXIF kept agrees with the file's own field.
        auto image = Exiv2::ImageFactory::open(path.string());
        image->readMetadata();
        const auto x = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
        ASSERT_NE(x, image->exifData().end());
        // The photo's 72 must have been replaced by the dpi of the save, while the camera make
        // checked next must come through untouched.
        EXPECT_EQ(x->toRational(), Exiv2::Rational(300, 1));
        const auto make = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Make"));
        ASSERT_NE(make, image->exifData().end());
        EXPECT_EQ(make->toString(), "Phonemaker");
      }
      // One bound serves the three formats; it is wide enough for the JPEG loss.
      EXPECT_LT(testing_images::MeanAbsDifference(*ReadImageFile(path), written), 3.0);
    }
  }
  // Strips encoded before the save get the density too.
  const JpegStripPieces strips = EncodeJpegStripPieces(picture.View(), 80);
  const fs::path ahead = folder_ / "ahead.jpg";
  ASSERT_TRUE(WriteImageFile(picture.View(), ahead, {.encoded_jpeg = &strips, .dpi = 300}));
  EXPECT_EQ(ImageMagickResolutions(ahead), std::vector<std::string>{"300 300"});
  // Covers the whole test: none of the saves above, with or without metadata, may have raised a
  // warning.
  EXPECT_TRUE(warnings_.empty());
}

}  // namespace
}  // namespace tesserine
