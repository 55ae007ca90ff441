// The dialogs' type lists, the extension a typed name receives, the error box text and the help
// page's address.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/dialogs.h"
#include "app/file_dialogs.h"
#include "app/help_address.h"
#include "imaging/codecs/image_file.h"

namespace tesserine {
namespace {

// Pins the order of the list: one entry joining all the patterns, one for all files, then the
// formats in the order of ReadableFormats(), so format i is at i + 2.
TEST(FileDialogsTest, OpenListsAllReadableFormatsThenAllFilesThenEachFormat) {
  const QStringList filters = OpenDialogFilters();
  const std::vector<FileFormat>& formats = ReadableFormats();
  // Stops the test when the size is wrong, since the fixed indexes 0 and 1 and the i + 2 below
  // would otherwise run past the end.
  ASSERT_EQ(filters.size(), static_cast<qsizetype>(formats.size()) + 2);
  EXPECT_TRUE(filters[0].startsWith(QStringLiteral("Tous les formats pris en charge (*.")));
  EXPECT_EQ(filters[1], QStringLiteral("Tous les fichiers (*)"));
  for (std::size_t i = 0; i < formats.size(); ++i) {
    for (const std::string& extension : formats[i].extensions) {
      const QString pattern = QStringLiteral("*.") + QString::fromStdString(extension);
      // The character after the pattern is part of the check: "*.tif" alone would also be found
      // inside "*.tiff", so the pattern has to end at a space or at the closing parenthesis.
      EXPECT_TRUE(filters[0].contains(pattern + QLatin1Char(' ')) ||
                  filters[0].contains(pattern + QLatin1Char(')')))
          << pattern.toStdString();
    }
    const QString& entry = filters[static_cast<qsizetype>(i) + 2];
    EXPECT_TRUE(entry.startsWith(QString::fromStdString(formats[i].name) + QStringLiteral(" (")))
        << entry.toStdString();
    for (const std::string& extension : formats[i].extensions) {
      EXPECT_TRUE(entry.contains(QStringLiteral("*.") + QString::fromStdString(extension)));
    }
  }
  // Every extension of every format, so that no picture is hidden by its second extension.
  for (const FileFormat& format : formats) {
    for (const std::string& extension : format.extensions) {
      const QString pattern = QStringLiteral("*.") + QString::fromStdString(extension);
      EXPECT_TRUE(filters[0].contains(pattern + QLatin1Char(' ')) ||
                  filters[0].contains(pattern + QLatin1Char(')')))
          << extension;
    }
  }
}

// The dialog the user sees: pictures under any of their extensions, in any letter case, are listed
// under the first entry; other files are not.
TEST(FileDialogsTest, TheOpenDialogShowsEveryExtensionInAnyCase) {
  QTemporaryDir folder;
  const QStringList pictures = {QStringLiteral("a.JPEG"), QStringLiteral("b.jpeg"),
                                QStringLiteral("c.Tiff"), QStringLiteral("d.jpg"),
                                QStringLiteral("e.PNG")};
  // notes.txt is created but is not in the expected list, so the final comparison fails if the
  // first filter lets it through.
  for (const QString& name : pictures + QStringList{QStringLiteral("notes.txt")}) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QFileDialog dialog;
  // Only Qt's own dialog is built from widgets; a native one would have no "listView" child to
  // look up.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters(OpenDialogFilters());
  dialog.setDirectory(folder.path());
  auto* list = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
  ASSERT_NE(list, nullptr);
  QStringList shown;
  // The dialog's file model fills in while events are processed, so the rows are polled. Each poll
  // starts from an empty list, which leaves only the last reading in `shown`. Waiting for "at
  // least" the expected number still lets a surplus file reach the comparison.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    shown.clear();
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row) {
      shown << list->model()->index(row, 0, root).data().toString();
    }
    return shown.size() >= pictures.size();
  }));
  // Sorting takes the dialog's own order out of the comparison. The expected names start with a,
  // b, c, d and e, so they are already in sorted order whatever the case of their extensions.
  shown.sort();
  EXPECT_EQ(shown, pictures);
}

