// The main window's commands, the enabled state of its controls over the program's life, its
// hover texts and the windows each command hides and shows.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QToolButton>

#include "app/about_window.h"
#include "app/filter_window.h"
#include "app/folder_source_window.h"
#include "app/gauge.h"
#include "app/status_bar.h"
#include "app/web_search_window.h"
#include "file_faults.h"
#include "filters/filters.h"
#include "imaging/zoom.h"
#include "program_fixture.h"
#include "test_images.h"

namespace tesserine {
namespace {

using testing_images::Gradient;

// Expected states of the command buttons. The tests fill it by position, as in {true, false,
// false, false, false, false, true, true}, so moving a member would silently change what these
// lists mean.
struct Enabled {
  bool open, save, filters, mosaique, undo, fit, about, help;
};

// Adds one check to the shared fixture. The program, its windows, the temporary folder and the
// recorded errors come from ProgramTest.
class MainWindowTest : public ProgramTest {
 protected:
  // Compares every button with its expected state without stopping at the first mismatch, so one
  // run shows the whole pattern. The stage passed in `when` goes into the failure message, because
  // the same check runs at several points of a test.
  void ExpectEnabled(const Enabled& e, const char* when) {
    const std::pair<const char*, bool> expected[] = {
        {"btnOpen", e.open},         {"btnSave", e.save}, {"btnFilters", e.filters},
        {"btnMosaique", e.mosaique}, {"btnUndo", e.undo}, {"btnFit", e.fit},
        {"btnAbout", e.about},       {"btnHelp", e.help}};
    for (const auto& [name, enabled] : expected) {
      EXPECT_EQ(Button(name)->isEnabled(), enabled) << name << " " << when;
    }
  }
};

TEST_F(MainWindowTest, ButtonsFollowTheProgramsLife) {
  ExpectEnabled({true, false, false, false, false, false, true, true}, "at start");
  EXPECT_TRUE(Find(Main(), "coolBar")->isEnabled());
  EXPECT_TRUE(Main().View().isEnabled());

  // Any picture can be saved: the photo as opened, filtered or made a mosaic.
  Open(Write(Gradient(64, 48), QStringLiteral("a.png")));
  ExpectEnabled({true, true, true, true, false, true, true, true}, "after open");

  // The filter is applied through the document rather than the filter window. Undo is the one
  // button whose state changes, as there is now a step to go back to.
  Doc().ApplyFilter(FilterKind::kGamma, Main().Host());
  ExpectEnabled({true, true, true, true, true, true, true, true}, "after a filter");
  Click("btnUndo");
  ExpectEnabled({true, true, true, true, false, true, true, true}, "after undo");

  // The three states start as true, the opposite of what is expected during the work, so the
  // checks below can pass on values sampled by the handler but not on untouched defaults.
  struct During {
    bool seen = false, bar = true, view = true, apply = true;
  } during;
  // The disabled state exists while the mosaic is being made and is gone when MakeMosaic returns,
  // so it has to be sampled from inside the work. The gauge's signal gives that moment.
  QObject::connect(&Main().Progress(), &Gauge::MaximumChanged, [&](int) {
    // Keeps the first sample. A later change of the maximum could come when the controls are
    // usable again and would overwrite it.
    if (during.seen) return;
    during = {true, Find(Main(), "coolBar")->isEnabled(), Main().View().isEnabled(),
              Find(Settings(), "Button1")->isEnabled()};
  });
  MakeMosaic();
  // Stops here if the signal did not come, since the samples would then say nothing about the
  // controls.
  ASSERT_TRUE(during.seen);
  EXPECT_FALSE(during.bar);
  EXPECT_FALSE(during.view);
  EXPECT_FALSE(during.apply);
  EXPECT_TRUE(Find(Main(), "coolBar")->isEnabled());
  EXPECT_TRUE(Main().View().isEnabled());
  EXPECT_TRUE(Find(Settings(), "Button1")->isEnabled());
  ExpectEnabled({true, true, true, true, true, true, true, true}, "after a mosaic");

  // A new file starts a fresh history.
  Open(Write(Gradient(30, 40), QStringLiteral("b.png")));
  // The mosaic had left undo enabled, so its being off here comes from the second open.
  ExpectEnabled({true, true, true, true, false, true, true, true}, "after another open");
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MainWindowTest, CommandBarLayoutAndPictures) {
  struct Case {
    const char* name;
    int left, width;
    const char* hint;
  };
  for (const Case& c :
       {Case{"btnOpen", 5, 60, "Charger une image"}, Case{"btnSave", 71, 60, "Sauver la mosaïque"},
        Case{"btnFilters", 162, 60, "Appliquer un filtre"},
        Case{"btnMosaique", 228, 60, "Créer la mosaïque"},
        Case{"btnUndo", 294, 59, "Annuler la dernière action"},
        Case{"btnFit", 385, 60, "Ajuster la taille de l'image"},
        Case{"btnAbout", 476, 60, "A propos de TESSERINE"},
        Case{"btnHelp", 542, 60, "Aide en ligne"}}) {
    // The geometry is pinned to the pixel. Neighbours in a group are 6 pixels apart: btnOpen ends
    // at 5 + 60 = 65 and btnSave starts at 71.
    auto* button = Find<QToolButton>(Main(), c.name);
    EXPECT_EQ(button->geometry(), QRect(c.left, 5, c.width, 60)) << c.name;
    EXPECT_EQ(button->toolTip(), QString::fromUtf8(c.hint)) << c.name;
    // An icon whose picture could not be loaded gives a null pixmap, so this catches a missing
    // image that the geometry and hint checks would pass over.
    EXPECT_FALSE(button->icon().pixmap(QSize(54, 55)).isNull()) << c.name << " has no picture";
  }
  // The separators sit in the gaps between button groups. btnSave ends at 71 + 60 = 131, Shape1
  // covers 145 to 148 and btnFilters starts at 162, which leaves 14 pixels on both sides. Before
  // Shape2 the gap is 15, because btnUndo is 59 wide instead of 60.
  for (const auto& [name, left] : {std::pair{"Shape1", 145}, {"Shape2", 368}, {"Shape3", 459}}) {
    EXPECT_EQ(Find(Main(), name)->geometry(), QRect(left, 5, 3, 60)) << name;
  }
  EXPECT_EQ(Find(Main(), "coolBar")->height(), 75);
  EXPECT_EQ(Main().Status().height(), 19);
}

TEST_F(MainWindowTest, GaugeStaysOverPanelOneWhenResized) {
  for (const QSize size : {QSize(741, 377), QSize(1200, 700)}) {
    Main().resize(size);
    // Lets pending resize and layout events run before the geometry is read.
    QCoreApplication::processEvents();
    // The same rectangle is expected at both sizes, so the gauge must not stretch or move with the
    // window. It is relative to the parent, hence the parent check that follows. With top 1 and
    // height 17 it leaves one pixel free below in the 19 pixel bar.
    EXPECT_EQ(Main().Progress().geometry(), QRect(400, 1, 129, 17));
    EXPECT_EQ(Main().Progress().parentWidget(), &Main().Status());
  }
}

TEST_F(MainWindowTest, HoverTextsInPanelZero) {
  struct Case {
    const char* control;
    const char* text;
  };
  // A picture and an applied filter bring the buttons into their enabled state, so the hovering is
  // tested on usable controls.
  Open(Write(Gradient(64, 48), QStringLiteral("a.png")));
  Doc().ApplyFilter(FilterKind::kGamma, Main().Host());
  for (const Case& c :
       {Case{"btnOpen", "Chargez votre image"}, Case{"btnSave", "Enregistrez votre image"},
        Case{"btnUndo", "Annulez la dernière opération"},
        Case{"btnFilters", "Appliquez un filtre à votre image"},
        Case{"btnMosaique", "Créez votre mosaïque d'images"},
        Case{"btnFit", "Ajuster la taille de l'image"}, Case{"btnAbout", "A propos de TESSERINE"},
        Case{"btnHelp", "Ouvrir la page d'aide dans votre navigateur web"},
        Case{"ImageEn1",
             "Utilisez la molette de votre souris pour zoomer et "
             "dézoomer"}}) {
    QWidget* control = Find(Main(), c.control);
    // The mouse events are sent to the main window, so the control's centre is translated into
    // that window's coordinates.
    const QPoint inside = control->mapTo(&Main(), control->rect().center());
    QTest::mouseMove(&Main(), inside);
    EXPECT_TRUE(
        WaitFor([&] { return Main().Status().PanelText(0) == QString::fromUtf8(c.text); }, 1000))
        << c.control << ": " << Main().Status().PanelText(0).toStdString();
    // btnHelp ends at 542 + 60 = 602 and the bar is 75 high, so this point lies on the bar beyond
    // the last button. Leaving the control must clear the panel, which also keeps one case's text
    // from satisfying the next.
    QTest::mouseMove(&Main(), QPoint(700, 40));  // the bare command bar
    EXPECT_TRUE(WaitFor([&] { return Main().Status().PanelText(0).isEmpty(); }, 1000)) << c.control;
  }
}

TEST_F(MainWindowTest, CommandsHideAndShowTheToolWindows) {
  Open(Write(Gradient(64, 48), QStringLiteral("a.png")));
  QWidget* filters = &program_->Filters();
  QWidget* settings = &Settings();
  QWidget* about = &program_->About();
  QWidget* folder = &program_->FolderSource();
  QWidget* web = &program_->WebSearch();
  struct Case {
    const char* button;
    // The tool windows still visible after the click; those left out must have been hidden by it.
    std::vector<QWidget*> shown;
  };
  for (const Case& c :
       {Case{"btnFilters", {filters, folder, web}}, Case{"btnMosaique", {settings, folder, web}},
        Case{"btnAbout", {about, web}}, Case{"btnHelp", {web}}}) {
    // Showing all five again before the click makes the cases independent: a window found hidden
    // afterwards was hidden by this command and not by an earlier one.
    for (QWidget* window : {filters, settings, about, folder, web}) window->show();
    Click(c.button);
    for (QWidget* window : {filters, settings, about, folder, web}) {
      const bool expected = std::find(c.shown.begin(), c.shown.end(), window) != c.shown.end();
      EXPECT_EQ(window->isVisible(), expected)
          << c.button << " " << window->windowTitle().toStdString();
    }
  }
  EXPECT_FALSE(Main().isHidden());
}

TEST_F(MainWindowTest, OpenFitsStoresUndoAndKeepsTheChosenKind) {
  struct Case {
    int width, height;
    const char* label;
  };
  // The label follows the longer side: 400 x 300 counts images across, 300 x 400 counts them down,
  // and a square counts across. The 12 x 10 case covers a picture far smaller than the view.
  for (const Case& c : {Case{400, 300, "Nombre d'images horizontales"},
                        Case{300, 400, "Nombre d'images verticales"},
                        Case{300, 300, "Nombre d'images horizontales"},
                        Case{12, 10, "Nombre d'images horizontales"}}) {
    // The kind is chosen anew before each open, so the index checked below shows that opening did
    // not reset it.
    Click("btnMosaique");
    ChooseKind(1);  // a kind chosen before stays chosen, the controls usable
    const Image picture = Gradient(c.width, c.height);
    Open(Write(picture, QStringLiteral("%1x%2.png").arg(c.width).arg(c.height)));

    EXPECT_EQ(Working().Picture().Base(), picture);
    EXPECT_FALSE(Doc().CanUndo()) << "an opened file starts a fresh history";
    // This is the viewport's size as if no scroll bars were needed, so the expected zoom does not
    // depend on bars left by the previous picture.
    const QSize view = Main().View().maximumViewportSize();
    EXPECT_DOUBLE_EQ(Main().View().ZoomPercent(),
                     *FitZoom(c.width, c.height, view.width(), view.height()));
    EXPECT_EQ(Find<QLabel>(Settings(), "Label1")->text(), QString::fromUtf8(c.label));
    EXPECT_EQ(Find<QComboBox>(Settings(), "ComboBox1")->currentIndex(), 1);
    EXPECT_TRUE(Box("SpinEdit1")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>(Settings(), "Button1")->isEnabled());
    EXPECT_EQ(Find<QPushButton>(Settings(), "Button1")->text(),
              QStringLiteral("Choisir un dossier contenant des images"));
  }
  // Apply does what it says for the kind kept.
  Apply();
  // With kind 1 kept, applying closes the settings and goes on to the folder window, as the
  // button's text announces.
  EXPECT_FALSE(Settings().isVisible());
  EXPECT_TRUE(program_->FolderSource().isVisible());
}

TEST_F(MainWindowTest, ProgressivePhotoShowsEarlyAndABrokenOneRestoresThePicture) {
  const QString whole = folder_.filePath(QStringLiteral("whole.jpg"));
  const QString cut = folder_.filePath(QStringLiteral("cut.jpg"));
  {
    QImage photo(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
      // The largest values are 95 * 2 = 190 and 63 * 3 = 189, so the colour ramps stay within a
      // byte and do not wrap.
      for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(x * 2, y * 3, 128));
    }
    QImageWriter writer(whole, "jpeg");
    // A progressive file holds the whole picture in several scans of rising detail, so a reader
    // can show a coarse version before the file ends.
    writer.setProgressiveScanWrite(true);
    ASSERT_TRUE(writer.write(photo)) << writer.errorString().toStdString();
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    // Both files are closed when this block ends, which flushes the cut copy before the window
    // reads it.
    QFile part(cut);
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    // Drops the last third, for instance 3000 bytes become 2000, so that reading can begin and
    // then runs out of data.
    part.write(bytes.left(bytes.size() * 2 / 3));
  }
  const Image first = Gradient(60, 40);
  Open(Write(first, QStringLiteral("first.png")));
  const double zoom = Main().View().ZoomPercent();

