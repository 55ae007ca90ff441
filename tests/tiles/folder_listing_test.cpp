// Listing a folder's picture files for the tile library.
#include "tiles/folder_listing.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/error.h"
#include "mosaic/tile_library.h"
#include "test_hosts.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;

// Runs the folder listing against real files in a temporary directory that is made for each test
// and removed with all it holds afterwards. The tests fill the folder, call ListImageFiles, and
// compare names and joined paths with what a plain directory walk of the same folder gives.
// Options add subfolders, a progress callback and a cancel token. ListIntoLibrary is then run on
// the same kind of folder with a recording host, which shows how the count, the pending events and
// the stop reach it.
class FolderListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the six X's in place, so it needs a writable buffer.
    // After the call pattern holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "tesserine-listing-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  void Touch(const std::string& name, const std::string& content = "") {
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the folder is listed. Empty content still creates the file.
    std::ofstream(folder_ / name) << content;
  }
  std::vector<std::string> Names(const std::vector<ListedFile>& files) {
    std::vector<std::string> names;
    for (const ListedFile& f : files) names.push_back(f.name);
    return names;
  }

  fs::path folder_;
};

TEST_F(FolderListingTest, TakesPictureFilesOnly) {
  Touch("a.JPG");
  Touch("b.txt");
  // Left out of the expected names despite its extension, because the name starts with a dot.
  Touch(".c.png");
  fs::create_directory(folder_ / "e");
  std::ofstream(folder_ / "e" / "inside.png");
  fs::create_directory(folder_ / "f.png");  // a folder named like a picture
  Touch("x.jpg", "this is no picture");     // listed all the same: nothing is opened
  Touch("noext");
  Touch("photo.Tiff");
  Touch("doc.pdf");  // written but not read
  // A link to a picture is listed under the link's own name. The next link points at a file that
  // does not exist and is left out.
  fs::create_symlink(folder_ / "a.JPG", folder_ / "link.png");
  fs::create_symlink(folder_ / "gone.jpg", folder_ / "dangling.jpg");

  const std::vector<ListedFile> files = ListImageFiles(folder_.string());
  // The file system's own order, whatever it is.
  std::vector<std::string> expected;
  // Relies on two walks of an unchanged folder giving the same order.
  for (const fs::directory_entry& e : fs::directory_iterator(folder_)) {
    const std::string name = e.path().filename().string();
    if (name == "a.JPG" || name == "x.jpg" || name == "photo.Tiff" || name == "link.png") {
      expected.push_back(name);
    }
  }
  EXPECT_EQ(Names(files), expected);
  for (const ListedFile& f : files) EXPECT_EQ(f.path, (folder_ / f.name).string());
}

TEST_F(FolderListingTest, KeepsTheFileSystemOrderAndJoinsWithOneSeparator) {
  // 7919 shares no factor with 1000, so the 40 names are all different and not in rising order: 0,
  // 919, 838 and so on.
  for (int i = 0; i < 40; ++i) Touch(std::to_string(i * 7919 % 1000) + ".png");
  std::vector<std::string> expected;
  for (const fs::directory_entry& e : fs::directory_iterator(folder_)) {
    expected.push_back(e.path().filename().string());
  }
  const std::string with_slash = folder_.string() + "/";
  const std::vector<ListedFile> files = ListImageFiles(with_slash);
  EXPECT_EQ(Names(files), expected);
  for (const ListedFile& f : files) EXPECT_EQ(f.path, with_slash + f.name);

  EXPECT_EQ(JoinFolderAndName("/", "a.jpg"), "/a.jpg");
  EXPECT_EQ(JoinFolderAndName("/photos", "a.jpg"), "/photos/a.jpg");
  EXPECT_EQ(JoinFolderAndName("/photos/", "a.jpg"), "/photos/a.jpg");
}

