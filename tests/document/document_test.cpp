// The document's commands: undo and redo over every change, stopping a job part way, and the
// failures that must leave the picture and the history as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "document/document.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/image_file.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/photo_metadata.h"
#include "imaging/codecs/poster_reader.h"
#include "imaging/error.h"
#include "test_hosts.h"
#include "test_images.h"

namespace tesserine {
namespace {

using testing_images::Gradient;

MosaicSettings Quick(MosaicKind kind, bool gray = false) {
  MosaicSettings settings;
  settings.Kind = kind;
  settings.GrayLevels = gray;
  settings.TileCount = 20;
  settings.TileSize = 20;
  return settings;
}

// Stops the work at its n-th chance to let events run, as a stop button pressed then would.
class StoppingHost : public Recorder {
 public:
  explicit StoppingHost(int stop_at) : stop_at_(stop_at) {}
  void ProcessPendingEvents() override {
    Recorder::ProcessPendingEvents();
    if (pending == stop_at_) Cancellation().Cancel();
  }

 private:
  int stop_at_;
};

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "document-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    document_.AddObserver([this](DocumentChange change) { changes_.push_back(change); });
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path Write(const Image& picture, const std::string& name) {
    const std::filesystem::path path = folder_ / name;
    WriteImageFile(picture.View(), path);
    return path;
  }
  // Opens a gradient and fills the tile library with three pictures.
  void OpenWithLibrary() {
    document_.Open(Write(Gradient(120, 90), "photo.png"), host_);
    for (int i = 0; i < 3; ++i) {
      document_.Library().AddBytes(EncodeJpeg(Gradient(60 + 10 * i, 50).View(), 95), "tile.jpg");
    }
  }
  const Image& Picture() const { return document_.Picture().Base(); }

  std::filesystem::path folder_;
  Document document_;
  Recorder host_;
  std::vector<DocumentChange> changes_;
};

TEST_F(DocumentTest, UndoAndRedoWalkOverFiltersAndEveryKindOfMosaic) {
  OpenWithLibrary();
  EXPECT_EQ(document_.FileName().filename(), "photo.png");
  EXPECT_FALSE(document_.CanUndo()) << "an opened file starts a fresh history";

  std::vector<Image> states{Picture()};
  document_.ApplyFilter(FilterKind::kGamma, host_);
  states.push_back(Picture());
  document_.MakeMosaic(Quick(MosaicKind::kSameImage), host_);
  states.push_back(Picture());
  document_.MakeMosaic(Quick(MosaicKind::kDifferentImages), host_);
  states.push_back(Picture());
  document_.MakeMosaic(Quick(MosaicKind::kWebSearch, true), host_);
  states.push_back(Picture());
  for (std::size_t i = 1; i < states.size(); ++i) {
    EXPECT_NE(states[i], states[i - 1]) << "change " << i << " changed nothing";
  }
  EXPECT_EQ(document_.History().UndoCount(), 4);

  for (std::size_t i = states.size() - 1; i > 0; --i) {
    ASSERT_TRUE(document_.Undo());
    EXPECT_EQ(Picture(), states[i - 1]) << "undo back to state " << i - 1;
  }
  EXPECT_FALSE(document_.Undo());
  EXPECT_EQ(Picture(), states.front());
  for (std::size_t i = 1; i < states.size(); ++i) {
    ASSERT_TRUE(document_.Redo());
    EXPECT_EQ(Picture(), states[i]) << "redo to state " << i;
  }
  EXPECT_FALSE(document_.Redo());

  // Every step told the observers, and the last told them the picture was replaced.
  EXPECT_EQ(changes_.back(), DocumentChange::kHistory);
  EXPECT_EQ(changes_[changes_.size() - 2], DocumentChange::kPictureReplaced);
}

// The credits a web-tile mosaic owes go with that picture through the history: a filter keeps
// them, undo and redo bring back those of the picture they bring back, a new mosaic or an
// opened file starts without any.
TEST_F(DocumentTest, UndoAndRedoBringBackThePicturesCredits) {
  OpenWithLibrary();
  const std::vector<TileCredit> web = {{"Chat", "A. Auteur", "CC BY 4.0", "", "", "Commons"},
                                       {"Chien", "", "CC0", "", "", "Commons"}};
  using Credits = std::vector<TileCredit>;
  document_.MakeMosaic(Quick(MosaicKind::kWebSearch), host_);
  document_.SetPictureCredits(web);
  document_.ApplyFilter(FilterKind::kGamma, host_);
  EXPECT_EQ(document_.PictureCredits(), web) << "a filter keeps them";
  document_.MakeMosaic(Quick(MosaicKind::kSameImage), host_);
  EXPECT_EQ(document_.PictureCredits(), Credits{}) << "a new mosaic owes nothing yet";

  // From the same-image mosaic back to the photo, then forward again.
  const Credits expected[] = {{}, web, web, {}};
  for (int i = 2; i >= 0; --i) {
    ASSERT_TRUE(document_.Undo());
    EXPECT_EQ(document_.PictureCredits(), expected[i]) << "undo to step " << i;
  }
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(document_.Redo());
    EXPECT_EQ(document_.PictureCredits(), expected[i]) << "redo to step " << i;
  }
  ASSERT_TRUE(document_.Undo());
  document_.ApplyFilter(FilterKind::kSharpen, host_);
  ASSERT_TRUE(document_.Undo());
  EXPECT_EQ(document_.PictureCredits(), web) << "a new change after an undo keeps the history's";

