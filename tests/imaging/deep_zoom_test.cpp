// Deep Zoom exports: the tiles of every level against the pyramid they come from, the description,
// the page and its credits, an older export kept through a failure, a stop and a signal, and the
// reader of the tiles back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "file_faults.h"
#include "imaging/band_pyramid.h"
#include "imaging/cancel.h"
#include "imaging/codecs/deep_zoom.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/image_file.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/error.h"
#include "imaging/parallel.h"
#include "test_images.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;

// Reads in binary, so what comes back is the exact bytes of the file. A file that cannot be opened
// gives an empty string, not an error, so a missing file shows up in the check made on the text.
std::string Text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every file under `folder`, by its path relative to it, with its size and a hash of its bytes
// (folders as "/"): short enough to read in a failure.
std::map<std::string, std::string> Tree(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    if (entry.is_directory()) {
      // Folders are recorded too, so that an empty folder left behind makes two trees differ.
      tree[name] = "/";
    } else {
      const std::string bytes = Text(entry.path());
      // The value of std::hash need only be stable within one run of a program, which is enough
      // here: both trees of a comparison are made by the same process.
      tree[name] = std::to_string(bytes.size()) + " bytes, hash " +
                   std::to_string(std::hash<std::string>{}(bytes));
    }
  }
  return tree;
}

// The gradient with a fine texture, so that tiles differ in detail as well as in colour.
Image Picture(int width, int height) {
  Image picture = testing_images::Gradient(width, height);
  for (int y = 0; y < height; ++y) {
    // k / 3 is the pixel's column, so its three channels get the same mask, and & 0x0F limits the
    // change to their low four bits. At column 5, row 2 the mask is (35 + 6) & 15 = 9.
    for (int k = 0; k < 3 * width; ++k) picture.Row(y)[k] ^= ((k / 3) * 7 + y * 3) & 0x0F;
  }
  return picture;
}

// The default of 90 is also the quality EveryLevelHoldsThePyramidsTilesWithinJpegError encodes its
// reference tiles with; change both together. The viewer folder has to be set, since an export
// whose viewer cannot be found is refused.
PosterOptions Options(int quality = 90) {
  PosterOptions options;
  options.quality = quality;
  options.viewer_folder = DeepZoomViewerFolder();
  return options;
}

// Hands the picture to the writer from top to bottom in bands of the height the writer asks for,
// then commits. A test that needs an export to stay unfinished drives the writer itself.
void WriteExport(const fs::path& dzi, const Image& picture,
                 const PosterOptions& options = Options()) {
  const auto writer = OpenDeepZoomWriter(dzi, picture.Width(), picture.Height(), options);
  for (int top = 0; top < picture.Height(); top += writer->BandHeight()) {
    // The last band holds only the rows that remain; a full band there would reach below the
    // picture.
    const int rows = std::min(writer->BandHeight(), picture.Height() - top);
    writer->WriteBand(picture.View().Sub(0, top, picture.Width(), rows));
  }
  writer->Commit();
}

// The picture's levels as BandPyramid makes them, the picture first.
std::vector<Image> PyramidLevels(const Image& picture) {
  // The count goes down to a side of one pixel and includes the picture itself: 600 x 400 gives 11
  // levels, 0 to 10.
  const int levels = BandPyramid::LevelsDownTo(picture.Width(), picture.Height(), 1);
  std::vector<Image> made(static_cast<std::size_t>(levels));
  BandPyramid pyramid(picture.Width(), picture.Height(), levels, 64,
                      [&](int level, const ImageView& band, int top) {
                        Image& out = made[static_cast<std::size_t>(level)];
                        // A level is allocated when its first band arrives. Later bands of the
                        // same level find it there and are copied in at `top`, the band's first
                        // row within that level.
                        if (out.Empty()) {
                          out = Image(BandPyramid::LevelSide(picture.Width(), level),
                                      BandPyramid::LevelSide(picture.Height(), level));
                        }
                        for (int r = 0; r < band.height; ++r) {
                          std::memcpy(out.Row(top + r), band.Row(r),
                                      static_cast<std::size_t>(band.width) * 3);
                        }
                      });
  pyramid.Add(picture.View());
  pyramid.Finish();
  return made;
}

