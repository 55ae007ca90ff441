// Tiles kept in a temporary file: the same analysis as in memory, readers while pages are
// released, nothing left on disk, analysing again, and the mosaic made from them.
#include "mosaic/tile_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/cancel.h"
#include "imaging/codecs/image_file.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/parallel.h"
#include "imaging/random_range.h"
#include "mosaic/analysis_cache.h"
#include "mosaic/different_images_mosaic.h"
#include "mosaic/poster.h"
#include "mosaic/tile_library.h"
#include "test_hosts.h"
#include "test_images.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;

constexpr int kSize = 40;

// A picture whose every pixel differs from its neighbours, so that a tile read from the wrong
// place or a row out of place shows.
Image Noisy(int width, int height, std::uint32_t seed) {
  Image image(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = image.Row(y);
    for (int k = 0; k < 3 * width; ++k) {
      seed = seed * 1664525u + 1013904223u;
      p[k] = static_cast<std::uint8_t>((seed >> 24) / 2 + (k * 127 / (3 * width)));
    }
  }
  return image;
}

// How many files this process has open in `folder`, named or not.
int OpenFilesIn(const fs::path& folder) {
  int count = 0;
  for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = fs::read_symlink(fd.path(), error).string();
    if (!error && target.rfind(folder.string() + "/", 0) == 0) ++count;
  }
  return count;
}

// The resident kibibytes of the mapping that holds `address`, from /proc/self/smaps.
std::optional<long> ResidentKiB(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t begin = 0, end = 0;
    char dash = 0;
    std::istringstream fields(line);
    if (fields >> std::hex >> begin >> dash >> end && dash == '-') {
      inside = begin <= at && at < end;
    } else if (inside && line.rfind("Rss:", 0) == 0) {
      return std::stol(line.substr(4));
    }
  }
  return std::nullopt;
}

// The file mapped at `address`, from /proc/self/maps; empty for memory of no file.
std::string MappedFile(const void* address) {
  std::ifstream maps("/proc/self/maps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  for (std::string line; std::getline(maps, line);) {
    std::uintptr_t begin = 0, end = 0;
    char dash = 0;
    std::istringstream fields(line);
    fields >> std::hex >> begin >> dash >> end;
    if (begin <= at && at < end) {
      const std::size_t slash = line.find('/');
      return slash == std::string::npos ? std::string() : line.substr(slash);
    }
  }
  return {};
}

// How many of the library's tiles are read from a file in `folder`.
int TilesMappedFrom(const TileLibrary& library, const fs::path& folder) {
  int count = 0;
  for (int i = 0; i < library.Count(); ++i) {
    count += MappedFile(library.TileView(i).data).rfind(folder.string() + "/", 0) == 0;
  }
  return count;
}

bool SameView(const ImageView& view, const Image& image) {
  if (view.width != image.Width() || view.height != image.Height()) return false;
  for (int y = 0; y < view.height; ++y) {
    if (std::memcmp(view.Row(y), image.Row(y), static_cast<std::size_t>(3 * view.width)) != 0) {
      return false;
    }
  }
  return true;
}

void ExpectSameAnalysis(const TileLibrary& expected, const TileLibrary& library,
                        const std::string& what) {
  ASSERT_EQ(library.Count(), expected.Count()) << what;
  ASSERT_TRUE(library.Analysed()) << what;
  for (int i = 0; i < expected.Count(); ++i) {
    const Image tile = expected.Tile(i);
    EXPECT_EQ(library.Tile(i), tile) << what << ", item " << i;
    EXPECT_TRUE(SameView(library.TileView(i), tile)) << what << ", item " << i;
    EXPECT_EQ(library.AverageColour(i), expected.AverageColour(i)) << what << ", item " << i;
    EXPECT_EQ(library.Signature(i).lab, expected.Signature(i).lab) << what << ", item " << i;
    EXPECT_EQ(library.IsPlaceholder(i), expected.IsPlaceholder(i)) << what << ", item " << i;
  }
}