  // A stopped job keeps them as they were; an opened file has none.
  StoppingHost stopping(1);
  EXPECT_THROW(document_.ApplyFilter(FilterKind::kGamma, stopping), Cancelled);
  EXPECT_EQ(document_.PictureCredits(), web);
  document_.Open(folder_ / "photo.png", host_);
  EXPECT_EQ(document_.PictureCredits(), Credits{});
}

TEST_F(DocumentTest, AStoppedJobLeavesPictureAndHistoryAsTheyWere) {
  OpenWithLibrary();
  document_.ApplyFilter(FilterKind::kSharpen, host_);
  const Image before = Picture();

  struct Case {
    const char* job;
    int stop_at;
    std::function<void(ProgressHost&)> run;
  };
  const Case cases[] = {
      {"filter", 1, [this](ProgressHost& h) { document_.ApplyFilter(FilterKind::kGamma, h); }},
      {"same-image mosaic, laying tiles", 5,
       [this](ProgressHost& h) { document_.MakeMosaic(Quick(MosaicKind::kSameImage), h); }},
      {"same-image mosaic, overlay", 1 + 15 + 3,
       [this](ProgressHost& h) { document_.MakeMosaic(Quick(MosaicKind::kSameImage), h); }},
      {"tile analysis", 2,
       [this](ProgressHost& h) { document_.MakeMosaic(Quick(MosaicKind::kDifferentImages), h); }},
      {"gray different-images mosaic", 8,
       [this](ProgressHost& h) {
         document_.MakeMosaic(Quick(MosaicKind::kDifferentImages, true), h);
       }},
  };
  for (const Case& c : cases) {
    StoppingHost host(c.stop_at);
    changes_.clear();
    EXPECT_THROW(c.run(host), Cancelled) << c.job;
    EXPECT_EQ(Picture(), before) << c.job;
    EXPECT_EQ(document_.Picture().LayerCount(), 1) << c.job;
    EXPECT_EQ(document_.History().UndoCount(), 1) << c.job;
    EXPECT_FALSE(document_.Busy()) << c.job;
    EXPECT_EQ(changes_.front(), DocumentChange::kBusy) << c.job;
    EXPECT_EQ(changes_.back(), DocumentChange::kBusy) << c.job;
  }
  // The document still works, and the host's token was reset for the next job.
  document_.MakeMosaic(Quick(MosaicKind::kSameImage), host_);
  EXPECT_EQ(document_.History().UndoCount(), 2);
  ASSERT_TRUE(document_.Undo());
  EXPECT_EQ(Picture(), before);
}