Image Crop(const Image& image, int x, int y, int w, int h) {
  return ToImage(image.View().Sub(x, y, w, h));
}

// A whole level put together from its tile files, decoded here.
Image LevelFromTiles(const fs::path& level_folder, int width, int height) {
  Image level(width, height);
  // The tests on the product round the tile count up: a width of 256 gives one column, 257 gives
  // two. A tile's file is named by its column first, then its row.
  for (int row = 0; row * 256 < height; ++row) {
    for (int column = 0; column * 256 < width; ++column) {
      const fs::path file =
          level_folder / (std::to_string(column) + "_" + std::to_string(row) + ".jpeg");
      const std::string bytes = Text(file);
      const Image tile = DecodeJpeg(
          {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, file.string());
      for (int y = 0; y < tile.Height(); ++y) {
        // The tile's own sides bound the copy, because tiles in the last column and row are cut to
        // the level. At a width of 600, column 2 starts at 512 and holds 88 pixels.
        std::memcpy(level.Row(row * 256 + y) + column * 256 * 3, tile.Row(y),
                    static_cast<std::size_t>(tile.Width()) * 3);
      }
    }
  }
  return level;
}

// Gives each test an empty folder of its own, named after the process and the test, so that tests
// running side by side do not see each other's files and a folder's whole listing can be compared.
class DeepZoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tesserine-deep-zoom-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder of the same name may remain from a run that ended before TearDown.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Undoes the count set by TilesDoNotDependOnTheNumberOfWorkers, which would otherwise carry
    // over to the tests that follow in the same process.
    SetWorkerCount(0);
    fs::remove_all(dir_);
  }

  // Lists the folder itself, not what lies below it. Names that start with a dot are included, so
  // a temporary left by a writer breaks an exact comparison.
  std::set<std::string> Entries(const fs::path& folder) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  fs::path dir_;
};