// Each test gets its own $TMPDIR, so that what the store leaves there can be seen, and a folder
// of pictures outside it.
class TileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tesserine-store-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directory(Pictures());
    fs::create_directory(Temporary());
    WriteSources();
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    ::setenv("TMPDIR", Temporary().c_str(), 1);
  }
  void TearDown() override {
    if (old_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    SetWorkerCount(0);
    fs::remove_all(dir_);
  }

  fs::path Pictures() const { return dir_ / "pictures"; }
  fs::path Temporary() const { return dir_ / "tmp"; }
  bool TemporaryIsEmpty() const { return fs::is_empty(Temporary()); }

  // JPEG files of several shapes, a PNG, a file that is no picture (written once, so that the
  // cache knows them again), and a download.
  TileLibrary Sources() const {
    TileLibrary library;
    for (int i = 0; i < 9; ++i) {
      const fs::path path = Pictures() / ("p" + std::to_string(i) + ".jpg");
      library.AddFile(path, path.filename().string());
    }
    library.AddFile(Pictures() / "wide.png", "wide.png");
    library.AddFile(Pictures() / "broken.jpg", "broken.jpg");
    library.AddBytes(EncodeJpeg(Noisy(64, 80, 5).View()), "download.jpg");
    return library;
  }
  void WriteSources() const {
    for (int i = 0; i < 9; ++i) {
      const Image picture = Noisy(90 + 37 * i, 70 + 23 * (i % 4), 17u * i + 1);
      ASSERT_TRUE(WriteImageFile(picture.View(), Pictures() / ("p" + std::to_string(i) + ".jpg")));
    }
    ASSERT_TRUE(WriteImageFile(Noisy(130, 50, 99).View(), Pictures() / "wide.png"));
    std::ofstream(Pictures() / "broken.jpg") << "no picture in here";
  }

  static AnalysisOptions OnFile(AnalysisCache* cache = nullptr) {
    AnalysisOptions options;
    options.cache = cache;
    options.tile_memory_budget = 0;
    return options;
  }

  fs::path dir_;
  std::optional<std::string> old_tmpdir_;
};

TEST_F(TileStoreTest, TilesInTheFileAreTheTilesInMemory) {
  TileLibrary expected = Sources();
  SetWorkerCount(1);
  expected.Analyse(kSize, false);
  ASSERT_FALSE(expected.TilesInFile());
  ASSERT_TRUE(expected.IsPlaceholder(10));

  for (const int workers : {1, 3, 8}) {
    SetWorkerCount(workers);
    const std::string with = std::to_string(workers) + " workers";
    TileLibrary plain = Sources();
    plain.Analyse(kSize, false, {}, OnFile());
    EXPECT_TRUE(plain.TilesInFile()) << with;
    EXPECT_EQ(TilesMappedFrom(plain, Temporary()), 12) << with;
    ExpectSameAnalysis(expected, plain, with + ", no cache");

    // A cold cache is filled from the file; a warm one puts its tiles in the file, or in memory
    // below the budget.
    AnalysisCache cache(dir_ / ("cache" + std::to_string(workers)));
    TileLibrary cold = Sources();
    cold.Analyse(kSize, false, {}, OnFile(&cache));
    ExpectSameAnalysis(expected, cold, with + ", cold cache");
    EXPECT_EQ(cold.CachedCount(), 0) << with;
    TileLibrary warm = Sources();
    warm.Analyse(kSize, false, {}, OnFile(&cache));
    EXPECT_EQ(TilesMappedFrom(warm, Temporary()), 12) << with;
    ExpectSameAnalysis(expected, warm, with + ", warm cache");
    EXPECT_EQ(warm.CachedCount(), 10) << with;  // the readable files; not the download
    TileLibrary in_memory = Sources();
    in_memory.Analyse(kSize, false, {}, {&cache, nullptr});
    EXPECT_EQ(TilesMappedFrom(in_memory, Temporary()), 0) << with;
    ExpectSameAnalysis(expected, in_memory, with + ", warm cache, in memory");
  }
  EXPECT_TRUE(TemporaryIsEmpty());
}

TEST_F(TileStoreTest, FreshTilesReachTheCacheBatchAfterBatch) {
  // 40 tiles of 400 x 400 are more than one batch of copies for the cache.
  TileLibrary cold;
  for (int i = 0; i < 40; ++i) {
    const fs::path path = Pictures() / ("small" + std::to_string(i) + ".png");
    ASSERT_TRUE(WriteImageFile(Noisy(30, 20, 500u + i).View(), path));
    cold.AddFile(path, path.filename().string());
  }
  TileLibrary warm = cold;
  AnalysisCache cache(dir_ / "cache");
  cold.Analyse(400, false, {}, OnFile(&cache));
  EXPECT_EQ(TilesMappedFrom(cold, Temporary()), 40);
  warm.Analyse(400, false, {}, {&cache, nullptr});
  EXPECT_EQ(warm.CachedCount(), 40);
  ExpectSameAnalysis(cold, warm, "from the cache");
}