TEST_F(DocumentTest, FailuresChangeNothing) {
  document_.Open(Write(Gradient(40, 30), "first.png"), host_);
  const Image first = Picture();

  // A mosaic of an empty tile library is refused.
  EXPECT_THROW(document_.MakeMosaic(Quick(MosaicKind::kDifferentImages), host_), Error);
  EXPECT_EQ(Picture(), first);
  EXPECT_FALSE(document_.CanUndo());

  // Files that cannot be opened keep the picture and its name.
  try {
    document_.Open(folder_ / "picture.unknown-extension", host_);
    ADD_FAILURE() << "an unknown extension was opened";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::kUnknownFormat);
    ASSERT_FALSE(error.args().empty());
    EXPECT_NE(error.args()[0].find("picture.unknown-extension"), std::string::npos);
  }
  EXPECT_THROW(document_.Open(folder_ / "missing.png", host_), Error);
  EXPECT_EQ(Picture(), first);
  EXPECT_EQ(document_.FileName().filename(), "first.png");

  // Saving under an extension no writer knows writes nothing and says so.
  const std::filesystem::path unknown = folder_ / "out.unknown-extension";
  try {
    document_.Save(unknown, host_);
    ADD_FAILURE() << "saving under an unknown extension reported nothing";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::kUnknownFormat);
  }
  EXPECT_FALSE(std::filesystem::exists(unknown));
  EXPECT_FALSE(document_.Save({}, host_));

  // A save names the document after the file written.
  ASSERT_TRUE(document_.Save(folder_ / "second.png", host_));
  EXPECT_EQ(document_.FileName().filename(), "second.png");
  EXPECT_EQ(*ReadImageFile(folder_ / "second.png"), first);
}

// A save stopped part way (the stop button pressed while a large picture is written) leaves no
// file behind, an existing file as it was, and the picture, its name and the history unchanged.
TEST_F(DocumentTest, AStoppedSaveLeavesNoFileAndTheOldOneWhole) {
  document_.Open(Write(Gradient(1600, 1200), "photo.png"), host_);
  document_.ApplyFilter(FilterKind::kGamma, host_);
  const Image picture = Picture();
  for (const char* name : {"out.png", "out.jpg", "out.tif"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path target = folder_ / name;
    const std::string old_content = "the file as it was before";
    { std::ofstream(target, std::ios::binary) << old_content; }
    StoppingHost host(2);  // stopped at the second chance, once some of the file is written
    EXPECT_THROW(document_.Save(target, host), Cancelled);
    ASSERT_FALSE(host.positions.empty());
    EXPECT_LT(*std::max_element(host.positions.begin(), host.positions.end()), 100)
        << "stopped part way";
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old_content);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{name, "photo.png"})) << "no temporary file left";
    EXPECT_EQ(Picture(), picture);
    EXPECT_EQ(document_.FileName().filename(), "photo.png");
    EXPECT_TRUE(document_.CanUndo());
    EXPECT_FALSE(document_.Busy());
    std::filesystem::remove(target);
  }
  // The next save is not stopped by the last one's request.
  ASSERT_TRUE(document_.Save(folder_ / "out.png", host_));
  EXPECT_EQ(*ReadImageFile(folder_ / "out.png"), picture);
}

TEST_F(DocumentTest, AMosaicRecordsItsResolutionAndTheHistoryKeepsEachPicturesOwn) {
  document_.Open(Write(Gradient(120, 90), "photo.png"), host_);
  EXPECT_EQ(document_.Working().Dpi(), 0) << "an opened file records none";
  MosaicSettings settings = Quick(MosaicKind::kSameImage);
  settings.Dpi = 150;
  document_.MakeMosaic(settings, host_);
  EXPECT_EQ(document_.Working().Dpi(), 150);
  document_.ApplyFilter(FilterKind::kGamma, host_);
  EXPECT_EQ(document_.Working().Dpi(), 150) << "a filter keeps it";
  const int expected[] = {0, 150, 150};
  for (int i = 1; i >= 0; --i) {
    ASSERT_TRUE(document_.Undo());
    EXPECT_EQ(document_.Working().Dpi(), expected[i]) << "undo to step " << i;
  }
  for (int i = 1; i <= 2; ++i) {
    ASSERT_TRUE(document_.Redo());
    EXPECT_EQ(document_.Working().Dpi(), expected[i]) << "redo to step " << i;
  }
}

