// The folder tile source window: moving through folders, the thumbnails of the folder shown, and
// "Choisir ces images" with what it leaves behind when the mosaic runs or fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QScrollBar>

#include "app/directory_list.h"
#include "app/folder_source_window.h"
#include "app/status_bar.h"
#include "app/thumbnail_list.h"
#include "file_faults.h"
#include "mosaic/analysis_cache.h"
#include "mosaic/mosaic_grid.h"
#include "program_fixture.h"
#include "test_images.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;
using testing_images::Gradient;

// The read error's box as the fixture records it: its text, then the reason below it.
QString ReadError(const QString& reason) {
  return QString::fromUtf8(kReadErrorMessage) + QStringLiteral(" | ") + reason;
}
const QString kNoPictureReason = QStringLiteral(
    "Le dossier « %1 » ne contient aucune image lisible (fichiers .jpg, .png, .tif, .gif, .bmp, "
    ".webp, .heic…).");

// Folders the process may enter but not read. As root, the process takes another user's identity
// for a while, since root reads every folder.
class UnprivilegedUser {
 public:
  // Only the effective user id is switched. The real and saved ids are left alone, which is what
  // lets the destructor return to root. A process that is not root already obeys folder
  // permissions and needs no switch.
  UnprivilegedUser() : was_root_(::geteuid() == 0) {
    if (was_root_) {
      // A constructor cannot use the ASSERT macros, since they return a value-less result from the
      // middle of a function, so a failed switch is recorded and the test goes on.
      EXPECT_EQ(::seteuid(65534), 0);
    }
  }
  // Runs at the end of the enclosing scope, so the identity comes back even when OpenRow gives up
  // early on a failed assertion.
  ~UnprivilegedUser() {
    if (was_root_) {
      EXPECT_EQ(::seteuid(0), 0);
    }
  }
  // A copy would switch back to root when it was destroyed, while the first object still counted
  // on the other identity.
  UnprivilegedUser(const UnprivilegedUser&) = delete;
  UnprivilegedUser& operator=(const UnprivilegedUser&) = delete;

 private:
  // Recorded before the switch, because geteuid() no longer answers 0 afterwards.
  bool was_root_;
};

// The program started from a folder holding two pictures, a file named like a picture that holds
// none, a text file and a few subfolders.
class FolderSourceTest : public ProgramTest {
 protected:
  // The temporary folder is a member, so it exists before this runs. A failed ASSERT here returns
  // before the base fixture has started the program.
  void SetUp() override {
    ASSERT_TRUE(start_.isValid());
    start_path_ = start_.path();
    const fs::path start = start_path_.toStdString();
    // Others may pass through, so that a user other than the owner can reach the subfolders.
    fs::permissions(start, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                               fs::perms::group_read | fs::perms::others_read);
    WriteImageFile(Gradient(40, 30).View(), start / "a.png");
    WriteImageFile(Gradient(30, 40).View(), start / "b.jpg");
    // This file makes the counts differ between stages: 3 files are listed, 2 stay once thumbnails
    // are made, and the library again holds 3 tiles, one of them a placeholder.
    std::ofstream(start / "x.jpg") << "this is no picture";
    std::ofstream(start / "notes.txt") << "not listed";
    // Made before the program starts, because the folder list shows the subfolders it found when
    // it last moved.
    for (const char* name : {"empty", "gone", "locked"}) fs::create_directory(start / name);
    // Execute permission without read, mode 0111: the folder can be made current, but its names
    // cannot be listed, not even by its owner.
    fs::permissions(start / "locked",
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    // The current directory belongs to the whole process, so it is kept here and put back in
    // TearDown for the tests that follow.
    original_directory_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(start_path_));
    ProgramTest::SetUp();
  }
  // The order matters. The program ends first, while its folder still exists; then the process
  // leaves that folder; last, the permissions are opened so that QTemporaryDir can delete the tree
  // when the fixture is destroyed.
  void TearDown() override {
    program_.reset();
    QDir::setCurrent(original_directory_);
    // The folders' owner may not remove what it cannot read.
    for (const QString& folder : {start_path_ + QStringLiteral("/locked"), start_path_}) {
      ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
  }

  FolderSourceWindow& Window() { return program_->FolderSource(); }
  DirectoryList* Folders() { return Find<DirectoryList>(Window(), "DirectoryListBox1"); }
  ThumbnailList* Thumbnails() { return Find<ThumbnailList>(Window(), "ImageEnMView1"); }
  QString Folder(const char* name) { return start_path_ + QLatin1Char('/') + name; }

  // Reads the names through the model and sorts them, so a comparison does not depend on the order
  // in which the folder was listed.
  QStringList Names() {
    QStringList names;
    const QAbstractItemModel* model = Thumbnails()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      names << model->index(row, 0).data(Qt::DisplayRole).toString();
    }
    names.sort();
    return names;
  }
  // A row whose thumbnail is not made yet yields no image, and value<QImage>() then gives a null
  // one.
  bool HasThumbnail(int row) {
    const QAbstractItemModel* model = Thumbnails()->model();
    return !model->index(row, 0).data(Qt::DecorationRole).value<QImage>().isNull();
  }
  // Also true for an empty list, so a caller that needs rows has to check the count as well.
  bool AllThumbnailsMade() {
    for (int row = 0; row < Thumbnails()->Count(); ++row) {
      if (!HasThumbnail(row)) return false;
    }
    return true;
  }