// The sizes sit around the edges of the arithmetic: a single pixel, one exactly full tile, one
// pixel more in width (a second column and a ninth halving), an ordinary picture, and a strip
// whose short side reaches one pixel long before the long one.
TEST_F(DeepZoomTest, EveryLevelHoldsThePyramidsTilesWithinJpegError) {
  struct Case {
    int width, height;
    int top_level;  // ceil(log2(longer side))
  };
  for (const Case& c : {Case{1, 1, 0}, Case{256, 256, 8}, Case{257, 255, 9}, Case{600, 400, 10},
                        Case{1030, 3, 11}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const fs::path folder = dir_ / (std::to_string(c.width) + "x" + std::to_string(c.height));
    fs::create_directory(folder);
    const Image picture = Picture(c.width, c.height);
    WriteExport(folder / "poster.dzi", picture);
    EXPECT_EQ(Entries(folder),
              (std::set<std::string>{"poster.dzi", "poster.html", "poster_files"}));

    const std::string description = Text(folder / "poster.dzi");
    for (const std::string& field :
         std::vector<std::string>{"<Image TileSize=\"256\" Overlap=\"0\" Format=\"jpeg\" "
                                  "xmlns=\"http://schemas.microsoft.com/deepzoom/2008\">",
                                  "<Size Width=\"" + std::to_string(c.width) + "\" Height=\"" +
                                      std::to_string(c.height) + "\"/>"}) {
      EXPECT_NE(description.find(field), std::string::npos) << description;
    }

    // The viewer's folder lies among the level folders, so it belongs to the expected listing.
    std::set<std::string> levels = {"viewer"};
    for (int level = 0; level <= c.top_level; ++level) levels.insert(std::to_string(level));
    ASSERT_EQ(Entries(folder / "poster_files"), levels);

    const std::vector<Image> pyramid = PyramidLevels(picture);
    ASSERT_EQ(static_cast<int>(pyramid.size()), c.top_level + 1);
    for (int level = 0; level <= c.top_level; ++level) {
      // The two numberings run in opposite directions: folders count up from the single pixel, the
      // pyramid counts down from the picture. With a top level of 10, folder 10 is pyramid[0] and
      // folder 0 is pyramid[10].
      const Image& expected = pyramid[static_cast<std::size_t>(c.top_level - level)];
      const fs::path level_folder = folder / "poster_files" / std::to_string(level);
      std::set<std::string> tiles;
      for (int row = 0; row * 256 < expected.Height(); ++row) {
        for (int column = 0; column * 256 < expected.Width(); ++column) {
          tiles.insert(std::to_string(column) + "_" + std::to_string(row) + ".jpeg");
        }
      }
      // Has to hold before going on, as LevelFromTiles opens exactly these names.
      ASSERT_EQ(Entries(level_folder), tiles) << "level " << level;
      const Image made = LevelFromTiles(level_folder, expected.Width(), expected.Height());
      // Tile by tile, so that a misplaced tile cannot hide in the mean of a level, against the
      // error JPEG itself makes on that tile (large on tiles of a few pixels, where the colours
      // are shared by 2 x 2 pixels).
      for (int y = 0; y < expected.Height(); y += 256) {
        for (int x = 0; x < expected.Width(); x += 256) {
          const int w = std::min(256, expected.Width() - x),
                    h = std::min(256, expected.Height() - y);
          const Image wanted = Crop(expected, x, y, w, h);
          const std::vector<std::uint8_t> jpeg = EncodeJpeg(wanted.View(), 90);
          const double jpeg_error = testing_images::MeanAbsDifference(DecodeJpeg(jpeg), wanted);
          // The exported tile went through one JPEG encoding as well, so its error should be close
          // to that of the reference; 0.5 is the slack allowed for the rest. The bound only means
          // something while both use the same quality.
          EXPECT_LE(testing_images::MeanAbsDifference(Crop(made, x, y, w, h), wanted),
                    jpeg_error + 0.5)
              << "level " << level << " tile at " << x << "," << y;
        }
      }
    }
    // The single pixel at the top is the picture's mean colour.
    const Image top = LevelFromTiles(folder / "poster_files" / "0", 1, 1);
    EXPECT_EQ(top.Width(), 1);
    // The tolerance of 3 is there because even this one pixel has been through JPEG.
    EXPECT_NEAR(top.Row(0)[0], pyramid.back().Row(0)[0], 3);
  }
}

// At 1100 x 530 the full resolution has 5 x 3 = 15 tiles, more than the largest number of workers
// tried. The exports share the name poster.dzi and differ only in their folder, so the page and
// description must match as well as the tiles.
TEST_F(DeepZoomTest, TilesDoNotDependOnTheNumberOfWorkers) {
  const Image picture = Picture(1100, 530);
  std::vector<std::map<std::string, std::string>> trees;
  for (const int workers : {1, 3, 8}) {
    SetWorkerCount(workers);
    const fs::path folder = dir_ / std::to_string(workers);
    fs::create_directory(folder);
    WriteExport(folder / "poster.dzi", picture);
    trees.push_back(Tree(folder));
  }
  EXPECT_EQ(trees[0], trees[1]);
  EXPECT_EQ(trees[0], trees[2]);
}

TEST_F(DeepZoomTest, ANewExportReplacesTheOlderOneWhole) {
  fs::create_directory(dir_ / "replaced");
  fs::create_directory(dir_ / "fresh");
  // The older one is larger: none of its levels or tiles may linger among the new ones, and its
  // full resolution has more tiles (16 x 11) than one read of a folder lists.
  WriteExport(dir_ / "replaced" / "poster.dzi", Picture(4000, 2600));
  // This export has levels 0 to 9, the older one 0 to 12, so three level folders must go. Tiles
  // must go within a shared level too: level 9 was 500 x 325 in 2 x 2 tiles and is now 300 x 200
  // in 2 x 1.
  const Image picture = Picture(300, 200);
  WriteExport(dir_ / "replaced" / "poster.dzi", picture);
  WriteExport(dir_ / "fresh" / "poster.dzi", picture);
  // The export made in an empty folder is the reference: anything left of the older one appears as
  // an extra entry or another hash.
  EXPECT_EQ(Tree(dir_ / "replaced"), Tree(dir_ / "fresh"));
}

// A write that fails part way, a stop, a writer dropped before its commit and a commit before
// all rows arrived: each leaves nothing of the new export and the older one as it was.
TEST_F(DeepZoomTest, AnUnfinishedExportLeavesTheOlderOneWhole) {
  WriteExport(dir_ / "poster.dzi", Picture(300, 300));
  const std::map<std::string, std::string> older = Tree(dir_);

  // A first band that compresses to small tiles, then noise whose tiles pass the size limit.
  Image picture(600, 900, MakeColour(90, 120, 150));
  for (int y = 256; y < 900; ++y) {
    for (int k = 0; k < 1800; ++k) {
      // The unsigned product wraps modulo 2^32, which is well defined, and the cast keeps bits 13
      // to 20. Neighbouring bytes then have little in common, which is what makes the tiles
      // compress badly.
      picture.Row(y)[k] = static_cast<std::uint8_t>((k * 2654435761u + y * 40503u) >> 13);
    }
  }
  enum class Way { kDiskFull, kStop, kDropped, kRowsMissing };
  for (const Way way : {Way::kDiskFull, Way::kStop, Way::kDropped, Way::kRowsMissing}) {
    SCOPED_TRACE(static_cast<int>(way));
    CancelToken cancel;
    PosterOptions options = Options();
    options.cancel = &cancel;
    int bands_written = 0;
    try {
      std::optional<DiskFull> full;
      // Declared before the writer, so it is destroyed after it: the writer's own clean-up also
      // has to work while the limit is in force. The limit is gone again by the time the trees are
      // compared.
      if (way == Way::kDiskFull) full.emplace(20000);
      const auto writer = OpenDeepZoomWriter(dir_ / "poster.dzi", 600, 900, options);
      // Stopping at 512 sends two bands and leaves 388 rows missing, so it is Commit that must
      // refuse.
      const int last = way == Way::kRowsMissing ? 512 : 900;
      for (int top = 0; top < last; top += 256, ++bands_written) {
        // The stop is asked for between two bands, so the second WriteBand has to notice it. The
        // count is raised only after a band returns, hence the 1 expected below; the full disk
        // gives 1 too, since the noise starts with the second band.
        if (way == Way::kStop && bands_written == 1) cancel.Cancel();
        writer->WriteBand(picture.View().Sub(0, top, 600, std::min(256, 900 - top)));
      }
      if (way != Way::kDropped) writer->Commit();
      // Reached only if Commit returned. A dropped writer passes both lines and is destroyed at
      // the end of the try block without an exception.
      if (way != Way::kDropped) ADD_FAILURE() << "the export was committed";
    } catch (const Cancelled&) {
      EXPECT_EQ(way, Way::kStop);
      EXPECT_EQ(bands_written, 1);
    } catch (const Error& e) {
      if (way == Way::kDiskFull) {
        EXPECT_EQ(e.kind(), ErrorKind::kDiskFull) << e.what();
        EXPECT_NE(std::string(e.what()).find((dir_ / "poster.dzi").string()), std::string::npos)
            << e.what();
        EXPECT_EQ(bands_written, 1);
      } else {
        EXPECT_EQ(way, Way::kRowsMissing) << e.what();
      }
    }
    // The writer no longer exists here, whichever way the block was left, so a temporary it failed
    // to remove would be an extra entry.
    EXPECT_EQ(Tree(dir_), older);
  }
}

TEST_F(DeepZoomTest, ThePageShowsCreditsAndNamesAsTextOnly) {
  PosterOptions options = Options();
  // The first credit puts markup in its texts and javascript: in its links, once with a leading
  // space and mixed case. The second is ordinary and must keep its links, with & escaped.
  options.credits = {
      {"<script>alert(1)</script>", "\"><img src=x onerror=alert(2)>", "CC BY 4.0",
       "javascript:alert(3)", " JaVaScRiPt:alert(4)"},
      {"Chat & chien", "", "CC0", "https://creativecommons.org/publicdomain/zero/1.0/",
       "https://commons.wikimedia.org/wiki/File:Chat.jpg?a=1&b=2"},
  };
  // These characters need two treatments, both checked below: &quot; and &lt; where the name is
  // shown as text, %22 and %3C where it is part of an address.
  const std::string name = "a\"b<c";
  WriteExport(dir_ / (name + ".dzi"), Picture(40, 30), options);
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{name + ".dzi", name + ".html", name + "_files"}));
  const std::string page = Text(dir_ / (name + ".html"));

  for (const char* present : {
           "<title>Mosaïque — a&quot;b&lt;c</title>",
           "Molette ou boutons pour zoomer, glisser pour se déplacer.",
           "<h2>Crédits des vignettes</h2>",
           "&lt;script&gt;alert(1)&lt;/script&gt;",
           "&quot;&gt;&lt;img src=x onerror=alert(2)&gt;",
           "<a href=\"https://creativecommons.org/publicdomain/zero/1.0/\"",
           "<a href=\"https://commons.wikimedia.org/wiki/File:Chat.jpg?a=1&amp;b=2\"",
           "Chat &amp; chien",
           "src=\"a%22b%3Cc_files/viewer/openseadragon.min.js\"",
           "Url: \"a%22b%3Cc_files/\"",
           "Width: \"40\", Height: \"30\"",
           "showNavigator: true",
       }) {
    EXPECT_NE(page.find(present), std::string::npos) << present << "\n" << page;
  }
  std::string lower = page;
  // Lower case lets one spelling below catch the link written as JaVaScRiPt.
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  for (const char* absent :
       {"<script>alert", "<img", "href=\"javascript", "href=\" javascript", "a\"b<c"}) {
    EXPECT_EQ(lower.find(absent), std::string::npos) << absent;
  }
  // Only the viewer's script and the one that starts it.
  std::size_t scripts = 0;
  // Starting one character further on avoids finding the same tag again. Closing tags and the
  // escaped &lt;script do not match the pattern.
  for (std::size_t at = lower.find("<script"); at != std::string::npos;
       at = lower.find("<script", at + 1)) {
    ++scripts;
  }
  EXPECT_EQ(scripts, 2u);

  // The viewer travels with the export.
  const fs::path viewer = dir_ / (name + "_files") / "viewer";
  EXPECT_EQ(Text(viewer / "openseadragon.min.js"),
            Text(DeepZoomViewerFolder() / "openseadragon.min.js"));
  // A file one folder deeper shows that the viewer is copied with its subfolders.
  EXPECT_TRUE(fs::is_regular_file(viewer / "images" / "zoomin_rest.png"));

  // Without credits, no section for them.
  WriteExport(dir_ / "plain.dzi", Picture(40, 30));
  EXPECT_EQ(Text(dir_ / "plain.html").find("Crédits"), std::string::npos);
}