TEST_F(TileStoreTest, ViewsStayReadableWhileTheirPagesAreReleased) {
  TileLibrary library = Sources();
  for (int i = 0; i < 48; ++i) {
    library.AddBytes(EncodeJpeg(Noisy(100 + i, 90, 1000u + i).View()), "more.jpg");
  }
  library.Analyse(kSize, false, {}, OnFile());
  ASSERT_TRUE(library.TilesInFile());
  std::vector<Image> copies;
  for (int i = 0; i < library.Count(); ++i) copies.push_back(library.Tile(i));

  // Reading every tile makes the mapping resident; releasing gives all of it back.
  for (int i = 0; i < library.Count(); ++i) ASSERT_TRUE(SameView(library.TileView(i), copies[i]));
  const std::optional<long> read = ResidentKiB(library.TileView(0).data);
  ASSERT_TRUE(read);
  EXPECT_GE(*read, 3L * kSize * kSize * library.Count() / 1024);
  library.ReleaseTilePages();
  EXPECT_EQ(ResidentKiB(library.TileView(0).data), 0L);

  std::atomic<int> wrong{0}, rounds{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        for (int k = 0; k < library.Count(); ++k) {
          const int i = (k + 7 * t) % library.Count();
          if (!SameView(library.TileView(i), copies[static_cast<std::size_t>(i)])) ++wrong;
        }
        ++rounds;
      }
    });
  }
  int releases = 0;
  while (rounds.load() < 4 * 200) {
    library.ReleaseTilePages();
    ++releases;
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(releases, 1);
}