  // A picture opened, a quick different-images mosaic chosen, and the window shown by Apply.
  void ShowWindow() {
    Open(Write(picture_, QStringLiteral("source.png")));
    Click("btnMosaique");
    ChooseKind(1);
    Type("SpinEdit1", QStringLiteral("20"));
    Type("SpinEdit2", QStringLiteral("20"));
    Apply();
    ASSERT_TRUE(Window().isVisible());
    // Thumbnails are not made while the window is hidden, so the tests go on only once it is
    // really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
  }
  // Double-clicks the row of the folder list that reads `text`.
  void OpenRow(const QString& text) {
    // An exact match is needed because row 0 holds the full path of the folder shown, which may
    // contain the text looked for. A missing or ambiguous row ends the helper before any click.
    const QList<QListWidgetItem*> rows = Folders()->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1) << text.toStdString();
    const QRect at = Folders()->visualItemRect(rows[0]);
    // A double click is a click followed by a second press that the system reports as double.
    QTest::mouseClick(Folders()->viewport(), Qt::LeftButton, {}, at.center());
    QTest::mouseDClick(Folders()->viewport(), Qt::LeftButton, {}, at.center());
    QTest::mouseRelease(Folders()->viewport(), Qt::LeftButton, {}, at.center());
  }
  // The settings window has a Button1 too, so the search has to start from this window. The mosaic
  // has finished, failed or been stopped by the time the click returns.
  void ChooseTheseImages() {
    QTest::mouseClick(Find<QPushButton>(Window(), "Button1"), Qt::LeftButton);
  }

  // Destroyed with the fixture, after TearDown has restored the permissions inside it.
  QTemporaryDir start_;
  QString start_path_;
  QString original_directory_;
  // The 64 by 48 size is repeated in the calls to ComputeMosaicGrid, so the two must change
  // together. Tests of failed or stopped mosaics compare the working picture with this image.
  const Image picture_ = Gradient(64, 48);
};