// Each case has one thing wrong: the extension, an empty side, a side one past the limit, a viewer
// folder that does not exist.
TEST_F(DeepZoomTest, RefusedExportsWriteNothing) {
  struct Case {
    const char* name;
    int width, height;
    bool viewer;
    ErrorKind kind;
  };
  for (const Case& c : {Case{"poster.html", 10, 10, true, ErrorKind::kUnknownFormat},
                        Case{"poster.dzi", 0, 10, true, ErrorKind::kGeneric},
                        Case{"poster.dzi", 10, kMaxBandSide + 1, true, ErrorKind::kPictureTooLarge},
                        Case{"poster.dzi", 10, 10, false, ErrorKind::kMissingModule}}) {
    SCOPED_TRACE(c.name);
    PosterOptions options = Options();
    if (!c.viewer) options.viewer_folder = dir_ / "no-viewer";
    try {
      // The result is dropped on purpose: the refusal must come from opening, before any band is
      // given.
      OpenDeepZoomWriter(dir_ / c.name, c.width, c.height, options);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
    }
    // An empty folder means the checks came before anything was created.
    EXPECT_TRUE(Entries(dir_).empty());
  }
}

TEST_F(DeepZoomTest, ASignalLeavesNothingAndKeepsTheOlderExport) {
  WriteExport(dir_ / "poster.dzi", Picture(300, 300));
  const std::map<std::string, std::string> older = Tree(dir_);

  // Everything the child needs is made before the fork: it only calls exec.
  static char program[] = TESSERINE_DEEP_ZOOM_SAMPLE;
  // argv points into these strings, so they must stay alive and unchanged until the child has
  // called exec. The list has to end with a null pointer.
  std::string target = (dir_ / "poster.dzi").string();
  std::string width = "2000", height = "1500", pause = "--pause-after", bands = "3";
  char* argv[] = {program,      target.data(), width.data(), height.data(),
                  pause.data(), bands.data(),  nullptr};
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execv(program, argv);
    ::_exit(127);
  }
  ::close(out[1]);
  // Zero-filled and read one byte short, so the text is terminated whatever arrives.
  char said[16] = {};
  // Waits until the program reports that it is part way, so the signal cannot arrive too early.
  // With the parent's copy of the write end closed, a child that ends without printing makes this
  // return 0 instead of blocking for ever.
  const ssize_t n = ::read(out[0], said, sizeof said - 1);
  ::close(out[0]);
  ASSERT_GT(n, 0) << "the program ended before it paused";
  EXPECT_STREQ(said, "paused\n");
  bool writing = false;
  // rfind with position 0 can match only at the start of the name, so this tests for the prefix.
  for (const std::string& name : Entries(dir_)) writing |= name.rfind(".tesserine-", 0) == 0;
  EXPECT_TRUE(writing) << "no temporary folder while the export is written";

  ::kill(child, SIGTERM);
  int status = 0;
  // Waiting for the end of the child also orders the checks: its clean-up is over before the tree
  // is read.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The program must catch the signal, clean up and exit by itself; a plain death by signal fails
  // here. The status expected is 128 + 15 = 143.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(Tree(dir_), older);
}