// A folder that cannot be listed says why in its kind, so the desktop program can tell the user
// whether it is gone or closed to them; the message names it.
TEST_F(FolderListingTest, EmptyFolderGivesNothingAndOneThatCannotBeListedItsReason) {
  EXPECT_TRUE(ListImageFiles(folder_.string()).empty());
  Touch("file.png");
  fs::create_directory(folder_ / "locked");
  // Others may pass through the test's folder and "locked" but not read "locked".
  const fs::perms pass = fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec;
  fs::permissions(folder_, pass);
  fs::permissions(folder_ / "locked", pass);
  struct Case {
    const char* name;
    ErrorKind kind;
  };
  for (const Case& c :
       {Case{"missing", ErrorKind::kFolderNotFound}, Case{"file.png", ErrorKind::kFolderNotFound},
        Case{"locked", ErrorKind::kFolderNotReadable}}) {
    SCOPED_TRACE(c.name);
    const std::string folder = (folder_ / c.name).string();
    // Permissions do not bind the superuser: as root, the listing runs as "nobody".
    const bool root = ::geteuid() == 0;
    if (root) {
      ASSERT_EQ(::seteuid(65534), 0);
    }
    try {
      ListImageFiles(folder);
      ADD_FAILURE() << "listed";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
      EXPECT_EQ(e.args(), std::vector<std::string>{folder});
      EXPECT_NE(std::string(e.what()).find(folder), std::string::npos) << e.what();
    }
    if (root) {
      ASSERT_EQ(::seteuid(0), 0);
    }
  }
  fs::permissions(folder_, fs::perms::owner_all);
}

TEST_F(FolderListingTest, SubfoldersOnRequestHiddenOnesOutLoopsOnce) {
  Touch("top.png");
  fs::create_directories(folder_ / "trip" / "day1");
  std::ofstream(folder_ / "trip" / "beach.jpg");
  std::ofstream(folder_ / "trip" / "day1" / "sea.JPG");
  std::ofstream(folder_ / "trip" / "notes.txt");
  fs::create_directories(folder_ / ".thumbnails");
  std::ofstream(folder_ / ".thumbnails" / "hidden.png");
  // Links back up the tree and across it: each folder is listed once.
  fs::create_directory_symlink(folder_, folder_ / "trip" / "day1" / "back-to-top");
  fs::create_directory_symlink(folder_ / "trip", folder_ / "again");

  EXPECT_EQ(Names(ListImageFiles(folder_.string())), std::vector<std::string>{"top.png"});
  // The names are sorted because the order between folders is not fixed. A folder entered twice
  // through a link would show as a repeated name.
  std::vector<std::string> names = Names(ListImageFiles(folder_.string(), {true, nullptr, {}}));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"beach.jpg", "sea.JPG", "top.png"}));
}

TEST_F(FolderListingTest, LongListingReportsProgressAndStops) {
  for (int i = 0; i < 1000; ++i) Touch(std::to_string(i) + ".png");
  CancelToken cancel;
  std::vector<int> seen;
  ListingOptions options;
  options.cancel = &cancel;
  options.progress = [&](int entries) {
    seen.push_back(entries);
    // Cancelling from inside the callback must end the listing before the next report, so 768 is
    // not seen although 1000 files are there.
    if (entries >= 512) cancel.Cancel();
  };
  EXPECT_THROW(ListImageFiles(folder_.string(), options), Cancelled);
  EXPECT_EQ(seen, (std::vector<int>{256, 512}));
}

// The listing of a mosaic's tile folder, as the hosts run it: the entries counted on the host,
// whose events run between steps and whose token stops it; the status is cleared at the end.
TEST_F(FolderListingTest, LibraryListingShowsItsCountAndStopsWithTheHostsToken) {
  for (int i = 0; i < 1000; ++i) Touch(std::to_string(i) + ".png");
  Touch("notes.txt");

  class CountingHost : public Recorder {
   public:
    void SetStatusCount(const std::string& key, int count) override {
      log.push_back(key + ":" + std::to_string(count));
      // With stop_at at 0 the host does not cancel.
      if (stop_at > 0 && count >= stop_at) Cancellation().Cancel();
    }
    int stop_at = 0;
  };
  CountingHost host;
  TileLibrary library;
  // An entry from before the listing: if it were kept, the count would be 1001.
  library.AddFile(folder_ / "old.png", "old.png");
  ListIntoLibrary(folder_.string(), false, library, host);
  EXPECT_EQ(library.Count(), 1000) << "the library is filled afresh";
  // The folder has 1001 entries with notes.txt, so the last full step of 256 is 768; the next
  // would be 1024.
  EXPECT_EQ(host.log, (std::vector<std::string>{"listing:0", "listing:256", "listing:512",
                                                "listing:768", "status:"}));
  EXPECT_EQ(host.pending, 3) << "events run at every step";

  CountingHost stopped;
  stopped.stop_at = 512;
  // The library still holds the 1000 files of the first run here, so finding it empty shows that
  // they went too.
  EXPECT_THROW(ListIntoLibrary(folder_.string(), false, library, stopped), Cancelled);
  EXPECT_EQ(stopped.log,
            (std::vector<std::string>{"listing:0", "listing:256", "listing:512", "status:"}));
  EXPECT_TRUE(library.Empty()) << "nothing of a stopped listing is kept";
}

}  // namespace
}  // namespace tesserine