TEST_F(DocumentTest, AMosaicEncodedAheadIsSavedAsThePictureAsItStands) {
  // The mosaic's JPEG encoded during its making is written only for the picture and quality it
  // was made for; after a change the picture is encoded again.
  auto bytes = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  struct Case {
    const char* change;
    std::function<void(Document&)> apply;
  };
  const Case cases[] = {
      {"none", [](Document&) {}},
      {"quality", [](Document& d) { d.SetJpegQuality(90); }},
      {"filter", [this](Document& d) { d.ApplyFilter(FilterKind::kGamma, host_); }},
      {"undo and redo",
       [](Document& d) {
         d.Undo();
         d.Redo();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    Document document;
    document.Open(Write(Gradient(400, 300), "photo.png"), host_);
    document.Working().SetEncodesAheadForSave(true);
    // 1200 x 900: large enough to be cut into strips.
    MosaicSettings settings = Quick(MosaicKind::kSameImage);
    settings.TileCount = 40;
    settings.TileSize = 30;
    document.MakeMosaic(settings, host_);
    c.apply(document);
    ASSERT_TRUE(document.Save(folder_ / "ahead.jpg", host_));
    // The same picture saved as any picture is, with nothing encoded ahead.
    const KeptMetadata none;
    WriteOptions options;
    options.jpeg_quality = document.JpegQuality();
    options.dpi = document.Working().Dpi();
    options.metadata = &none;
    ASSERT_TRUE(WriteImageFile(document.Picture().Base().View(), folder_ / "plain.jpg", options));
    EXPECT_EQ(bytes(folder_ / "ahead.jpg"), bytes(folder_ / "plain.jpg"));
  }
}

// A poster is written straight into its file: the picture, its history and its credits stay as
// they were, the file holds the mosaic, and the credits of the tiles laid go beside it.
TEST_F(DocumentTest, APosterLeavesThePictureAndItsHistoryAndWritesItsFile) {
  OpenWithLibrary();
  document_.ApplyFilter(FilterKind::kGamma, host_);
  const std::vector<TileCredit> owed = {{"Chat", "A. Auteur", "CC BY 4.0", "", "", "Commons"}};
  document_.SetPictureCredits(owed);
  const Image before = Picture();
  Document::PosterRequest request;
  request.item_credits = {{"Tuile 0", "", "CC0", "", "https://example.org/0", "Commons"},
                          {"Tuile 1", "", "CC0", "", "https://example.org/1", "Commons"},
                          {"Tuile 2", "", "CC0", "", "https://example.org/2", "Commons"}};
  MosaicSettings settings = Quick(MosaicKind::kDifferentImages);
  settings.TileCount = 240;  // 9600 pixels
  settings.TileSize = 40;
  settings.Dpi = 200;
  changes_.clear();
  const Document::PosterMade made =
      document_.MakePoster(settings, folder_ / "poster.tif", host_, request);
  EXPECT_EQ(Picture(), before);
  EXPECT_EQ(document_.History().UndoCount(), 1);
  EXPECT_EQ(document_.PictureCredits(), owed);
  EXPECT_EQ(changes_, (std::vector<DocumentChange>{DocumentChange::kBusy, DocumentChange::kBusy}))
      << "nothing but the busy state told";
  EXPECT_EQ(made.width, 9600);
  EXPECT_EQ(made.height, 7200);
  EXPECT_EQ(made.reduced.Width(), 3200) << "reduced by 3 to fit the reduced copy's side";
  const std::unique_ptr<PosterReader> poster = OpenPosterReader(folder_ / "poster.tif");
  ASSERT_EQ(poster->LevelWidth(0), 9600);
  // The reduced copy is the file's pixels averaged three by three, within JPEG's error.
  const Image full = poster->ReadRegion(0, 3000, 3000, 192, 192);
  Image averaged(64, 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const auto mean = MeanOf(full, 3 * x, 3 * y, 3, 3);
      averaged.WritePixel(x, y,
                          MakeColour(static_cast<std::uint8_t>(mean[0] + 0.5),
                                     static_cast<std::uint8_t>(mean[1] + 0.5),
                                     static_cast<std::uint8_t>(mean[2] + 0.5)));
    }
  }
  EXPECT_LT(testing_images::MeanAbsDifference(averaged,
                                              ToImage(made.reduced.View().Sub(1000, 1000, 64, 64))),
            2.0);
  ASSERT_TRUE(made.credits_file);
  std::ifstream in(*made.credits_file);
  const std::string credits(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(credits.find("Tuile 0"), std::string::npos) << credits;
}

TEST_F(DocumentTest, APosterThatFailsOrIsStoppedLeavesNoFile) {
  OpenWithLibrary();
  MosaicSettings settings = Quick(MosaicKind::kSameImage);
  settings.TileCount = 240;
  settings.TileSize = 40;
  const std::filesystem::path target = folder_ / "poster.tif";
  { std::ofstream(target) << "the previous poster"; }
  StoppingHost stopping(6);  // a few bands in
  EXPECT_THROW(document_.MakePoster(settings, target, stopping, {}), Cancelled);
  EXPECT_FALSE(document_.Busy());
  try {
    document_.MakePoster(settings, folder_ / "poster.webp", host_, {});
    ADD_FAILURE() << "a poster was made as WebP";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kUnknownFormat);
  }
  settings.TileCount = 1700;  // 68000 pixels: past a JPEG's limit
  try {
    document_.MakePoster(settings, folder_ / "poster.jpg", host_, {});
    ADD_FAILURE() << "a JPEG past its limit was made";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kPictureTooLarge);
    EXPECT_NE(std::string(e.what()).find("write it as .tif or .dzi"), std::string::npos);
  }
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"photo.png", "poster.tif"}));
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the previous poster");
}