// Adds an export of 700 x 520, which has 3 x 3 tiles at full resolution. The last column is 188
// pixels wide and the last row 8 high, so cut tiles are covered in both directions.
class DeepZoomReaderTest : public DeepZoomTest {
 protected:
  void SetUp() override {
    DeepZoomTest::SetUp();
    WriteExport(dir_ / "poster.dzi", Picture(700, 520));
  }
  // `level` is the number of the folder, where 10 is the full resolution; the reader calls that
  // same level 0.
  fs::path Tile(int level, int column, int row) const {
    return dir_ / "poster_files" / std::to_string(level) /
           (std::to_string(column) + "_" + std::to_string(row) + ".jpeg");
  }
};

TEST_F(DeepZoomReaderTest, RegionsAreThoseOfTheWrittenTiles) {
  const auto reader = DeepZoomReader::Open(dir_ / "poster.dzi");
  ASSERT_EQ(reader->Levels(), 11);
  EXPECT_EQ(reader->LevelWidth(0), 700);
  EXPECT_EQ(reader->LevelHeight(0), 520);
  EXPECT_EQ(reader->LevelWidth(1), 350);
  EXPECT_EQ(reader->LevelHeight(1), 260);
  EXPECT_EQ(reader->LevelWidth(10), 1);
  EXPECT_EQ(reader->LevelHeight(10), 1);

  std::vector<Image> levels;
  for (int level = 0; level < reader->Levels(); ++level) {
    // Turns the reader's level into the folder's number. The list is then indexed as the reader
    // counts.
    levels.push_back(LevelFromTiles(dir_ / "poster_files" / std::to_string(10 - level),
                                    reader->LevelWidth(level), reader->LevelHeight(level)));
  }
  struct Region {
    int level, x, y, w, h;
  };
  // Covers a whole level, the meeting point of four tiles at 256,256, the last pixel, exactly one
  // tile, a region ending on both far edges (500 + 200 = 700, 300 + 220 = 520), and smaller levels
  // down to the single pixel.
  const std::vector<Region> regions = {
      {0, 0, 0, 700, 520},     {0, 250, 250, 20, 20}, {0, 699, 519, 1, 1}, {0, 256, 0, 256, 256},
      {0, 500, 300, 200, 220}, {1, 100, 0, 250, 260}, {2, 0, 0, 175, 130}, {10, 0, 0, 1, 1},
  };
  for (const Region& r : regions) {
    // Equality can be exact because both sides decode the same tile files; no second encoding
    // comes between them.
    EXPECT_EQ(reader->ReadRegion(r.level, r.x, r.y, r.w, r.h),
              Crop(levels[static_cast<std::size_t>(r.level)], r.x, r.y, r.w, r.h))
        << "level " << r.level << " at " << r.x << "," << r.y << " " << r.w << "x" << r.h;
  }

  // Read from several threads at once, each gets what it asked for.
  std::vector<std::thread> threads;
  // One counter for each thread, so no two write to the same element; they are read only after
  // every thread is joined.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 12; ++i) {
        // Each thread starts at a different one of the eight regions, and twelve turns take it
        // through all of them and half way round again, so different regions are read at the same
        // moment.
        const Region& r = regions[static_cast<std::size_t>((t + i) % regions.size())];
        const Image got = reader->ReadRegion(r.level, r.x, r.y, r.w, r.h);
        if (!(got == Crop(levels[static_cast<std::size_t>(r.level)], r.x, r.y, r.w, r.h))) {
          ++wrong[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));

  // Each region is just out of bounds: columns up to 701 of 700, row 520 of 0 to 519, level 11 of
  // 0 to 10, a negative level, and a width of zero.
  for (const Region& r : {Region{0, 690, 0, 11, 1}, Region{0, 0, 520, 1, 1}, Region{11, 0, 0, 1, 1},
                          Region{-1, 0, 0, 1, 1}, Region{0, 0, 0, 0, 5}}) {
    EXPECT_THROW(reader->ReadRegion(r.level, r.x, r.y, r.w, r.h), Error)
        << "level " << r.level << " at " << r.x << "," << r.y << " " << r.w << "x" << r.h;
  }
}

