// The analysis cache, unreadable pictures and stopping an analysis.
#include "mosaic/analysis_cache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_faults.h"
#include "imaging/codecs/image_file.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/error.h"
#include "mosaic/different_images_mosaic.h"
#include "mosaic/tile_library.h"
#include "test_hosts.h"
#include "test_images.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;

// Checks that tile analyses kept in an SQLite file are found again, replaced or dropped as they
// should be, and how a mosaic run treats pictures it cannot decode or a stop from the user. Every
// test works in its own temporary folder, with two pictures and a cache folder that does not exist
// yet. The cache tests hand an AnalysisCache to TileLibrary::Analyse and read CachedCount() to
// tell tiles found from tiles decoded. Closing a cache can prune it, so its scope matters: a test
// ends that scope before it reads or edits the database with SQL.
class AnalysisCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tesserine-cache-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the pattern must be a writable string, and it holds
    // the real folder name only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "pictures");
    ASSERT_TRUE(WriteImageFile(testing_images::Gradient(90, 60).View(), Picture("a.png")));
    ASSERT_TRUE(WriteImageFile(Image(50, 50, MakeColour(200, 30, 30)).View(), Picture("b.jpg")));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Picture(const std::string& name) const { return (dir_ / "pictures" / name).string(); }
  // SetUp leaves this folder unmade, so the first cache opened on it has to create it.
  fs::path CacheFolder() const { return dir_ / "cache"; }
  fs::path CacheFile() const { return CacheFolder() / AnalysisCache::kFileName; }

  // Analyses a and b with a cache in `folder`; returns the library and the warnings.
  TileLibrary Analyse(const fs::path& folder, std::vector<std::string>* warnings = nullptr,
                      CacheProblem* problem = nullptr) {
    // The order of adding fixes the indexes: a.png is tile 0 and b.jpg is tile 1, which later
    // checks rely on.
    TileLibrary library;
    library.AddFile(Picture("a.png"), "a.png");
    library.AddFile(Picture("b.jpg"), "b.jpg");
    // The cache is local, so it closes on return and the next call has to find its entries on
    // disk. That is also why the problem is copied out before the return.
    AnalysisCache cache(folder, [&](const std::string& text) {
      if (warnings) warnings->push_back(text);
    });
    library.Analyse(20, false, {}, {&cache, nullptr});
    if (problem) *problem = cache.Problem();
    return library;
  }

  fs::path dir_;
};

// Tiles from the cache must equal decoded ones exactly, hence the comparisons with zero and no
// tolerance. The count is asserted first so that the loop cannot index past the end of `b`; a
// failed assertion leaves this helper only, not the calling test.
void ExpectSameTiles(const TileLibrary& a, const TileLibrary& b) {
  ASSERT_EQ(a.Count(), b.Count());
  for (int i = 0; i < a.Count(); ++i) {
    EXPECT_EQ(testing_images::MeanAbsDifference(a.Tile(i), b.Tile(i)), 0.0) << i;
    EXPECT_EQ(a.AverageColour(i), b.AverageColour(i)) << i;
    EXPECT_EQ(SignatureDistance(a.Signature(i), b.Signature(i)), 0.0f) << i;
  }
}

TEST_F(AnalysisCacheTest, SecondAnalysisDecodesOnlyWhatChanged) {
  // Analysed without a cache, this library is the reference for both the filling run and the run
  // that reads back.
  TileLibrary plain;
  plain.AddFile(Picture("a.png"), "a.png");
  plain.AddFile(Picture("b.jpg"), "b.jpg");
  plain.Analyse(20, false);

  std::vector<std::string> warnings;
  const TileLibrary first = Analyse(CacheFolder(), &warnings);
  EXPECT_EQ(first.CachedCount(), 0);
  ExpectSameTiles(first, plain);
  const TileLibrary second = Analyse(CacheFolder(), &warnings);
  EXPECT_EQ(second.CachedCount(), 2);
  ExpectSameTiles(second, plain);
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(warnings.empty()) << warnings.front();

  // A file rewritten with other content is analysed again; the other still comes from the cache.
  ASSERT_TRUE(WriteImageFile(Image(70, 70, MakeColour(10, 200, 10)).View(), Picture("b.jpg")));
  const TileLibrary third = Analyse(CacheFolder());
  EXPECT_EQ(third.CachedCount(), 1);
  // Tile 1 is b.jpg, which was red (200, 30, 30) and is now green (10, 200, 10). A stale entry
  // would give about 30 here; the margin below 200 allows for JPEG loss.
  EXPECT_GT(GreenOf(third.AverageColour(1)), 180);

  // Another tile size is another analysis.
  TileLibrary larger;
  larger.AddFile(Picture("a.png"), "a.png");
  AnalysisCache cache(CacheFolder());
  // The cache already holds a.png at 20 pixels. Were the tile size not part of the lookup, that
  // entry would be returned for a request of 30.
  larger.Analyse(30, false, {}, {&cache, nullptr});
  EXPECT_EQ(larger.CachedCount(), 0);
  EXPECT_EQ(larger.Tile(0).Width(), 30);
}