  Open(cut);
  ASSERT_EQ(errors_.size(), 1);
  // The picture and the zoom must both be those from before the failed open, whatever was shown
  // while reading.
  EXPECT_EQ(Working().Picture().Base(), first);
  EXPECT_DOUBLE_EQ(Main().View().ZoomPercent(), zoom);

  Open(whole);
  EXPECT_EQ(errors_.size(), 1);
  // JPEG loses detail, so the expected pixels come from decoding the file and not from `photo`.
  // Equality also shows that the final picture is the full one and not an early scan.
  const std::optional<Image> expected = ReadImageFile(whole.toStdString());
  ASSERT_TRUE(expected);
  EXPECT_EQ(Working().Picture().Base(), *expected);
}

TEST_F(MainWindowTest, CancelledOpenAndSaveChangeNothing) {
  const Image picture = Gradient(40, 30);
  Open(Write(picture, QStringLiteral("a.png")));
  // The second layer is the witness. A failed open drops extra layers and a save flattens them, as
  // tests below show, so a count still at 2 means both commands stopped before touching the
  // picture.
  Working().Picture().AddLayer();
  Open(QString());
  EXPECT_EQ(Working().Picture().LayerCount(), 2);
  Save(QString());
  EXPECT_EQ(Working().Picture().LayerCount(), 2);
  // The source is still the one file in the folder, so the cancelled save wrote nothing under
  // another name.
  EXPECT_TRUE(QDir(folder_.path()).entryList(QDir::Files) == QStringList{QStringLiteral("a.png")});
}

TEST_F(MainWindowTest, UnknownExtensionIsReportedInFrenchAndChangesNothing) {
  QFile notes(folder_.filePath(QStringLiteral("notes.xyz")));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("not a picture");
  // Closing flushes the text to disk before the window opens the file.
  notes.close();
  Open(notes.fileName());
  // Comparing the whole list checks the wording and also that the message came once.
  EXPECT_EQ(
      errors_,
      QStringList{QStringLiteral("Le format du fichier « notes.xyz » n'est pas pris en charge.")});
  EXPECT_TRUE(Working().Empty());
  ExpectEnabled({true, false, false, false, false, false, true, true}, "after an unknown file");
}

TEST_F(MainWindowTest, OpenFailureShowsTheErrorBoxAndKeepsThePicture) {
  const Image picture = Gradient(40, 30);
  Open(Write(picture, QStringLiteral("a.png")));
  Click("btnMosaique");
  ChooseKind(0);
  // This layer and the kind chosen above show how far the failing command gets: the layer goes,
  // the kind stays.
  Working().Picture().AddLayer();

  Open(folder_.filePath(QStringLiteral("missing.png")));
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].contains(QStringLiteral("missing.png")));
  EXPECT_TRUE(errors_[0].endsWith(QLatin1Char('.')));
  EXPECT_EQ(Working().Picture().LayerCount(), 1) << "extra layers go before the file is read";
  EXPECT_EQ(Working().Picture().Base(), picture);
  EXPECT_EQ(Find<QComboBox>(Settings(), "ComboBox1")->currentIndex(), 0)
      << "the rest of the command does not run";
  EXPECT_EQ(Main().Progress().Position(), 0);

  // The program goes on.
  Open(Write(Gradient(20, 30), QStringLiteral("b.png")));
  EXPECT_EQ(Working().PictureWidth(), 20);
}