TEST_F(DeepZoomReaderTest, AMissingOrBrokenDescriptionIsNamed) {
  try {
    DeepZoomReader::Open(dir_ / "missing.dzi");
    ADD_FAILURE() << "a missing description was opened";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kFileNotFound);
    EXPECT_NE(std::string(e.what()).find((dir_ / "missing.dzi").string()), std::string::npos);
  }
  // In turn: no markup, no size, a tile size that is no number, an unsupported tile format, a
  // negative width, and an overlap as large as the tile.
  for (const char* text : {
           "not a description at all",
           "<Image TileSize=\"256\" Overlap=\"0\" Format=\"jpeg\"></Image>",
           "<Image TileSize=\"big\" Overlap=\"0\" Format=\"jpeg\"><Size Width=\"9\" "
           "Height=\"9\"/></Image>",
           "<Image TileSize=\"256\" Overlap=\"0\" Format=\"tiff\"><Size Width=\"9\" "
           "Height=\"9\"/></Image>",
           "<Image TileSize=\"256\" Overlap=\"0\" Format=\"jpeg\"><Size Width=\"-4\" "
           "Height=\"9\"/></Image>",
           "<Image TileSize=\"256\" Overlap=\"256\" Format=\"jpeg\"><Size Width=\"9\" "
           "Height=\"9\"/></Image>",
       }) {
    SCOPED_TRACE(text);
    // The temporary stream is closed at the end of the statement, so the text is on file before
    // Open reads it, and each opening replaces the text of the case before.
    std::ofstream(dir_ / "broken.dzi") << text;
    try {
      DeepZoomReader::Open(dir_ / "broken.dzi");
      ADD_FAILURE() << "a broken description was opened";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::kCorruptFile) << e.what();
      EXPECT_NE(std::string(e.what()).find((dir_ / "broken.dzi").string()), std::string::npos);
    }
  }
}