TEST_F(TileStoreTest, NothingIsLeftInTheTemporaryFolder) {
  {
    TileLibrary library = Sources();
    library.Analyse(kSize, false, {}, OnFile());
    ASSERT_TRUE(library.TilesInFile());
    EXPECT_TRUE(TemporaryIsEmpty()) << "the file has no name while it is used";
    EXPECT_EQ(OpenFilesIn(Temporary()), 1);
  }
  EXPECT_EQ(OpenFilesIn(Temporary()), 0);

  // The unnamed file and the fall-back for file systems without one, each ended by a kill.
  const Image picture = Noisy(50, 31, 3);
  for (const bool unnamed : {true, false}) {
    {
      TileStore store(3, 20, Temporary(), unnamed);
      EXPECT_TRUE(TemporaryIsEmpty()) << unnamed;
      // Rows of a view that has gaps between them, then whole tiles.
      store.Write(1, picture.View().Sub(7, 5, 20, 20));
      store.Write(0, Noisy(20, 20, 8).View());
      EXPECT_EQ(store.Copy(1), ToImage(picture.View().Sub(7, 5, 20, 20))) << unnamed;
      EXPECT_TRUE(SameView(store.View(1), store.Copy(1))) << unnamed;
      EXPECT_TRUE(SameView(store.View(0), Noisy(20, 20, 8))) << unnamed;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TileStore store(3, 20, Temporary(), unnamed);
      store.Write(2, Noisy(20, 20, 9).View());
      ::raise(SIGKILL);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << unnamed;
    EXPECT_TRUE(TemporaryIsEmpty()) << unnamed;
  }
}

TEST_F(TileStoreTest, AnalysingAgainAndClearing) {
  // Every way between memory and the file, at a new size, against the library kept in memory.
  const std::int64_t memory = kTileMemoryBudget;
  struct Case {
    std::int64_t first, second;
  };
  TileLibrary expected = Sources();
  expected.Analyse(kSize, false);
  expected.Analyse(24, false);
  for (const Case c : {Case{0, 0}, Case{0, memory}, Case{memory, 0}}) {
    const std::string what = std::to_string(c.first) + " then " + std::to_string(c.second);
    TileLibrary library = Sources();
    AnalysisOptions options;
    options.tile_memory_budget = c.first;
    library.Analyse(kSize, false, {}, options);
    options.tile_memory_budget = c.second;
    library.Analyse(24, false, {}, options);
    ExpectSameAnalysis(expected, library, what);
    EXPECT_EQ(TilesMappedFrom(library, Temporary()), c.second == 0 ? 12 : 0) << what;
    EXPECT_EQ(OpenFilesIn(Temporary()), c.second == 0 ? 1 : 0)
        << what << ": the old file is closed";
  }

  // A copy keeps the tiles readable after the library it was made from is cleared.
  TileLibrary library = Sources();
  library.Analyse(kSize, false, {}, OnFile());
  const TileLibrary copy = library;
  library.Clear();
  EXPECT_EQ(library.Count(), 0);
  EXPECT_FALSE(library.TilesInFile());
  TileLibrary fresh = Sources();
  fresh.Analyse(kSize, false);
  ExpectSameAnalysis(fresh, copy, "copy");

  // Cleared and filled again, at another size.
  for (int i = 0; i < 3; ++i) library.AddBytes(EncodeJpeg(Noisy(80, 60, 40u + i).View()), "x.jpg");
  library.Analyse(30, false, {}, OnFile());
  TileLibrary again;
  for (int i = 0; i < 3; ++i) again.AddBytes(EncodeJpeg(Noisy(80, 60, 40u + i).View()), "x.jpg");
  again.Analyse(30, false);
  ExpectSameAnalysis(again, library, "cleared and filled again");
  EXPECT_EQ(OpenFilesIn(Temporary()), 2);  // the copy's and the library's
}

TEST_F(TileStoreTest, StoppedAnalysisThenAnalysingAgain) {
  // One worker, so that the stop falls on the same item each time.
  SetWorkerCount(1);
  auto stopped_then_again = [&](std::int64_t budget) {
    TileLibrary library = Sources();
    AnalysisOptions options;
    options.tile_memory_budget = budget;
    library.Analyse(kSize, false, {}, options);
    CancelToken cancel;
    options.cancel = &cancel;
    EXPECT_THROW(library.Analyse(
                     24, false,
                     [&](int position) {
                       if (position == 4) cancel.Cancel();
                     },
                     options),
                 Cancelled);
    options.cancel = nullptr;
    library.Analyse(32, false, {}, options);
    return library;
  };
  const TileLibrary expected = stopped_then_again(kTileMemoryBudget);
  const TileLibrary library = stopped_then_again(0);
  EXPECT_EQ(TilesMappedFrom(library, Temporary()), 12);
  ExpectSameAnalysis(expected, library, "stopped then analysed again");
  EXPECT_EQ(OpenFilesIn(Temporary()), 1);
}

TEST_F(TileStoreTest, NoTemporaryFolderKeepsTheTilesInMemory) {
  TileLibrary expected = Sources();
  expected.Analyse(kSize, true);
  for (const fs::path& folder : {Temporary() / "missing", Pictures() / "p0.jpg"}) {
    ::setenv("TMPDIR", folder.c_str(), 1);
    TileLibrary library = Sources();
    library.Analyse(kSize, true, {}, OnFile());
    EXPECT_FALSE(library.TilesInFile()) << folder;
    ExpectSameAnalysis(expected, library, folder.string());
  }
}

// A stand-in for a poster's file: the bands it is given, put together in memory.
class BandsInMemory : public PosterWriter {
 public:
  BandsInMemory(int width, int height, int band) : picture(width, height), band_(band) {}
  int BandHeight() const override { return band_; }
  void WriteBand(const ImageView& rows) override {
    for (int r = 0; r < rows.height; ++r) {
      std::memcpy(picture.Row(next_ + r), rows.Row(r), static_cast<std::size_t>(rows.width) * 3);
    }
    next_ += rows.height;
  }
  void Commit() override {}

  Image picture;

 private:
  int band_;
  int next_ = 0;
};

TEST_F(TileStoreTest, MosaicAndPosterFromTilesInTheFileAreTheSame) {
  const Image picture = testing_images::Gradient(160, 120);
  MosaicSettings s;
  s.Kind = MosaicKind::kDifferentImages;
  s.TileCount = 20;
  s.TileSize = 20;
  MosaicMaking making;
  making.copies = MosaicCopies::kNone;
  auto in_memory = [&](std::int64_t budget) {
    TileLibrary library = Sources();
    AnalysisOptions options;
    options.tile_memory_budget = budget;
    Recorder host;
    SetRandomSeed(0);
    const Image made =
        MakeDifferentImagesMosaic(picture, s, library, host, options, making).picture;
    EXPECT_EQ(TilesMappedFrom(library, Temporary()), budget == 0 ? 12 : 0);
    return made;
  };
  for (const TilePlacement placement : {TilePlacement::kRandom, TilePlacement::kBestMatch}) {
    SCOPED_TRACE(static_cast<int>(placement));
    s.Placement = placement;
    const Image expected = in_memory(kTileMemoryBudget);
    EXPECT_EQ(in_memory(0), expected);

    // 300 rows in 8 bands of 38: the poster lets go of the tiles' pages after its last band.
    TileLibrary library = Sources();
    Recorder host;
    AnalyseTileLibrary(s, library, host, OnFile());
    SetRandomSeed(0);
    const auto mosaic = PrepareDifferentImagesMosaic(picture, s, library, making, host);
    ASSERT_EQ(mosaic->Renderer().Height(), 300);
    BandsInMemory file(mosaic->Renderer().Width(), mosaic->Renderer().Height(), 38);
    RenderPoster(mosaic->Renderer(), file, host);
    EXPECT_EQ(file.picture, expected);
    EXPECT_EQ(ResidentKiB(library.TileView(0).data), 0L);
  }
}

}  // namespace
}  // namespace tesserine