TEST_F(FolderSourceTest, ControlsWhereTheyBelong) {
  struct Case {
    const char* name;
    QRect geometry;
  };
  // The controls line up: the thumbnail list ends at 215 + 328 = 543, as the button does at 8 +
  // 535, and both lists end at 251, from 33 + 218 and 8 + 243.
  for (const Case& c :
       {Case{"DriveComboBox1", {8, 8, 201, 19}}, Case{"DirectoryListBox1", {8, 33, 201, 218}},
        Case{"ImageEnMView1", {215, 8, 328, 243}}, Case{"Button1", {8, 257, 535, 25}}}) {
    QWidget* control = Find(Window(), c.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->geometry(), c.geometry) << c.name;
  }
  EXPECT_EQ(Find<QPushButton>(Window(), "Button1")->text(), QStringLiteral("Choisir ces images"));
  EXPECT_EQ(Folders()->visualItemRect(Folders()->item(0)).height(), 16);
  // Row 0 is the folder shown, written as its full path, unlike the subfolder rows, which OpenRow
  // finds by their bare names.
  EXPECT_EQ(Folders()->item(0)->text(), start_path_);
  EXPECT_EQ(Thumbnails()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(Thumbnails()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(FolderSourceTest, ListsTheStartFolderAndDropsWhatHoldsNoPicture) {
  EXPECT_EQ(Window().StartDirectory(), start_path_);
  EXPECT_EQ(Folders()->Directory(), start_path_);
  // Listing opens no file, so the file without a picture is there until its thumbnail is due.
  EXPECT_EQ(Thumbnails()->Count(), 3);
  EXPECT_EQ(Names(), QStringList({"a.png", "b.jpg", "x.jpg"}));
  EXPECT_FALSE(HasThumbnail(0)) << "nothing is made while the window is hidden";

  ShowWindow();
  // Both conditions are needed: the count falls to 2 when x.jpg is dropped, which may happen
  // before the other two thumbnails are made.
  ASSERT_TRUE(WaitFor([this] { return Thumbnails()->Count() == 2 && AllThumbnailsMade(); }));
  EXPECT_EQ(Names(), QStringList({"a.png", "b.jpg"}));
  // Dropping a file that holds no picture is silent. It is named only when a mosaic is made from
  // the folder.
  EXPECT_TRUE(messages_.isEmpty());
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(FolderSourceTest, ChoosingTheFolderMakesTheMosaicFromEveryFile) {
  ShowWindow();
  // Waits until x.jpg has left the list, so that finding it among the tiles later proves the
  // folder was read again.
  ASSERT_TRUE(WaitFor([this] { return Thumbnails()->Count() == 2; }));
  // Computed from the settings the mosaic will use, to give the canvas size expected below without
  // repeating its arithmetic here.
  const MosaicGrid grid = ComputeMosaicGrid(64, 48, Settings().Settings());

  ChooseTheseImages();
  // The mosaic is made, and the file that holds no picture is named.
  ASSERT_EQ(messages_.size(), 1) << messages_.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(messages_.front().startsWith(
      QStringLiteral("1 image sur 3 n'a pas pu être lue ; un point d'interrogation la remplace :")))
      << messages_.front().toStdString();
  EXPECT_TRUE(messages_.front().endsWith(QStringLiteral("/x.jpg")));
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(Window().isVisible());
  EXPECT_TRUE(Button("btnUndo")->isEnabled()) << "the mosaic can be undone";
  EXPECT_TRUE(Button("btnSave")->isEnabled());
  EXPECT_EQ(Working().PictureWidth(), grid.CanvasWidth);
  EXPECT_EQ(Working().PictureHeight(), grid.CanvasHeight);

  // Listed afresh: the file the thumbnail list dropped is a tile all the same.
  const TileLibrary& library = Doc().Library();
  ASSERT_EQ(library.Count(), 3);
  for (int i = 0; i < library.Count(); ++i) {
    // Checks both directions: x.jpg must be a placeholder and the two real pictures must not be.
    // Going by name keeps the check free of the library's order.
    EXPECT_EQ(library.IsPlaceholder(i), library.Name(i) == "x.jpg") << library.Name(i);
    EXPECT_EQ(library.Tile(i).Width(), 20);
  }
}

// A best-match mosaic tells in the status bar how much of the folder it laid; the file that
// holds no picture is never matched.
TEST_F(FolderSourceTest, ABestMatchMosaicTellsHowManyOfThePhotosItLaid) {
  Open(Write(picture_, QStringLiteral("source.png")));
  Click("btnMosaique");
  ChooseKind(1);
  QTest::keyClick(Find<QComboBox>(Settings(), "ComboBox2"), Qt::Key_End);
  ASSERT_EQ(Settings().Settings().Placement, TilePlacement::kBestMatch);
  Type("SpinEdit1", QStringLiteral("20"));
  Type("SpinEdit2", QStringLiteral("20"));
  Apply();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
  ASSERT_TRUE(WaitFor([this] { return Thumbnails()->Count() == 2; }));

  ChooseTheseImages();
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  const TileLibrary& library = Doc().Library();
  ASSERT_EQ(library.Count(), 3);
  EXPECT_EQ(library.LaidItems().size(), 2u);
  EXPECT_GE(library.MostLaid(), 150) << "300 cells, two photos";
  EXPECT_EQ(Main().Status().PanelText(0),
            QStringLiteral("Meilleure correspondance : 2 photos sur 3 utilisées, la plus utilisée "
                           "%1 fois")
                .arg(library.MostLaid()));
}

// Past 9500 pixels the folder's pictures make a poster: its file is asked for once the pictures
// are chosen (a cancelled dialog does nothing and leaves the window up), the folder is read inside
// the poster's job, and the working picture stays as it was.
TEST_F(FolderSourceTest, ChoosingTheFolderPastTheMainWindowsBoundWritesAPoster) {
  const Image wide = Gradient(400, 20);
  Open(Write(wide, QStringLiteral("wide.png")));
  Click("btnMosaique");
  ChooseKind(1);
  ChoosePosterPrint();
  Apply();
  ASSERT_TRUE(Window().isVisible());
  ASSERT_TRUE(WaitFor([this] { return Thumbnails()->Count() == 2; }));

  ChooseTheseImages();
  EXPECT_EQ(poster_asks_, 1);
  EXPECT_EQ(Doc().Library().Count(), 0) << "nothing is read before the file is chosen";
  EXPECT_TRUE(messages_.isEmpty());
  EXPECT_TRUE(Window().isVisible()) << "the folder may be chosen again at once";

  const QString poster = folder_.filePath(QStringLiteral("tiles.tif"));
  poster_answer_ = {poster, TiffCompression::kJpeg};
  ChooseTheseImages();
  EXPECT_EQ(poster_asks_, 2);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(QFile::exists(poster));
  EXPECT_TRUE(Main().View().ShowsPoster());
  EXPECT_EQ(Doc().Library().Count(), 3);
  ASSERT_EQ(messages_.size(), 1) << "the unreadable file is named as for a mosaic";
  EXPECT_TRUE(messages_.front().endsWith(QStringLiteral("/x.jpg")));
  EXPECT_EQ(Working().Picture().Base(), wide);
  EXPECT_FALSE(Doc().CanUndo());
}

TEST_F(FolderSourceTest, ChoosingAFolderWithoutPicturesReportsTheFailedMosaic) {
  ShowWindow();
  OpenRow(QStringLiteral("empty"));
  ASSERT_EQ(Folders()->Directory(), Folder("empty"));
  EXPECT_EQ(QDir::currentPath(), Folder("empty"));
  EXPECT_EQ(Thumbnails()->Count(), 0);
  EXPECT_TRUE(messages_.isEmpty()) << "an empty folder lists without a word";

  ChooseTheseImages();
  EXPECT_EQ(warnings_, QStringList{ReadError(kNoPictureReason.arg("empty"))});
  EXPECT_TRUE(messages_.isEmpty());
  EXPECT_TRUE(errors_.isEmpty());
  EXPECT_FALSE(Window().isVisible());
  EXPECT_FALSE(Button("btnUndo")->isEnabled());
  EXPECT_EQ(Working().Picture().Base(), picture_);
  EXPECT_EQ(Working().Picture().LayerCount(), 1);
  EXPECT_FALSE(Doc().Modified()) << "nothing was made";
  EXPECT_TRUE(Find(Main(), "coolBar")->isEnabled());
  EXPECT_TRUE(Find(Settings(), "Button1")->isEnabled());
  EXPECT_TRUE(Main().Status().PanelText(3).isEmpty());
}

TEST_F(FolderSourceTest, SubfoldersWhenTickedAndAFolderOfNoPictureRefused) {
  const fs::path start = start_path_.toStdString();
  fs::create_directories(start / "trip");
  WriteImageFile(Gradient(30, 30).View(), start / "trip" / "c.png");
  std::ofstream(start / "empty" / "empty.jpg");
  ShowWindow();
  ASSERT_TRUE(WaitFor([this] { return Thumbnails()->Count() == 2; }));
  auto* subfolders = Find<QCheckBox>(Window(), "CheckBox1");
  EXPECT_EQ(subfolders->text(), QStringLiteral("Inclure les sous-dossiers"));
  EXPECT_EQ(subfolders->geometry(), QRect(8, 288, 250, 17));
  EXPECT_FALSE(subfolders->isChecked());
  subfolders->click();
  ASSERT_TRUE(WaitFor([this] { return Names() == QStringList{"a.png", "b.jpg", "c.png"}; }));

  ChooseTheseImages();
  EXPECT_EQ(Doc().Library().Count(), 5);  // x.jpg and empty/empty.jpg too
  EXPECT_TRUE(errors_.isEmpty());

  // A folder whose only file holds no picture: refused with a message, the picture unchanged.
  messages_.clear();
  subfolders->click();
  Click("btnMosaique");
  Apply();
  OpenRow(QStringLiteral("empty"));
  const Image before = Working().Picture().Base();
  ChooseTheseImages();
  EXPECT_EQ(warnings_, QStringList{ReadError(QStringLiteral(
                           "Le seul fichier d'image du dossier est illisible ou endommagé : il a "
                           "été ignoré et la mosaïque n'a pas été faite."))});
  EXPECT_TRUE(messages_.isEmpty());
  EXPECT_EQ(Working().Picture().Base(), before);
}

// "Choisir ces images" on a folder whose pictures cannot be had: the read error's box says why
// below its text, and the picture stays as it was.
TEST_F(FolderSourceTest, ChoosingAFolderWhosePicturesCannotBeReadSaysWhy) {
  const fs::path start = start_path_.toStdString();
  fs::create_directories(start / "papers" / "inside");
  std::ofstream(start / "papers" / "notes.txt") << "no picture";
  fs::create_directory(start / "broken");
  for (const char* name : {"1.jpg", "2.png", "3.tif"}) {
    std::ofstream(start / "broken" / name) << "no picture";
  }
  struct Case {
    const char* folder;
    bool removed;  // once the list shows it
    QString reason;
  };
  const Case cases[] = {
      {"papers", false,
       kNoPictureReason.arg("papers") +
           QStringLiteral("\nSes sous-dossiers ne sont lus que si « Inclure les sous-dossiers » "
                          "est coché.")},
      {"broken", false,
       QStringLiteral("Les 3 fichiers d'image du dossier sont illisibles ou endommagés : tous ont "
                      "été ignorés et la mosaïque n'a pas été faite.")},
      {"gone", true, QStringLiteral("Le dossier « gone » n'existe plus.")},
  };
  ShowWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    warnings_.clear();
    if (!Window().isVisible()) {
      Click("btnMosaique");
      Apply();
    }
    Folders()->SetDirectory(Folder(c.folder));
    ASSERT_EQ(Folders()->Directory(), Folder(c.folder));
    if (c.removed) fs::remove(start / c.folder);
    ChooseTheseImages();
    EXPECT_EQ(warnings_, QStringList{ReadError(c.reason)})
        << warnings_.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Working().Picture().Base(), picture_);
    EXPECT_FALSE(Doc().CanUndo());
  }
}

TEST_F(FolderSourceTest, MovesThroughFoldersAndVolumes) {
  ShowWindow();
  OpenRow(QStringLiteral("empty"));
  ASSERT_EQ(Folders()->Directory(), Folder("empty"));
  // Enter on the selected row opens it as well.
  Folders()->setCurrentItem(Folders()->findItems(QStringLiteral(".."), Qt::MatchExactly)[0]);
  QTest::keyClick(Folders(), Qt::Key_Return);
  EXPECT_EQ(Folders()->Directory(), start_path_);
  EXPECT_EQ(QDir::currentPath(), start_path_);
  // Returning lists the folder again, so x.jpg is back until its thumbnail is due.
  EXPECT_EQ(Thumbnails()->Count(), 3);

  // Choosing a volume from the drop-down list moves to its root, even the volume already shown.
  auto* volumes = Find<QComboBox>(Window(), "DriveComboBox1");
  // The choice is made with a click in the open popup because QComboBox reports it even when the
  // index stays the same, whereas setting the current index to its present value would signal
  // nothing.
  volumes->showPopup();
  QAbstractItemView* choices = volumes->view();
  const QRect root = choices->visualRect(choices->model()->index(volumes->findText("/"), 0));
  QTest::mouseClick(choices->viewport(), Qt::LeftButton, {}, root.center());
  EXPECT_EQ(Folders()->Directory(), QStringLiteral("/"));
  EXPECT_EQ(QDir::currentPath(), QStringLiteral("/"));
  // The root has no parent, so the row that leads upwards must be gone.
  EXPECT_TRUE(Folders()->findItems(QStringLiteral(".."), Qt::MatchExactly).isEmpty());
  EXPECT_TRUE(messages_.isEmpty());
  EXPECT_TRUE(errors_.isEmpty());
}

struct UnreadableCase {
  const char* what;
  bool start_unreadable;
  const char* folders;  // those whose read error is shown, one after the other
  int items;            // what the thumbnail list holds afterwards
};

class UnreadableFolderTest : public FolderSourceTest,
                             public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableFolderTest, SendsTheListBackToTheStartFolder) {
  const UnreadableCase& c = GetParam();
  ShowWindow();
  if (c.start_unreadable) ::chmod(QFile::encodeName(start_path_).constData(), 0111);
  {
    const UnprivilegedUser user;
    OpenRow(QStringLiteral("locked"));
  }
  QStringList expected;
  for (const QString& folder : QString::fromUtf8(c.folders).split(QLatin1Char(' '))) {
    expected << ReadError(
        QStringLiteral("Vous n'avez pas le droit de lire le dossier « %1 ».")
            .arg(folder == QStringLiteral("start") ? QFileInfo(start_path_).fileName() : folder));
  }
  EXPECT_EQ(warnings_, expected) << warnings_.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(messages_.isEmpty());
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Folders()->Directory(), start_path_);
  EXPECT_EQ(QDir::currentPath(), start_path_);
  EXPECT_EQ(Thumbnails()->Count(), c.items);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, UnreadableFolderTest,
    ::testing::Values(UnreadableCase{"StartFolderListedAgain", false, "locked", 3},
                      UnreadableCase{"StartFolderUnreadableAsWell", true, "locked start", 0}),
    [](const ::testing::TestParamInfo<UnreadableCase>& param) { return param.param.what; });