TEST_F(DeepZoomReaderTest, AMissingOrBrokenTileIsNamedAndOnlyTheTilesInViewAreRead) {
  const auto reader = DeepZoomReader::Open(dir_ / "poster.dzi");
  // Taken while all tiles are sound, for the comparison at the end.
  const Image before = reader->ReadRegion(0, 0, 0, 256, 256);
  // A missing tile, one cut short, and a sound JPEG of the wrong size.
  fs::remove(Tile(10, 1, 0));
  // Read before the next line, whose opening empties the file.
  const std::string whole = Text(Tile(10, 2, 1));
  std::ofstream(Tile(10, 2, 1), std::ios::binary).write(whole.data(), 200);
  const std::vector<std::uint8_t> small = EncodeJpeg(Picture(10, 10).View());
  std::ofstream(Tile(10, 0, 2), std::ios::binary)
      .write(reinterpret_cast<const char*>(small.data()),
             static_cast<std::streamsize>(small.size()));
  // Each 4 x 4 region lies inside a single tile: 300,10 in column 1, row 0; 600,300 in column 2,
  // row 1; 10,515 in column 0, row 2, which starts at 512. The error must therefore name that very
  // tile.
  for (const auto& [x, y, tile] :
       {std::tuple{300, 10, Tile(10, 1, 0)}, std::tuple{600, 300, Tile(10, 2, 1)},
        std::tuple{10, 515, Tile(10, 0, 2)}}) {
    try {
      reader->ReadRegion(0, x, y, 4, 4);
      ADD_FAILURE() << tile << " was read";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(tile.string()), std::string::npos) << e.what();
    }
  }
  // The tiles that are sound still read, as they did.
  EXPECT_EQ(reader->ReadRegion(0, 0, 0, 256, 256), before);
}

