// The dialogs' type lists, the extension a typed name receives, the error box text and the help
// page's address.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QFile>
#include <QFileDialog>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "app/dialogs.h"
#include "app/file_dialogs.h"
#include "app/help_address.h"
#include "imaging/codecs/image_file.h"

namespace tesserine {
namespace {

TEST(FileDialogsTest, OpenListsAllReadableFormatsThenAllFilesThenEachFormat) {
  const QStringList filters = OpenDialogFilters();
  const std::vector<FileFormat>& formats = ReadableFormats();
  ASSERT_EQ(filters.size(), static_cast<qsizetype>(formats.size()) + 2);
  EXPECT_TRUE(filters[0].startsWith(QStringLiteral("Tous les formats pris en charge (*.")));
  EXPECT_EQ(filters[1], QStringLiteral("Tous les fichiers (*)"));
  for (std::size_t i = 0; i < formats.size(); ++i) {
    for (const std::string& extension : formats[i].extensions) {
      const QString pattern = QStringLiteral("*.") + QString::fromStdString(extension);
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
  for (const QString& name : pictures + QStringList{QStringLiteral("notes.txt")}) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters(OpenDialogFilters());
  dialog.setDirectory(folder.path());
  auto* list = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
  ASSERT_NE(list, nullptr);
  QStringList shown;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    shown.clear();
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row) {
      shown << list->model()->index(row, 0, root).data().toString();
    }
    return shown.size() >= pictures.size();
  }));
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
      listed = line.mid(9).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
  }
  EXPECT_EQ(exec, QStringLiteral("tesserine %f"));
  ASSERT_FALSE(listed.isEmpty());
  const QMimeDatabase types;
  for (const FileFormat& format : ReadableFormats()) {
    for (const std::string& extension : format.extensions) {
      const QMimeType type = types.mimeTypeForFile(
          QStringLiteral("x.") + QString::fromStdString(extension), QMimeDatabase::MatchExtension);
      // Extensions the desktop has no picture type for (or gives to other programs' files).
      if (!type.name().startsWith(QStringLiteral("image/"))) continue;
      EXPECT_TRUE(listed.contains(type.name())) << extension << " " << type.name().toStdString();
    }
  }
}

TEST(FileDialogsTest, SaveListsOneEntryPerWritableFormat) {
  const QStringList filters = SaveDialogFilters();
  const std::vector<FileFormat>& formats = WritableFormats();
  ASSERT_EQ(filters.size(), static_cast<qsizetype>(formats.size()));
  EXPECT_EQ(filters.front(), QStringLiteral("JPEG (*.jpg *.jpeg *.jpe *.jif)"));
  EXPECT_TRUE(filters.contains(QStringLiteral("PNG (*.png)")));
  EXPECT_FALSE(filters.join(QString()).contains(QStringLiteral("(*)")));
}

TEST(FileDialogsTest, QualityOptionForFormatsThatHoldJpegData) {
  for (const QString& filter : SaveDialogFilters()) {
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
  ASSERT_EQ(filters.size(), 5);
  QStringList listed;
  static const QRegularExpression kPattern(QStringLiteral(R"(\*\.(\w+))"));
  for (const QString& filter : filters) {
    for (const QRegularExpressionMatch& match : kPattern.globalMatch(filter)) {
      EXPECT_TRUE(IsPosterExtension(match.captured(1).toStdString())) << filter.toStdString();
      listed << match.captured(1);
    }
  }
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

TEST(ErrorBoxTest, MessageEndsWithAFullStop) {
  EXPECT_EQ(ErrorBoxText(QStringLiteral("cannot read a.png")),
            QStringLiteral("cannot read a.png."));
  EXPECT_EQ(ErrorBoxText(QStringLiteral("Fichier illisible.")),
            QStringLiteral("Fichier illisible."));
}

TEST(ErrorBoxTest, CommandErrorsAreShownAndDoNotEscape) {
  Dialogs dialogs;
  QStringList shown;
  dialogs.ShowError = [&](QWidget*, const QString& message) { shown << message; };
  RunCommand(dialogs, nullptr, [] { throw std::runtime_error("disk full"); });
  bool ran = false;
  RunCommand(dialogs, nullptr, [&] { ran = true; });
  EXPECT_EQ(shown, QStringList{QStringLiteral("disk full.")});
  EXPECT_TRUE(ran);
}

TEST(HelpAddressTest, SettingWinsThenTheFirstPageThatExists) {
  QTemporaryDir folder;
  const QString installed = folder.filePath(QStringLiteral("help/index.html"));
  const QString missing = folder.filePath(QStringLiteral("nowhere/index.html"));
  QDir(folder.path()).mkpath(QStringLiteral("help"));
  QFile page(installed);
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.close();

  EXPECT_EQ(HelpAddress(QStringLiteral("https://example.org/tesserine/help/"), {installed}),
            QUrl(QStringLiteral("https://example.org/tesserine/help/")));
  EXPECT_EQ(HelpAddress(QString(), {missing, installed}), QUrl::fromLocalFile(installed));
  EXPECT_EQ(HelpAddress(QString(), {missing}), QUrl::fromLocalFile(missing));
}

TEST(HelpAddressTest, DefaultIsAPageThatShipsWithTheProgram) {
  qunsetenv("TESSERINE_HELP_URL");
  const QUrl address = HelpAddress();
  ASSERT_TRUE(address.isLocalFile());
  EXPECT_TRUE(address.path().endsWith(QStringLiteral("help/index.html")));
  EXPECT_TRUE(QFile::exists(address.toLocalFile()));
}

}  // namespace
}  // namespace tesserine