TEST_F(FolderSourceTest, FolderGoneBeforeItIsOpenedIsAnErrorOfTheFolderList) {
  ShowWindow();
  ASSERT_TRUE(WaitFor([this] { return Thumbnails()->Count() == 2; }));
  fs::remove(Folder("gone").toStdString());
  OpenRow(QStringLiteral("gone"));
  EXPECT_EQ(errors_, QStringList{QStringLiteral("Le dossier « gone » est introuvable.")})
      << errors_.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(messages_.isEmpty());
  EXPECT_EQ(Folders()->Directory(), start_path_);
  EXPECT_EQ(QDir::currentPath(), start_path_);
  EXPECT_EQ(Thumbnails()->Count(), 2) << "the thumbnails are those that were shown";
}

TEST_F(FolderSourceTest, MakesThumbnailsOnlyForWhatIsInView) {
  const fs::path many = Folder("many").toStdString();
  fs::create_directory(many);
  const int count = 300;
  for (int i = 0; i < count; ++i) {
    // Hard links give 300 readable pictures without copying any data. Adding 1000 keeps the
    // numbers at four digits, from p1000.jpg to p1299.jpg, so order by name is order by number.
    fs::create_hard_link(start_path_.toStdString() + "/b.jpg",
                         many / ("p" + std::to_string(1000 + i) + ".jpg"));
  }
  ShowWindow();
  // The list shows the subfolders it found when it last moved.
  OpenRow(QStringLiteral("empty"));
  OpenRow(QStringLiteral(".."));
  OpenRow(QStringLiteral("many"));
  ASSERT_EQ(Thumbnails()->Count(), count);

  // True once each row in view has its thumbnail. The last line rejects an empty range, for which
  // the loop would check nothing and the wait would end too early.
  const auto made_in_view = [this] {
    const ThumbnailList::Rows rows = Thumbnails()->RowsInView();
    for (int row = rows.first; row <= rows.last; ++row) {
      if (!HasThumbnail(row)) return false;
    }
    return rows.last >= rows.first;
  };
  // Checks that the range is exact: each row inside it touches the viewport, and the nearest row
  // on either side does not. A neighbour beyond the ends of the list is skipped.
  const auto check_rows_in_view = [this] {
    const ThumbnailList::Rows rows = Thumbnails()->RowsInView();
    const QRect viewport = Thumbnails()->viewport()->rect();
    const QAbstractItemModel* model = Thumbnails()->model();
    for (int row = rows.first; row <= rows.last; ++row) {
      EXPECT_TRUE(Thumbnails()->visualRect(model->index(row, 0)).intersects(viewport)) << row;
    }
    for (const int outside : {rows.first - 1, rows.last + 1}) {
      if (outside < 0 || outside >= model->rowCount()) continue;
      EXPECT_FALSE(Thumbnails()->visualRect(model->index(outside, 0)).intersects(viewport))
          << outside;
    }
  };

  ASSERT_TRUE(WaitFor(made_in_view));
  // Three to a line.
  const auto top_of = [this](int row) {
    return Thumbnails()->visualRect(Thumbnails()->model()->index(row, 0)).top();
  };
  // Rows 0 and 2 share a line and row 3 starts the next one.
  EXPECT_EQ(top_of(2), top_of(0));
  EXPECT_GT(top_of(3), top_of(2));
  check_rows_in_view();
  EXPECT_EQ(Thumbnails()->RowsInView().first, 0);
  // Row 150 is far below the first screenful and row 299 is the last, so neither may have been
  // made yet.
  EXPECT_FALSE(HasThumbnail(count / 2));
  EXPECT_FALSE(HasThumbnail(count - 1));

  QScrollBar* bar = Thumbnails()->verticalScrollBar();
  // Jumps straight to the end, so the rows in the middle are not in view when the next thumbnails
  // are made.
  bar->setValue(bar->maximum());
  ASSERT_TRUE(WaitFor(made_in_view));
  check_rows_in_view();
  EXPECT_EQ(Thumbnails()->RowsInView().last, count - 1);
  EXPECT_FALSE(HasThumbnail(count / 2)) << "scrolled past without being made";
  EXPECT_TRUE(messages_.isEmpty());
}