// Broken files of every kind: the picture on screen and the undo snapshot stay as they were.
TEST_F(MainWindowTest, BrokenFilesKeepThePictureAndTheUndoSnapshot) {
  const Image opened = Gradient(40, 30);
  Open(Write(opened, QStringLiteral("a.png")));
  const Image changed(40, 30, MakeColour(9, 9, 9));
  // The replaced picture is now on screen while `opened` is in the undo history, so the two can be
  // told apart after each failure.
  Doc().ReplacePicture(changed);

  for (const char* name : {"truncated.jpg", "corrupt.png", "bomb.bmp", "bomb.tif"}) {
    const QString copy = folder_.filePath(QString::fromLatin1(name));
    // QFile::copy refuses to overwrite an existing file, so a leftover of that name has to go
    // first.
    QFile::remove(copy);
    ASSERT_TRUE(
        QFile::copy(QString::fromUtf8(TESSERINE_TEST_DATA "/") + QString::fromLatin1(name), copy));
    const qsizetype errors_before = errors_.size();
    Open(copy);
    ASSERT_EQ(errors_.size(), errors_before + 1) << name;
    EXPECT_TRUE(errors_.back().contains(QString::fromLatin1(name))) << name;
    EXPECT_EQ(Working().Picture().Base(), changed) << name;
    EXPECT_TRUE(Button("btnUndo")->isEnabled()) << name;
  }
  // The loop checks just that undo is enabled. This step proves that the snapshot itself came
  // through the four failed opens.
  Click("btnUndo");
  EXPECT_EQ(Working().Picture().Base(), opened);
}