// Tiles that overlap their neighbours, in PNG, laid out and described as libvips writes them
// (attributes in another order, over several lines): level 0 reads back as the picture itself.
TEST_F(DeepZoomTest, OverlappingPngTilesOfAnotherWriterReadBackExactly) {
  const Image picture = Picture(700, 500);
  ASSERT_TRUE(WriteImageFile(picture.View(), dir_ / "picture.png"));
  const std::string command = "vips dzsave '" + (dir_ / "picture.png").string() + "' '" +
                              (dir_ / "vips").string() +
                              "' --overlap 2 --tile-size 254 --suffix .png";
  // Needs the vips program on the path. Nothing below can run without its export, hence the
  // assertion.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const auto reader = DeepZoomReader::Open(dir_ / "vips.dzi");
  ASSERT_EQ(reader->Levels(), 11);
  EXPECT_EQ(reader->ReadRegion(0, 0, 0, 700, 500), picture);
  // Across the corner of four tiles, and at the far corner.
  EXPECT_EQ(reader->ReadRegion(0, 250, 250, 10, 10), Crop(picture, 250, 250, 10, 10));
  EXPECT_EQ(reader->ReadRegion(0, 690, 490, 10, 10), Crop(picture, 690, 490, 10, 10));
  const Image halved = PyramidLevels(picture)[1];
  // vips shrinks the picture its own way, so the halved level need only be close to the pyramid's,
  // not equal.
  EXPECT_LT(testing_images::MeanAbsDifference(reader->ReadRegion(1, 0, 0, 350, 250), halved), 1.0);
}

}  // namespace
}  // namespace tesserine