// A cache folder the program may not write (XDG_CACHE_HOME read-only): the mosaic is made from a
// fresh analysis, and the user is told once, after the mosaic.
TEST_F(FolderSourceTest, AnUnusableCacheIsToldOnceAndTheMosaicMadeAllTheSame) {
  const fs::path start = start_path_.toStdString();
  for (const char* name : {"a.png", "b.jpg", "x.jpg"}) {
    // Lets users other than the owner read the three pictures, so that only the cache folder can
    // cause trouble.
    fs::permissions(start / name, fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::others_read);
  }
  const fs::path cache_home = start / "cache-home";
  fs::create_directory(cache_home);
  const QByteArray was = qgetenv("XDG_CACHE_HOME");
  qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(cache_home.string()));
  // DefaultCacheFolder() runs while the variable points into the test's folder. The settings keep
  // its result, so the variable can be put back straight away.
  Settings().SetCacheFolder(DefaultCacheFolder());
  qputenv("XDG_CACHE_HOME", was);
  ShowWindow();
  ASSERT_TRUE(WaitFor([this] { return Thumbnails()->Count() == 2; }));
  const MosaicGrid grid = ComputeMosaicGrid(64, 48, Settings().Settings());
  const QString told =
      QStringLiteral(
          "Le cache des analyses d'images (%1/tesserine) ne peut pas être utilisé : "
          "les images sont analysées à chaque mosaïque.")
          .arg(QString::fromStdString(cache_home.string()));
  // The second run repeats the mosaic in the same program, to show that the cache message is not
  // given again.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    messages_.clear();
    if (run > 0) {
      Click("btnMosaique");
      Apply();
    }
    {
      // The folder is read-only just for the mosaic. Leaving the block lifts that, so later steps
      // and the clean-up find it writable.
      const ReadOnlyFolder read_only(cache_home);
      ChooseTheseImages();
    }
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Working().PictureWidth(), grid.CanvasWidth) << "the mosaic is made";
    // Both troubles share a single message, so the first run also has a size of 1 and only the end
    // of the text tells the runs apart.
    ASSERT_EQ(messages_.size(), 1);
    // The unreadable file is named first, then the cache's trouble, the first time only.
    EXPECT_TRUE(messages_.front().startsWith(QStringLiteral("1 image sur 3")));
    EXPECT_EQ(messages_.front().endsWith(told), run == 0) << messages_.front().toStdString();
  }
  EXPECT_FALSE(fs::exists(cache_home / "tesserine"));
}