// Saving over a file on a full disk or into a read-only folder shows the error and leaves the
// file as it was.
TEST_F(MainWindowTest, FailedSaveShowsTheErrorAndKeepsTheOldFile) {
  Open(Write(Gradient(120, 90), QStringLiteral("source.png")));
  MakeMosaic();
  const QString path = folder_.filePath(QStringLiteral("mosaic.jpg"));
  const QByteArray old_content(100, 'x');
  for (const bool disk_full : {true, false}) {
    SCOPED_TRACE(disk_full ? "full disk" : "read-only folder");
    {
      // The old content is written afresh for both cases, and the block closes the file before the
      // save, so the comparison below starts from known bytes.
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(old_content);
    }
    const qsizetype errors_before = errors_.size();
    if (disk_full) {
      // The fault lasts as long as this object, so it is over at the end of the branch and the
      // file can be read back normally. The read-only guard below works the same way.
      const DiskFull full(512);
      Save(path);
    } else {
      const ReadOnlyFolder read_only(folder_.path().toStdString());
      Save(path);
    }
    ASSERT_EQ(errors_.size(), errors_before + 1);
    EXPECT_TRUE(errors_.back().contains(QStringLiteral("mosaic.jpg")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), old_content);
    // The two files are source.png and mosaic.jpg. Hidden files are counted too, as a temporary
    // file may have a name starting with a dot.
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden).size(), 2)
        << "a temporary file was left behind";
  }
  EXPECT_EQ(Main().Progress().Position(), 0);
}