// The file manager offers the program for every picture it reads: the menu entry takes the file
// (%f) and lists the type of every readable extension that the desktop knows.
TEST(FileDialogsTest, TheMenuEntryListsTheTypeOfEveryReadableExtension) {
  QFile entry(
      QStringLiteral(TESSERINE_TEST_DATA "/../../packaging/org.tesserine.Tesserine.desktop"));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
  QString exec;
  QStringList listed;
  for (const QString& line : QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'))) {
    if (line.startsWith(QStringLiteral("Exec="))) exec = line.mid(5);
    if (line.startsWith(QStringLiteral("MimeType="))) {
      // mid(9) drops the nine characters of "MimeType=". The list may end with a semicolon, and
      // the empty piece after it is skipped.
      listed = line.mid(9).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
  }
  EXPECT_EQ(exec, QStringLiteral("tesserine %f"));
  // An entry without a MimeType line stops here with one clear failure instead of one for each
  // extension below.
  ASSERT_FALSE(listed.isEmpty());
  const QMimeDatabase types;
  for (const FileFormat& format : ReadableFormats()) {
    for (const std::string& extension : format.extensions) {
      // MatchExtension decides from the name alone, so no file called "x.png" has to exist.
      const QMimeType type = types.mimeTypeForFile(
          QStringLiteral("x.") + QString::fromStdString(extension), QMimeDatabase::MatchExtension);
      // Extensions the desktop has no picture type for (or gives to other programs' files).
      if (!type.name().startsWith(QStringLiteral("image/"))) continue;
      // The check runs one way: each known image type must be listed, while a listed type that
      // matches no readable extension passes.
      EXPECT_TRUE(listed.contains(type.name())) << extension << " " << type.name().toStdString();
    }
  }
}

TEST(FileDialogsTest, SaveListsOneEntryPerWritableFormat) {
  const QStringList filters = SaveDialogFilters();
  const std::vector<FileFormat>& formats = WritableFormats();
  ASSERT_EQ(filters.size(), static_cast<qsizetype>(formats.size()));
  // The order inside the parentheses matters as well as the set: the first pattern is the
  // extension given to a name typed without one, here "jpg".
  EXPECT_EQ(filters.front(), QStringLiteral("JPEG (*.jpg *.jpeg *.jpe *.jif)"));
  EXPECT_TRUE(filters.contains(QStringLiteral("PNG (*.png)")));
  // "(*)" is how the open dialog's all-files entry ends. Joining the entries lets one search show
  // that none of them has it.
  EXPECT_FALSE(filters.join(QString()).contains(QStringLiteral("(*)")));
}

TEST(FileDialogsTest, QualityOptionForFormatsThatHoldJpegData) {
  for (const QString& filter : SaveDialogFilters()) {
    // Keeps what stands before the first " (", so "JPEG (*.jpg *.jpeg *.jpe *.jif)" gives "JPEG".
    // The names are then compared whole, which keeps "JPEG" apart from "JPEG XL" and "PostScript"
    // apart from "Encapsulated PostScript".
    const QString name = filter.section(QStringLiteral(" ("), 0, 0);
    const bool expected = name == QStringLiteral("JPEG") || name == QStringLiteral("PDF") ||
                          name == QStringLiteral("PostScript") ||
                          name == QStringLiteral("Encapsulated PostScript") ||
                          name == QStringLiteral("WebP") || name == QStringLiteral("AVIF") ||
                          name == QStringLiteral("HEIF") || name == QStringLiteral("JPEG XL");
    EXPECT_EQ(HasJpegQualityOption(filter), expected) << filter.toStdString();
  }
}

TEST(FileDialogsTest, NameWithoutExtensionTakesTheSelectedTypesFirstExtension) {
  struct Case {
    const char* typed;
    const char* filter;
    const char* saved;
  };
  for (const Case& c : {
           // An extension is added only when the last part of the path has none. "photo.bmp" stays
           // as typed even under the PNG type, the dot in "my.folder" does not count as an
           // extension, and an empty name stays empty instead of becoming ".png".
           Case{"/tmp/photo", "PNG (*.png)", "/tmp/photo.png"},
           Case{"/tmp/photo", "JPEG (*.jpg *.jpeg *.jpe *.jif)", "/tmp/photo.jpg"},
           Case{"/tmp/photo.bmp", "PNG (*.png)", "/tmp/photo.bmp"},
           Case{"/tmp/my.folder/photo", "TIFF (*.tif *.tiff)", "/tmp/my.folder/photo.tif"},
           Case{"", "PNG (*.png)", ""},
       }) {
    EXPECT_EQ(WithSelectedExtension(QString::fromUtf8(c.typed), QString::fromUtf8(c.filter)),
              QString::fromUtf8(c.saved))
        << c.typed;
  }
}

// The poster dialog lists the formats posters are written in, each of its entries' extensions
// one, every one of them in an entry; its entry sets the name's extension when none was typed and
// the compression of a TIFF's tiles.
TEST(FileDialogsTest, ThePosterDialogsTypesSetTheExtensionAndTheCompression) {
  const QStringList filters = PosterDialogFilters();
  // The cases below index this list from 0 to 4, so both its length and its order are fixed here.
  ASSERT_EQ(filters.size(), 5);
  QStringList listed;
  // Captures the letters after each "*.", so an entry holding "*.tif *.tiff" yields "tif" and
  // "tiff".
  static const QRegularExpression kPattern(QStringLiteral(R"(\*\.(\w+))"));
  for (const QString& filter : filters) {
    for (const QRegularExpressionMatch& match : kPattern.globalMatch(filter)) {
      EXPECT_TRUE(IsPosterExtension(match.captured(1).toStdString())) << filter.toStdString();
      listed << match.captured(1);
    }
  }
  // The other direction of the loop above: together they require the extensions in the entries and
  // those of PosterExtensions() to be the same set.
  for (const std::string& extension : PosterExtensions()) {
    EXPECT_TRUE(listed.contains(QString::fromStdString(extension))) << extension;
  }
  struct Case {
    const char* typed;
    int filter;
    const char* path;
    TiffCompression compression;
  };
  for (const Case& c : {
           // Entries 0 and 1 both save as .tif and differ only in compression; entry 1 is the one
           // case that gives kDeflate. A typed extension wins over the entry's, as with
           // "poster.tiff" and "poster.png", while the compression still follows the entry chosen.
           Case{"/tmp/poster", 0, "/tmp/poster.tif", TiffCompression::kJpeg},
           Case{"/tmp/poster", 1, "/tmp/poster.tif", TiffCompression::kDeflate},
           Case{"/tmp/poster.tiff", 1, "/tmp/poster.tiff", TiffCompression::kDeflate},
           Case{"/tmp/poster", 2, "/tmp/poster.dzi", TiffCompression::kJpeg},
           Case{"/tmp/poster", 3, "/tmp/poster.jpg", TiffCompression::kJpeg},
           Case{"/tmp/poster", 4, "/tmp/poster.png", TiffCompression::kJpeg},
           Case{"/tmp/poster.png", 0, "/tmp/poster.png", TiffCompression::kJpeg},
       }) {
    const PosterFileChoice choice = PosterChoiceFor(QString::fromUtf8(c.typed), filters[c.filter]);
    EXPECT_EQ(choice.path, QString::fromUtf8(c.path)) << c.typed << " " << c.filter;
    EXPECT_EQ(choice.tiff_compression, c.compression) << c.typed << " " << c.filter;
  }
}

// A name beside the photo that overwrites neither it nor an earlier save.
TEST(FileDialogsTest, TheSuggestedNameLiesBesideThePhotoAndIsFree) {
  QTemporaryDir folder;
  const auto in = [&](const char* name) { return folder.filePath(QString::fromUtf8(name)); };
  // Occupies the first mosaic name, and the first two names for an edited picture, so the free
  // names expected below are "-2" for the mosaic and "-3" for the edit.
  for (const char* taken : {"taken-mosaique.jpg", "taken-modifie.png", "taken-modifie-2.png"}) {
    QFile file(in(taken));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  struct Case {
    const char* photo;
    bool mosaic;
    const char* suggested;
  };
  for (const Case& c : {
           // A mosaic is suggested as .jpg whatever the photo's type. An edited picture keeps its
           // photo's extension in lower case if that format can be written. Only the last dot
           // separates the extension, so "my.trip.tif" keeps "my.trip". The photos themselves are
           // never created; the folder is enough.
           Case{"photo.jpg", true, "photo-mosaique.jpg"},
           Case{"photo.png", true, "photo-mosaique.jpg"},
           Case{"photo.png", false, "photo-modifie.png"},
           Case{"Photo.JPEG", false, "Photo-modifie.jpeg"},
           Case{"scan.cr2", false, "scan-modifie.jpg"},  // read, not written: JPEG
           Case{"my.trip.tif", false, "my.trip-modifie.tif"},
           Case{"taken.jpg", true, "taken-mosaique-2.jpg"},
           Case{"taken.png", false, "taken-modifie-3.png"},
       }) {
    EXPECT_EQ(SuggestedSaveName(in(c.photo), c.mosaic), in(c.suggested)) << c.photo;
  }
  EXPECT_TRUE(SuggestedSaveName(QString(), true).isEmpty());
  // The photo's folder is gone: the save dialog's own folder.
  QSettings().setValue(QString::fromLatin1(kSaveFolderKey), folder.path());
  // "gone" does not exist, so the folder stored under kSaveFolderKey replaces it, while the base
  // name still comes from the photo.
  EXPECT_EQ(SuggestedSaveName(in("gone/photo.jpg"), true), in("photo-mosaique.jpg"));
}

// The dialogs open in the folder last chosen in them while it exists, else in the Pictures folder
// the desktop names, else in the home folder.
TEST(FileDialogsTest, TheStartFolderIsTheLastUsedThenPicturesThenHome) {
  QTemporaryDir folder;
  const QString pictures = folder.filePath(QStringLiteral("Mes images"));
  const QString last = folder.filePath(QStringLiteral("last"));
  ASSERT_TRUE(QDir().mkpath(pictures));
  ASSERT_TRUE(QDir().mkpath(last));
  // Where the desktop keeps its folders' names, in this run's configuration folder.
  const QString user_dirs =
      QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
      QStringLiteral("/user-dirs.dirs");
  // The configuration folder may not exist yet, and opening the file for writing would not create
  // it.
  QDir().mkpath(QFileInfo(user_dirs).absolutePath());
  {
    // The inner block closes the file, and so flushes it, before StartFolder() looks up the
    // Pictures folder.
    QFile file(user_dirs);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("XDG_PICTURES_DIR=\"" + QFile::encodeName(pictures) + "\"\n");
  }
  const QString key = QString::fromLatin1(kOpenFolderKey);
  // Holds only while nothing usable is stored under the key: a remembered folder that still exists
  // would win over Pictures.
  EXPECT_EQ(StartFolder(key), pictures) << "before any use";
  // RememberFolder() is given the path of a file and keeps its folder; photo.jpg does not have to
  // exist.
  RememberFolder(key, last + QStringLiteral("/photo.jpg"));
  EXPECT_EQ(StartFolder(key), last);
  // From here each removal takes away the current best choice, so StartFolder() falls back one
  // step at a time: last, then Pictures, then home.
  ASSERT_TRUE(QDir(last).removeRecursively());
  EXPECT_EQ(StartFolder(key), pictures) << "the last folder is gone";
  ASSERT_TRUE(QDir(pictures).removeRecursively());
  EXPECT_EQ(StartFolder(key), QDir::homePath());
  // Leaves no entry pointing at a deleted folder for tests that run later in the same
  // configuration folder.
  QFile::remove(user_dirs);
}

// The save dialog as the user sees it: opened on the name suggested, in its type; the folder
// remembered is the one the file went into, whether the user went into it or typed its path.
TEST(FileDialogsTest, TheSaveDialogOpensOnTheSuggestionAndRemembersTheFolderSavedInto) {
  QTemporaryDir folder;
  const QString sub = folder.filePath(QStringLiteral("sub"));
  const QString other = folder.filePath(QStringLiteral("other"));
  ASSERT_TRUE(QDir().mkpath(sub));
  ASSERT_TRUE(QDir().mkpath(other));
  struct Case {
    const char* what;
    // Empty when the user stays in the first folder and types a full path instead.
    QString enter;  // the folder the user goes into, if any
    QString typed;
    QString saved;
  };
  const Case cases[] = {
      {"went into a folder", sub, QStringLiteral("x.png"), sub + QStringLiteral("/x.png")},
      {"typed a path", {}, other + QStringLiteral("/y.png"), other + QStringLiteral("/y.png")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what an earlier case or test stored, so the value read at the end must have been
    // written by this run.
    QSettings().remove(QString::fromLatin1(kSaveFolderKey));
    bool seen = false;
    // RunSaveDialog() blocks in the dialog's own event loop, so the user's actions are queued
    // beforehand and run once that loop starts. `seen` shows afterwards that they really ran.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(dialog->directory().absolutePath(), folder.path());
      EXPECT_EQ(name->text(), QStringLiteral("photo-mosaique.jpg"));
      EXPECT_TRUE(dialog->selectedNameFilter().startsWith(QStringLiteral("JPEG (")));
      seen = true;
      // "x.png" is a bare name and resolves against this folder. In the other case the typed path
      // is absolute, so the dialog's folder plays no part in it.
      if (!c.enter.isEmpty()) dialog->setDirectory(c.enter);
      name->setText(c.typed);
      QTest::keyClick(name, Qt::Key_Return);
    });
    int quality = 80;
    const QString chosen =
        RunSaveDialog(nullptr, folder.filePath(QStringLiteral("photo-mosaique.jpg")), quality);
    ASSERT_TRUE(seen);
    EXPECT_EQ(chosen, c.saved);
    // In the second case the dialog itself was never moved to "other", so remembering the folder
    // it displayed would fail here.
    EXPECT_EQ(QSettings().value(QString::fromLatin1(kSaveFolderKey)).toString(),
              QFileInfo(c.saved).absolutePath());
  }
}

// The desktop's question about unsaved changes: the program's caption, the three answers, and
// Escape for Annuler.
TEST(ErrorBoxTest, TheQuestionAboutUnsavedChangesHasThreeAnswers) {
  struct Case {
    const char* button;  // clicked; none for Escape
    SaveChangesAnswer answer;
  };
  for (const Case& c :
       {Case{"Enregistrer", SaveChangesAnswer::kSave},
        Case{"Ne pas enregistrer", SaveChangesAnswer::kDiscard},
        Case{"Annuler", SaveChangesAnswer::kCancel}, Case{nullptr, SaveChangesAnswer::kCancel}}) {
    SCOPED_TRACE(c.button ? c.button : "Escape");
    // Queued before the box opens, because AskSaveChangesBox() returns only once the box has been
    // answered.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->windowTitle(), QString::fromUtf8(kApplicationTitle));
      EXPECT_EQ(box->text(), QStringLiteral("Enregistrer les modifications ?"));
      QStringList texts;
      // Stays null in the Escape case, and that selects the key press instead of the click below.
      QAbstractButton* chosen = nullptr;
      for (QAbstractButton* button : box->buttons()) {
        texts << button->text();
        if (c.button && button->text() == QString::fromUtf8(c.button)) chosen = button;
      }
      // The order of the buttons depends on the desktop's style, so only the set of labels is
      // compared.
      texts.sort();
      EXPECT_EQ(texts, (QStringList{QStringLiteral("Annuler"), QStringLiteral("Enregistrer"),
                                    QStringLiteral("Ne pas enregistrer")}));
      if (chosen) {
        QTest::mouseClick(chosen, Qt::LeftButton);
      } else {
        QTest::keyClick(box, Qt::Key_Escape);
      }
    });
    EXPECT_EQ(AskSaveChangesBox(nullptr, QStringLiteral("Enregistrer les modifications ?")),
              c.answer);
  }
}