TEST_F(AnalysisCacheTest, DamagedOrForeignCacheIsReplacedWithAtMostAWarning) {
  TileLibrary plain;
  plain.AddFile(Picture("a.png"), "a.png");
  plain.AddFile(Picture("b.jpg"), "b.jpg");
  plain.Analyse(20, false);

  auto write = [&](const std::string& bytes) {
    fs::create_directories(CacheFolder());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the cache opens the file.
    std::ofstream(CacheFile(), std::ios::binary | std::ios::trunc) << bytes;
  };
  auto truncate_valid = [&] {
    fs::remove_all(CacheFolder());
    Analyse(CacheFolder());
    // The file must be longer than one 4096-byte block, or the resize to 4196 bytes might not cut
    // anything off. The start of the file survives, so it still looks like a database.
    ASSERT_GT(fs::file_size(CacheFile()), 4096u);
    fs::resize_file(CacheFile(), 4096 + 100);
    // A write-ahead log left behind could give SQLite back the pages just cut off. Removing a file
    // that does not exist is not an error here.
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(CacheFile().string() + suffix);
  };
  // The database stays well formed and full of entries; only its version number differs, so the
  // version alone must cause the replacement.
  auto other_version = [&] {
    fs::remove_all(CacheFolder());
    Analyse(CacheFolder());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(CacheFile().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  };
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"garbage", [&] { write(std::string(10000, '\x5a')); }},
      {"a database header and nothing else", [&] { write("SQLite format 3"); }},
      {"truncated", truncate_valid},
      {"another format version", other_version},
  };
  for (const Case& c : cases) {
    c.make();
    std::vector<std::string> warnings;
    CacheProblem problem = CacheProblem::kNone;
    const TileLibrary fresh = Analyse(CacheFolder(), &warnings, &problem);
    ExpectSameTiles(fresh, plain);
    // A bad cache may be replaced silently or with one warning, but the reported problem must
    // agree: kNone with no warning, kRemade with one.
    EXPECT_LE(warnings.size(), 1u) << c.what;
    EXPECT_EQ(problem, warnings.empty() ? CacheProblem::kNone : CacheProblem::kRemade) << c.what;
    // The cache works again afterwards.
    const TileLibrary again = Analyse(CacheFolder());
    EXPECT_EQ(again.CachedCount(), 2) << c.what;
    ExpectSameTiles(again, plain);
  }

  // A cache folder that cannot be made (a file stands in its place): one warning, no cache.
  const fs::path blocked = dir_ / "blocked";
  std::ofstream(blocked) << "a file";
  std::vector<std::string> warnings;
  CacheProblem problem = CacheProblem::kNone;
  // The path runs through a regular file, so creating the folder fails whatever the user's
  // permissions are.
  const TileLibrary without = Analyse(blocked / "tesserine", &warnings, &problem);
  ExpectSameTiles(without, plain);
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_EQ(problem, CacheProblem::kUnusable);

  // A full disk: the analysis is not kept, one warning, the tiles the same.
  fs::remove_all(CacheFolder());
  {
    // Opened before the disk fills up, so that opening succeeds and the fault falls on storing the
    // tiles.
    AnalysisCache cache(CacheFolder());
    ASSERT_EQ(cache.Problem(), CacheProblem::kNone);
    TileLibrary library;
    library.AddFile(Picture("a.png"), "a.png");
    library.AddFile(Picture("b.jpg"), "b.jpg");
    {
      // The inner block confines the fault to the analysis; the checks after it run with the disk
      // working again.
      const DiskFull full(1);
      library.Analyse(20, false, {}, {&cache, nullptr});
    }
    EXPECT_EQ(cache.Problem(), CacheProblem::kNotWritten);
    ExpectSameTiles(library, plain);
  }
  EXPECT_EQ(Analyse(CacheFolder()).CachedCount(), 0) << "nothing was kept";
}