TEST_F(MainWindowTest, SaveWritesTheFormatTheExtensionNames) {
  Open(Write(Gradient(48, 32), QStringLiteral("source.png")));
  MakeMosaic();
  const Image mosaic = Working().Picture().Base();
  // The added layer is a blue 10 x 10 square lying at the origin, so the flattened result is the
  // mosaic with the pixels 0 to 9 in both directions painted blue, which the loop below builds by
  // hand.
  Working().Picture().AddLayer();  // saving flattens first
  Working().Picture().CurrentLayer().image = Image(10, 10, MakeColour(0, 0, 255));
  Image expected = mosaic;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) expected.WritePixel(x, y, MakeColour(0, 0, 255));
  }
  struct Case {
    const char* name;
    bool lossless;
  };
  // The upper-case extension checks that the format is found whatever the case. The JPEG is
  // compared by size alone, since its pixels change in compression.
  for (const Case& c : {Case{"out.png", true}, Case{"out.BMP", true}, Case{"out.tif", true},
                        Case{"out.jpg", false}, Case{"out.ppm", true}}) {
    const QString path = folder_.filePath(QString::fromLatin1(c.name));
    Save(path);
    const std::optional<Image> written = ReadImageFile(path.toStdString());
    ASSERT_TRUE(written) << c.name;
    EXPECT_EQ(written->Width(), mosaic.Width()) << c.name;
    EXPECT_EQ(written->Height(), mosaic.Height()) << c.name;
    if (c.lossless) {
      EXPECT_EQ(*written, expected) << c.name;
    }
  }
  // The first save flattened the picture for good, so the later formats were written from a single
  // layer.
  EXPECT_EQ(Working().Picture().LayerCount(), 1);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  // An extension no writer knows: nothing written, and the user is told.
  Save(folder_.filePath(QStringLiteral("out.xyz")));
  EXPECT_FALSE(QFile::exists(folder_.filePath(QStringLiteral("out.xyz"))));
  EXPECT_EQ(
      errors_,
      QStringList{QStringLiteral("Le format du fichier « out.xyz » n'est pas pris en charge.")});
}