TEST(ErrorBoxTest, MessageEndsWithAFullStop) {
  // The stop is added only when the message lacks one, so text that is already a full sentence
  // does not end in two.
  EXPECT_EQ(ErrorBoxText(QStringLiteral("cannot read a.png")),
            QStringLiteral("cannot read a.png."));
  EXPECT_EQ(ErrorBoxText(QStringLiteral("Fichier illisible.")),
            QStringLiteral("Fichier illisible."));
}

TEST(ErrorBoxTest, CommandErrorsAreShownAndDoNotEscape) {
  Dialogs dialogs;
  QStringList shown;
  // Recording the message in place of a real box keeps the test from blocking on a modal window.
  dialogs.ShowError = [&](QWidget*, const QString& message) { shown << message; };
  // The exception must end inside RunCommand(); if it escaped, the test would fail at this call.
  // The text is shown with the full stop added, "disk full.".
  RunCommand(dialogs, nullptr, [] { throw std::runtime_error("disk full"); });
  bool ran = false;
  // A command that succeeds runs and adds nothing to `shown`, which still holds the single message
  // of the first.
  RunCommand(dialogs, nullptr, [&] { ran = true; });
  EXPECT_EQ(shown, QStringList{QStringLiteral("disk full.")});
  EXPECT_TRUE(ran);
}