// Making a mosaic again while a mosaic it made is shown makes it of the picture behind it, and
// the new one takes the old one's place in the history; a filtered mosaic is a picture of its own.
TEST_F(DocumentTest, AMosaicMadeAgainIsMadeOfThePictureBehindTheMosaicShown) {
  const std::filesystem::path photo = Write(Gradient(120, 90), "photo.png");
  MosaicSettings coarse = Quick(MosaicKind::kSameImage);
  MosaicSettings fine = coarse;
  fine.TileCount = 30;
  // What each mosaic of the photo itself looks like.
  Document fresh;
  fresh.Open(photo, host_);
  fresh.MakeMosaic(fine, host_);
  const Image fine_of_photo = fresh.Picture().Base();
  fresh.MakeMosaic(fine, host_);
  const Image fine_of_mosaic = fresh.Picture().Base();
  ASSERT_NE(fine_of_photo, fine_of_mosaic);

  document_.SetRemakesMosaics(true);
  document_.Open(photo, host_);
  const Image original = Picture();
  EXPECT_FALSE(document_.ShowsRemakableMosaic());
  document_.MakeMosaic(coarse, host_);
  const Image coarse_mosaic = Picture();
  EXPECT_TRUE(document_.ShowsRemakableMosaic());
  EXPECT_EQ(document_.MosaicSource(), original);
  document_.MakeMosaic(fine, host_);
  EXPECT_EQ(Picture(), fine_of_photo);
  EXPECT_EQ(document_.MosaicSource(), original) << "a third mosaic is still made of the photo";

  // Undo brings back the previous mosaic, then the photo; redo goes forward again.
  ASSERT_TRUE(document_.Undo());
  EXPECT_EQ(Picture(), coarse_mosaic);
  EXPECT_EQ(document_.MosaicSource(), original);
  ASSERT_TRUE(document_.Undo());
  EXPECT_EQ(Picture(), original);
  EXPECT_FALSE(document_.ShowsRemakableMosaic());
  ASSERT_TRUE(document_.Redo());
  ASSERT_TRUE(document_.Redo());
  EXPECT_EQ(Picture(), fine_of_photo);
  EXPECT_EQ(document_.MosaicSource(), original);

  // A filter makes the mosaic a picture of its own; its undo makes it the mosaic again.
  document_.ApplyFilter(FilterKind::kGamma, host_);
  EXPECT_FALSE(document_.ShowsRemakableMosaic());
  EXPECT_EQ(document_.MosaicSource(), Picture());
  ASSERT_TRUE(document_.Undo());
  EXPECT_EQ(document_.MosaicSource(), original);

  // Told to, the document makes a mosaic of the mosaic shown.
  document_.SetRemakesMosaics(false);
  EXPECT_EQ(document_.MosaicSource(), fine_of_photo);
  document_.MakeMosaic(fine, host_);
  EXPECT_EQ(Picture(), fine_of_mosaic);
}