// Rows of files that are gone or unused for long are dropped, then the least recently used beyond
// the size limit; pruning runs when the cache closes, at most once a day.
TEST_F(AnalysisCacheTest, PruningDropsGoneOldAndLeastRecentlyUsedRows) {
  ASSERT_TRUE(WriteImageFile(testing_images::Gradient(40, 40).View(), Picture("c.png")));
  // The caller owns the cache and so decides when it closes. The result is the number of pictures
  // found in it.
  const auto analyse = [&](AnalysisCache& cache, const std::vector<std::string>& names) {
    TileLibrary library;
    for (const std::string& name : names) library.AddFile(Picture(name), name);
    library.Analyse(20, false, {}, {&cache, nullptr});
    return library.CachedCount();
  };
  // Reads the table over a separate connection, to see what is on disk and not what a cache
  // reports. Paths are cut to file names because the temporary folder differs on each run.
  const auto rows = [&] {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(CacheFile().c_str(), &db), SQLITE_OK);
    std::vector<std::string> names;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT path FROM tiles ORDER BY path", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      names.push_back(fs::path(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)))
                          .filename()
                          .string());
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return names;
  };
  const auto run_sql = [&](const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(CacheFile().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
  };
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  const std::int64_t day = 24 * 3600;

  {
    AnalysisCache cache(CacheFolder());
    EXPECT_EQ(analyse(cache, {"a.png", "b.jpg", "c.png"}), 0);
  }
  ASSERT_EQ(rows(), (std::vector<std::string>{"a.png", "b.jpg", "c.png"}));

  // c.png is deleted: a new cache, pruned less than a day ago, keeps its row when it closes.
  fs::remove(Picture("c.png"));
  { AnalysisCache cache(CacheFolder()); }
  EXPECT_EQ(rows().size(), 3u) << "pruned at most once a day";

  // A day later: the row of the deleted file goes, the fresh rows stay and are still found.
  run_sql("UPDATE meta SET value = " + std::to_string(now - day - 1) + " WHERE name = 'pruned'");
  { AnalysisCache cache(CacheFolder()); }
  EXPECT_EQ(rows(), (std::vector<std::string>{"a.png", "b.jpg"}));
  {
    AnalysisCache cache(CacheFolder());
    // Finding both shows that pruning kept usable entries, not just their paths.
    EXPECT_EQ(analyse(cache, {"a.png", "b.jpg"}), 2);
  }

  // A row unused for 91 days goes; one used 89 days ago stays, and finding it marks it used now.
  run_sql("UPDATE tiles SET last_used = " + std::to_string(now - 91 * day) +
          " WHERE CAST(path AS TEXT) LIKE '%a.png'");
  // The cast lets LIKE compare the path as text however the column stores it.
  run_sql("UPDATE tiles SET last_used = " + std::to_string(now - 89 * day) +
          " WHERE CAST(path AS TEXT) LIKE '%b.jpg'");
  {
    AnalysisCache cache(CacheFolder());
    EXPECT_EQ(analyse(cache, {"b.jpg"}), 1);
    // Only b.jpg was looked up, so a.png keeps its age of 91 days and is the one row dropped. The
    // direct call prunes even though a cache has pruned on closing moments before.
    EXPECT_EQ(cache.Prune(now), 1);
  }
  EXPECT_EQ(rows(), (std::vector<std::string>{"b.jpg"}));
  {
    AnalysisCache cache(CacheFolder());
    // Two days on, a row still dated 89 days back would be 91 days old and go, as a.png did.
    // Refreshed when it was found, it is only about two days old.
    EXPECT_EQ(cache.Prune(now + 2 * day), 0) << "b.jpg was marked used when it was found";
  }

  // Beyond the size limit the least recently used rows go first, down to the limit.
  {
    AnalysisCache cache(CacheFolder());
    // The row of a.png was pruned above, so only b.jpg is found; a.png is decoded and stored
    // afresh.
    EXPECT_EQ(analyse(cache, {"a.png", "b.jpg"}), 1);
  }
  // Both rows were used moments ago, so b.jpg is set back a day to make the order of removal
  // certain.
  run_sql("UPDATE tiles SET last_used = " + std::to_string(now - day) +
          " WHERE CAST(path AS TEXT) LIKE '%b.jpg'");
  std::int64_t used_bytes = 0;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(CacheFile().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT (page_count - freelist_count) * page_size FROM pragma_page_count,"
                       " pragma_freelist_count, pragma_page_size",
                       -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    // Free pages stay in the file after rows are deleted, so they are subtracted: 12 pages of 4096
    // bytes with 2 free count as 40,960 bytes, not 49,152.
    used_bytes = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
  }
  {
    CacheLimits limits;
    limits.max_bytes = used_bytes - 1;  // one byte too many: one row goes
    AnalysisCache cache(CacheFolder(), {}, limits);
    EXPECT_GE(cache.Prune(now), 1);
  }
  EXPECT_EQ(rows(), (std::vector<std::string>{"a.png"})) << "the older b.jpg went first";
}