TEST(HelpAddressTest, SettingWinsThenTheFirstPageThatExists) {
  QTemporaryDir folder;
  const QString installed = folder.filePath(QStringLiteral("help/index.html"));
  const QString missing = folder.filePath(QStringLiteral("nowhere/index.html"));
  QDir(folder.path()).mkpath(QStringLiteral("help"));
  // An empty file is enough, as the choice depends on whether the page exists and not on what it
  // contains.
  QFile page(installed);
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.close();

  // The setting wins even though the installed page exists.
  EXPECT_EQ(HelpAddress(QStringLiteral("https://example.org/tesserine/help/"), {installed}),
            QUrl(QStringLiteral("https://example.org/tesserine/help/")));
  EXPECT_EQ(HelpAddress(QString(), {missing, installed}), QUrl::fromLocalFile(installed));
  // When no candidate exists the result is still an address, that of the missing page, and not an
  // empty one.
  EXPECT_EQ(HelpAddress(QString(), {missing}), QUrl::fromLocalFile(missing));
}

TEST(HelpAddressTest, DefaultIsAPageThatShipsWithTheProgram) {
  // A value set in the environment of whoever runs the tests would take the place of the default
  // checked here.
  qunsetenv("TESSERINE_HELP_URL");
  const QUrl address = HelpAddress();
  ASSERT_TRUE(address.isLocalFile());
  EXPECT_TRUE(address.path().endsWith(QStringLiteral("help/index.html")));
  EXPECT_TRUE(QFile::exists(address.toLocalFile()));
}

}  // namespace
}  // namespace tesserine