// Whether there is unsaved work, after every kind of change, undo and redo included.
TEST_F(DocumentTest, KnowsWhetherThePictureDiffersFromTheFileLastOpenedOrSaved) {
  EXPECT_FALSE(document_.Modified()) << "an empty document";
  OpenWithLibrary();
  struct Step {
    const char* what;
    std::function<void()> run;
    bool modified;
  };
  const Step steps[] = {
      {"open", [] {}, false},
      {"filter", [&] { document_.ApplyFilter(FilterKind::kGamma, host_); }, true},
      {"undo to the opened file", [&] { document_.Undo(); }, false},
      {"redo", [&] { document_.Redo(); }, true},
      {"save", [&] { document_.Save(folder_ / "saved.png", host_); }, false},
      {"mosaic", [&] { document_.MakeMosaic(Quick(MosaicKind::kSameImage), host_); }, true},
      {"undo to the saved picture", [&] { document_.Undo(); }, false},
      {"undo past it", [&] { document_.Undo(); }, true},
      {"redo to it", [&] { document_.Redo(); }, false},
      {"a stopped filter",
       [&] {
         StoppingHost stopping(1);
         EXPECT_THROW(document_.ApplyFilter(FilterKind::kGamma, stopping), Cancelled);
       },
       false},
      {"a mosaic of the library",
       [&] { document_.MakeMosaic(Quick(MosaicKind::kDifferentImages), host_); }, true},
      {"a poster",
       [&] { document_.MakePoster(Quick(MosaicKind::kSameImage), folder_ / "p.tif", host_, {}); },
       true},
      {"open again", [&] { document_.Open(folder_ / "photo.png", host_); }, false},
  };
  for (const Step& step : steps) {
    step.run();
    EXPECT_EQ(document_.Modified(), step.modified) << "after " << step.what;
  }
  EXPECT_NE(std::find(changes_.begin(), changes_.end(), DocumentChange::kSaved), changes_.end());
}

// A photo's camera metadata follows its picture through the history: after mosaic, undo,
// filter, the saved file carries it again.
TEST_F(DocumentTest, ThePhotosMetadataFollowsItsPictureThroughTheHistory) {
  document_.Open(std::filesystem::path(TESSERINE_TEST_DATA) / "exif_photo.jpg", host_);
  const KeptMetadata photo = document_.Working().Metadata();
  ASSERT_FALSE(photo.exif.empty());
  document_.MakeMosaic(Quick(MosaicKind::kSameImage), host_);
  EXPECT_TRUE(document_.Working().Metadata().Empty()) << "a mosaic is not the camera's picture";
  ASSERT_TRUE(document_.Undo());
  document_.ApplyFilter(FilterKind::kGamma, host_);
  EXPECT_EQ(document_.Working().Metadata().exif, photo.exif);
  ASSERT_TRUE(document_.Save(folder_ / "filtered.jpg", host_));
  const FileBytes saved = ReadWholeFile(folder_ / "filtered.jpg", 1 << 24);
  const KeptMetadata written = ReadKeptMetadata(saved.Span());
  const std::string exif(written.exif.begin(), written.exif.end());
  EXPECT_NE(exif.find("Phonemaker"), std::string::npos) << "the camera";
  EXPECT_NE(exif.find("2024:07:14 10:30:00"), std::string::npos) << "the date";
  EXPECT_NE(written.xmp.find("Plage"), std::string::npos) << "the title";
}

}  // namespace
}  // namespace tesserine