TEST_F(MainWindowTest, JpegQualityChosenInTheSaveDialogApplies) {
  Open(Write(Gradient(48, 32), QStringLiteral("source.png")));
  MakeMosaic();
  // Sets the quality the save dialog will answer with, so it must be assigned before Save.
  save_quality_ = 10;
  Save(folder_.filePath(QStringLiteral("low.jpg")));
  save_quality_ = 95;
  Save(folder_.filePath(QStringLiteral("high.jpg")));
  const qint64 low = QFileInfo(folder_.filePath(QStringLiteral("low.jpg"))).size();
  const qint64 high = QFileInfo(folder_.filePath(QStringLiteral("high.jpg"))).size();
  EXPECT_GT(low, 0);
  // The same mosaic is saved twice, so the difference in size comes from the quality. The factor
  // of two keeps a chance difference of a few bytes from passing.
  EXPECT_GT(high, 2 * low);
  EXPECT_EQ(Working().JpegQuality(), 95);
}

TEST_F(MainWindowTest, UndoAndRedoByButtonAndKeysFitThePicture) {
  const Image first = Gradient(60, 40);
  Open(Write(first, QStringLiteral("a.png")));
  const Image second(60, 40, MakeColour(9, 9, 9));
  // The two replacements build a history of three pictures. The third has another size, so an undo
  // from it has to fit the view anew.
  Doc().ReplacePicture(second);
  const Image third(30, 20, MakeColour(90, 9, 9));
  Doc().ReplacePicture(third);
  const auto fitted = [this](int width, int height) {
    const QSize view = Main().View().maximumViewportSize();
    return *FitZoom(width, height, view.width(), view.height());
  };
  // Moves the zoom away from the fitted value, so the check after the undo cannot pass on a zoom
  // that was simply left alone.
  Main().View().ZoomAbout(400, Main().View().ViewportCentre());

  Click("btnUndo");
  EXPECT_EQ(Working().Picture().Base(), second);
  EXPECT_TRUE(Button("btnUndo")->isEnabled()) << "there is more to undo";
  EXPECT_DOUBLE_EQ(Main().View().ZoomPercent(), fitted(60, 40));
  QTest::keyClick(&Main(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Working().Picture().Base(), first);
  EXPECT_FALSE(Button("btnUndo")->isEnabled());
  // Redo answers to two shortcuts: Ctrl+Shift+Z here goes from the first picture to the second,
  // and Ctrl+Y below goes on to the third.
  QTest::keyClick(&Main(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Working().Picture().Base(), second);
  QTest::keyClick(&Main(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(Working().Picture().Base(), third);
  EXPECT_DOUBLE_EQ(Main().View().ZoomPercent(), fitted(30, 20));
  QTest::keyClick(&Main(), Qt::Key_Y, Qt::ControlModifier);  // nothing more to redo
  EXPECT_EQ(Working().Picture().Base(), third);
}

// The empty window says how to begin, over the middle of the view, until a picture shows.
TEST_F(MainWindowTest, TheEmptyWindowSaysHowToBegin) {
  auto* hint = Find<QLabel>(Main(), "emptyHint");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->text(), QStringLiteral("Ouvrez une photo ou déposez-la ici"));
  QWidget* viewport = Main().View().viewport();
  EXPECT_TRUE(hint->isVisible());
  // As a child of the viewport the hint uses its coordinates, so covering it means having exactly
  // its rect, also after the resize below.
  EXPECT_EQ(hint->parentWidget(), viewport);
  EXPECT_EQ(hint->alignment(), Qt::AlignCenter);
  Main().resize(700, 500);
  QCoreApplication::processEvents();
  EXPECT_EQ(hint->geometry(), viewport->rect());

  Open(Write(Gradient(40, 30), QStringLiteral("a.png")));
  EXPECT_FALSE(hint->isVisible());
}

TEST_F(MainWindowTest, HelpGoesToTheBrowserAtTheSetAddress) {
  // The variable is set for the first click and removed before the second. The two results differ,
  // so the address is looked up at the click and not once at start.
  qputenv("TESSERINE_HELP_URL", "https://help.example.org/tesserine/help/");
  Click("btnHelp");
  qunsetenv("TESSERINE_HELP_URL");
  Click("btnHelp");
  ASSERT_EQ(opened_.size(), 2);
  EXPECT_EQ(opened_[0], QUrl(QStringLiteral("https://help.example.org/tesserine/help/")));
  // Without the variable, help falls back to a page on disk, which must really exist.
  EXPECT_TRUE(opened_[1].isLocalFile());
  EXPECT_TRUE(QFile::exists(opened_[1].toLocalFile()));
}

}  // namespace
}  // namespace tesserine