// A large folder is listed inside the mosaic's job: its count shows in the status bar, and the
// stop button, Escape and closing the main window each stop the listing, leaving the picture,
// the history and the controls as they were, with nothing to report.
TEST_F(FolderSourceTest, ListingALargeFolderShowsItsCountAndStops) {
  const fs::path many = Folder("many").toStdString();
  fs::create_directory(many);
  // Empty files will do, since each run is stopped during the listing, before any of them is read.
  for (int i = 0; i < 3000; ++i) std::ofstream(many / ("p" + std::to_string(i) + ".jpg"));
  ShowWindow();
  OpenRow(QStringLiteral("empty"));
  OpenRow(QStringLiteral(".."));
  OpenRow(QStringLiteral("many"));
  ASSERT_EQ(Folders()->Directory(), Folder("many"));

  enum class Way { kButton, kEscape, kClose };
  for (const Way way : {Way::kButton, Way::kEscape, Way::kClose}) {
    SCOPED_TRACE(static_cast<int>(way));
    QStringList shown;
    bool button_shown = false;
    // The slot runs inside ChooseTheseImages, while the folder is being listed, which is what lets
    // the test act in the middle of the job.
    const auto connection = QObject::connect(
        &Main().Status(), &StatusBar::PanelTextChanged, [&](int panel, const QString& text) {
          if (panel != 3 || !text.startsWith(QStringLiteral("Lecture du dossier"))) return;
          shown << text;
          // Acts on the second text, at 256 files, which proves that the count moves. If the
          // listing went on, a further text would make the final comparison fail.
          if (shown.size() != 2) return;
          auto* stop = Find<QAbstractButton>(Main(), "stopButton");
          // Noted before the stop is requested, since the button is hidden again once the job has
          // ended.
          button_shown = stop->isVisible() && stop->isEnabled();
          switch (way) {
            case Way::kButton:
              QTest::mouseClick(stop, Qt::LeftButton);
              break;
            case Way::kEscape:
              QTest::keyClick(&Main(), Qt::Key_Escape);
              break;
            case Way::kClose:
              Main().close();
              break;
          }
        });
    // The window is already open for the first way; each stopped run hides it, so the later ones
    // open it anew.
    if (way != Way::kButton) {
      Click("btnMosaique");
      Apply();
    }
    ASSERT_TRUE(Window().isVisible());
    ChooseTheseImages();
    // The slot holds references to variables of this pass, so it must be gone before they are, or
    // the next pass would call it with dangling ones.
    QObject::disconnect(connection);
    EXPECT_EQ(shown, QStringList({QStringLiteral("Lecture du dossier : 0 fichiers…"),
                                  QStringLiteral("Lecture du dossier : 256 fichiers…")}));
    EXPECT_TRUE(button_shown);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Working().Picture().Base(), picture_);
    EXPECT_FALSE(Doc().CanUndo());
    EXPECT_FALSE(Doc().Busy());
    EXPECT_TRUE(Doc().Library().Empty()) << "the analysis never started";
    EXPECT_TRUE(Find(Main(), "coolBar")->isEnabled());
    EXPECT_TRUE(Find(Settings(), "Button1")->isEnabled());
    EXPECT_FALSE(Find(Main(), "stopButton")->isVisible());
    EXPECT_TRUE(Main().Status().PanelText(3).isEmpty());
    // The counter is not reset between passes, so kClose has to come last for the earlier ways to
    // see 0.
    EXPECT_EQ(end_requests_, way == Way::kClose ? 1 : 0);
  }
}

}  // namespace
}  // namespace tesserine