TEST_F(AnalysisCacheTest, TwoCachesOnOneFolderAtOnce) {
  // Two programs with the same cache open: both store, neither damages the other's entries.
  AnalysisCache one(CacheFolder());
  AnalysisCache two(CacheFolder());
  TileLibrary a, b;
  a.AddFile(Picture("a.png"), "a.png");
  b.AddFile(Picture("b.jpg"), "b.jpg");
  a.Analyse(20, false, {}, {&one, nullptr});
  b.Analyse(20, false, {}, {&two, nullptr});
  // Both caches are still open here, so their entries must be visible to a third one without
  // waiting for either to close.
  const TileLibrary both = Analyse(CacheFolder());
  EXPECT_EQ(both.CachedCount(), 2);
}

TEST_F(AnalysisCacheTest, UnreadablePicturesAreNamedAndALibraryOfNoneIsRefused) {
  // Pictures under the wrong extension are read by their content.
  fs::copy_file(Picture("a.png"), Picture("png-inside.jpg"));
  fs::copy_file(Picture("b.jpg"), Picture("jpeg-inside.png"));
  { std::ofstream(Picture("empty.jpg")); }
  TileLibrary library;
  for (const char* name : {"png-inside.jpg", "empty.jpg", "jpeg-inside.png"}) {
    library.AddFile(Picture(name), name);
  }
  const Image picture = testing_images::Gradient(100, 80);
  MosaicSettings s;
  s.TileCount = 20;
  s.TileSize = 20;
  SilentHost host;
  MakeDifferentImagesMosaic(picture, s, library, host);
  // Unreadable pictures are reported by full path, not by the short name given as the second
  // argument. The empty file sits at index 1, between the two good ones checked next.
  EXPECT_EQ(library.UnreadableNames(), std::vector<std::string>{Picture("empty.jpg")});
  EXPECT_FALSE(library.IsPlaceholder(0));
  EXPECT_FALSE(library.IsPlaceholder(2));

  TileLibrary none;
  none.AddFile(Picture("empty.jpg"), "empty.jpg");
  s.GrayLevels = true;
  // Caught by hand, since EXPECT_THROW would check the type but not the kind and arguments. If
  // nothing is thrown, the line after the call records the failure.
  try {
    MakeDifferentImagesMosaic(picture, s, none, host);
    ADD_FAILURE() << "a library of unreadable pictures made a mosaic";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kNoReadableTile);
    EXPECT_EQ(e.args(), std::vector<std::string>{"1"});
  }
}

TEST_F(AnalysisCacheTest, StoppedAnalysisEndsTheRun) {
  TileLibrary library;
  // Fifty additions of one picture leave plenty of work after the fifth for the stop to cut short.
  for (int i = 0; i < 50; ++i) library.AddFile(Picture("a.png"), "a.png");
  MosaicSettings s;
  s.TileCount = 20;
  s.TileSize = 20;
  CancelToken cancel;
  // The user stops the work while the fifth picture's progress is shown.
  class StopAtFive : public Recorder {
   public:
    explicit StopAtFive(CancelToken& token) : token_(token) {}
    void SetGaugePosition(int position) override {
      // Recorded before the stop is requested, so position 5 itself is in the list.
      Recorder::SetGaugePosition(position);
      if (position == 5) token_.Cancel();
    }

   private:
    CancelToken& token_;
  } stopping(cancel);
  EXPECT_THROW(MakeDifferentImagesMosaic(testing_images::Gradient(100, 80), s, library, stopping,
                                         {nullptr, &cancel}),
               Cancelled);
  // Any count below 50 shows that the stop took effect; the exact number is left open.
  EXPECT_LT(stopping.positions.size(), 50u);
  // Even when the run ends by an exception, the last thing the host is told must be this bare
  // status entry.
  EXPECT_EQ(stopping.log.back(), "status:");
}

}  // namespace
}  // namespace tesserine
