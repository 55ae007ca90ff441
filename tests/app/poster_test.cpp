// Posters made from the settings window: the file asked for first, the poster written while the
// working picture and its history stay as they were, then shown in the main window (its reduced
// copy, and past it the file's own pixels read as the zoom needs them), the strip that names it,
// and the ways back to the picture.
#include <gtest/gtest.h>

#include <filesystem>

#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>

#include "app/gauge.h"
#include "app/poster_tiles.h"
#include "app/status_bar.h"
#include "imaging/codecs/poster_reader.h"
#include "mosaic/mosaic_grid.h"
#include "program_fixture.h"
#include "test_images.h"

namespace tesserine {
namespace {

using testing_images::Gradient;

class PosterTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    Open(Write(picture_, QStringLiteral("wide.png")));
    Click("btnMosaique");
    ChooseKind(0);
    ChoosePosterPrint();
    ASSERT_TRUE(Settings().MakesPoster());
    ASSERT_EQ(Find<QPushButton>(Settings(), "Button1")->text(), QStringLiteral("Créer le poster"));
  }

  // The mosaic the settings make of the picture.
  MosaicGrid Grid() {
    return ComputeMosaicGrid(picture_.Width(), picture_.Height(), Settings().Settings());
  }
  void MakePoster(const QString& name, TiffCompression compression = TiffCompression::kJpeg) {
    poster_answer_ = {folder_.filePath(name), compression};
    Apply();
  }
  QStringList FolderEntries() {
    return QDir(folder_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }
  PictureView& View() { return Main().View(); }
  QWidget* Strip() { return Find(Main(), "posterStrip"); }
  QString StripText() { return Find<QLabel>(Main(), "posterStripText")->text(); }
  // Repaints until every part in view is drawn from pixels as fine as the screen's.
  bool WaitUntilSharp() {
    return WaitFor([this] {
      View().viewport()->repaint();
      return View().PosterSharp();
    });
  }
  // Brings the poster point `at` to the view's centre at `zoom`, as far as the edges allow.
  void ShowAt(double zoom, QPointF at) {
    View().ZoomAbout(zoom, View().ViewportCentre());
    const double scale = zoom / 100.0;
    View().horizontalScrollBar()->setValue(
        static_cast<int>(std::lround(at.x() * scale - View().viewport()->width() / 2.0)));
    View().verticalScrollBar()->setValue(
        static_cast<int>(std::lround(at.y() * scale - View().viewport()->height() / 2.0)));
  }
  // The screen's pixels that show the poster (devicePixelRatio() of them a layout pixel along a
  // side), and how far the first of them lies from the poster's top-left corner, in screen pixels.
  QImage Shown(QPoint& offset) {
    const int ratio = Ratio();
    const double scale = View().ZoomPercent() / 100.0 * ratio;
    const QPoint origin = (-View().PicturePointAt({0, 0}) * scale).toPoint();
    const QRect content = QRect(origin, View().ContentSize() * ratio)
                              .intersected(QRect(QPoint(), View().viewport()->size() * ratio));
    offset = content.topLeft() - origin;
    return View().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(content);
  }
  int Ratio() { return static_cast<int>(View().viewport()->devicePixelRatio()); }
  // Presses the left button at `from`, moves to `to` and releases it there.
  void Drag(QPoint from, QPoint to) {
    const auto send = [this](QEvent::Type type, QPoint at, Qt::MouseButton button,
                             Qt::MouseButtons held) {
      QMouseEvent event(type, at, View().viewport()->mapToGlobal(at), button, held, Qt::NoModifier);
      QCoreApplication::sendEvent(View().viewport(), &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  }

  const Image picture_ = Gradient(400, 20);
};

// French figures: digits grouped by three with a no-break space.
QString French(const QString& text) {
  return QString(text).replace(QLatin1Char('_'), QChar(0x00A0));
}

TEST_F(PosterTest, TheFileIsAskedForFirstAndACancelledDialogDoesNothing) {
  poster_answer_ = {};
  Apply();
  EXPECT_EQ(poster_asks_, 1);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(Settings().isVisible()) << "the window stays for another try";
  EXPECT_TRUE(Find(Settings(), "Button1")->isEnabled());
  EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("wide.png")});
  EXPECT_EQ(Working().Picture().Base(), picture_);
  EXPECT_FALSE(Doc().CanUndo());
  EXPECT_FALSE(View().ShowsPoster());
  EXPECT_FALSE(Strip()->isVisible());
}

// A poster of 10020 x 500 pixels in a TIFF without loss: its file is written and shown, the
// picture stays the document's, and past the reduced copy the view shows the file's pixels.
TEST_F(PosterTest, APosterIsWrittenAndShownWhileThePictureStaysAsItWas) {
  // 501 tiles of 20 pixels along the 10039 pixels of the print's longer side.
  const MosaicGrid grid = Grid();
  ASSERT_EQ(grid.CanvasWidth, 10020);
  ASSERT_EQ(grid.CanvasHeight, 500);
  const double picture_zoom = View().ZoomPercent();
  MakePoster(QStringLiteral("wide.tif"), TiffCompression::kDeflate);
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(poster_asks_, 1);
  EXPECT_FALSE(Settings().isVisible());

  const QString path = folder_.filePath(QStringLiteral("wide.tif"));
  ASSERT_TRUE(QFile::exists(path));
  EXPECT_EQ(FolderEntries(), (QStringList{QStringLiteral("wide.png"), QStringLiteral("wide.tif")}));
  EXPECT_EQ(Working().Picture().Base(), picture_);
  EXPECT_FALSE(Doc().CanUndo());
  EXPECT_FALSE(Button("btnSave")->isEnabled()) << "a poster is no mosaic to save";
  EXPECT_EQ(Main().Progress().Position(), 0);
  EXPECT_EQ(Main().Progress().Maximum(), 100);
  EXPECT_TRUE(Main().Status().PanelText(3).isEmpty());

  ASSERT_TRUE(View().ShowsPoster());
  EXPECT_EQ(View().ShownSize(), QSize(grid.CanvasWidth, grid.CanvasHeight));
  EXPECT_TRUE(Strip()->isVisible());
  EXPECT_EQ(StripText(), French(QStringLiteral("Poster : wide.tif — 10_020 × 500 px")));
  EXPECT_FALSE(Find(Main(), "OpenPosterPageButton")->isVisible());
  EXPECT_EQ(Main().Status().PanelText(0), QStringLiteral("Poster enregistré : wide.tif"));
  const QSize view = View().maximumViewportSize();
  EXPECT_DOUBLE_EQ(View().ZoomPercent(), std::min(100.0 * view.width() / grid.CanvasWidth,
                                                  100.0 * view.height() / grid.CanvasHeight));
  // Fitted, the reduced copy holds more than the screen shows.
  EXPECT_TRUE(WaitUntilSharp());

  // Zoomed in past the reduced copy, the pixels in view are the file's, at the level the zoom
  // needs: the full resolution at 100 %, the file's half-size level at 50 %; at the poster's
  // corner too, where the tiles are cut short. The level is the one the screen's own pixels
  // need: on a screen of twice the density, the full resolution at 50 %.
  const std::unique_ptr<PosterReader> file = OpenPosterReader(path.toStdString());
  struct Case {
    double zoom;  // on a screen of one pixel a layout pixel
    QPointF at;   // the poster point brought to the view's centre
    int level;
  };
  for (const Case& c :
       {Case{100, {5000, 250}, 0}, Case{100, {10020, 500}, 0}, Case{50, {3000, 250}, 1}}) {
    SCOPED_TRACE(c.zoom);
    ShowAt(c.zoom / Ratio(), c.at);
    ASSERT_TRUE(WaitUntilSharp());
    // One screen pixel a pixel of the level.
    QPoint at;
    const QImage shown = Shown(at);
    ASSERT_FALSE(shown.isNull());
    const Image pixels = file->ReadRegion(c.level, at.x(), at.y(), shown.width(), shown.height());
    int different = 0;
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) {
        const Colour p = pixels.ReadPixel(x, y);
        different += shown.pixel(x, y) != qRgb(RedOf(p), GreenOf(p), BlueOf(p));
      }
    }
    EXPECT_EQ(different, 0) << "of " << shown.width() << " x " << shown.height() << " at " << at.x()
                            << ", " << at.y();
  }
  EXPECT_LE(View().Poster()->HeldBytes(), PosterTiles::kDefaultCacheBytes);

  // Dragged like the picture: the point pressed on follows the pointer (along the poster, which
  // may be less high than the view).
  ShowAt(100, {5000, 250});
  const QPoint press = View().ViewportCentre().toPoint();
  const QPointF pressed_on = View().PicturePointAt(press);
  Drag(press, press + QPoint(-150, 0));
  EXPECT_EQ(View().PicturePointAt(press + QPoint(-150, 0)), pressed_on);
  EXPECT_DOUBLE_EQ(View().ZoomPercent(), 100);
  EXPECT_TRUE(WaitUntilSharp());

  // Back to the picture, as it was shown.
  QTest::mouseClick(Find<QPushButton>(Main(), "ShowPictureButton"), Qt::LeftButton);
  EXPECT_FALSE(View().ShowsPoster());
  EXPECT_FALSE(Strip()->isVisible());
  EXPECT_EQ(View().ShownSize(), QSize(picture_.Width(), picture_.Height()));
  EXPECT_DOUBLE_EQ(View().ZoomPercent(), picture_zoom);
}

// Whatever changes the document's picture shows it again in place of the poster.
TEST_F(PosterTest, AChangeOfThePictureShowsItAgain) {
  MakePoster(QStringLiteral("wide.tif"));
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  ASSERT_TRUE(View().ShowsPoster());
  const Document::PosterMade made{folder_.filePath(QStringLiteral("wide.tif")).toStdString(),
                                  View().ShownSize().width(), View().ShownSize().height(),
                                  Image(100, 5, MakeColour(10, 20, 30)), std::nullopt};
  const QString other = Write(Gradient(30, 40), QStringLiteral("other.png"));
  MosaicSettings mosaic;
  mosaic.Kind = MosaicKind::kSameImage;
  mosaic.TileCount = 20;
  mosaic.TileSize = 20;
  struct Case {
    const char* change;
    std::function<void()> make;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"mosaic", [&] { Doc().MakeMosaic(mosaic, Main().Host()); }},
           {"undo", [&] { QTest::keyClick(&Main(), Qt::Key_Z, Qt::ControlModifier); }},
           {"redo", [&] { QTest::keyClick(&Main(), Qt::Key_Y, Qt::ControlModifier); }},
           {"filter", [&] { Doc().ApplyFilter(FilterKind::kGamma, Main().Host()); }},
           {"open", [&] { Main().OpenFile(other); }},
       }) {
    SCOPED_TRACE(c.change);
    Main().ShowPoster(made);
    ASSERT_TRUE(View().ShowsPoster());
    ASSERT_TRUE(Strip()->isVisible());
    const QSize before = View().ShownSize();
    c.make();
    EXPECT_FALSE(View().ShowsPoster());
    EXPECT_FALSE(Strip()->isVisible());
    EXPECT_EQ(View().ShownSize(), QSize(Doc().PictureWidth(), Doc().PictureHeight()));
    EXPECT_NE(View().ShownSize(), before);
  }
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
}

TEST_F(PosterTest, AStoppedPosterLeavesNoFile) {
  bool stopped = false;
  const auto connection =
      QObject::connect(&Main().Progress(), &Gauge::PositionChanged, [&](int position) {
        if (position != 1 || stopped) return;
        stopped = true;
        QTest::mouseClick(Find<QAbstractButton>(Main(), "stopButton"), Qt::LeftButton);
      });
  MakePoster(QStringLiteral("wide.tif"));
  QObject::disconnect(connection);
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(errors_.isEmpty()) << "a stop is silent: "
                                 << errors_.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("wide.png")});
  EXPECT_FALSE(View().ShowsPoster());
  EXPECT_FALSE(Doc().Busy());
  EXPECT_EQ(Working().Picture().Base(), picture_);
  EXPECT_TRUE(Main().Status().PanelText(3).isEmpty());
  EXPECT_EQ(Main().Progress().Position(), 0);
  EXPECT_TRUE(Find(Settings(), "Button1")->isEnabled());
}

TEST_F(PosterTest, AFailedPosterShowsTheErrorBoxAlone) {
  poster_answer_ = {folder_.filePath(QStringLiteral("gone/wide.tif")), TiffCompression::kJpeg};
  Apply();
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_.front().contains(QStringLiteral("wide.tif")))
      << errors_.front().toStdString();
  EXPECT_FALSE(View().ShowsPoster());
  EXPECT_FALSE(Strip()->isVisible());
  EXPECT_FALSE(Main().Status().PanelText(0).startsWith(QStringLiteral("Poster")))
      << Main().Status().PanelText(0).toStdString();
  EXPECT_TRUE(Main().Status().PanelText(3).isEmpty());
  EXPECT_EQ(Main().Progress().Position(), 0);
  EXPECT_EQ(Working().Picture().Base(), picture_);
  EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("wide.png")});
}

TEST_F(PosterTest, ADeepZoomPosterOpensItsPageInTheBrowser) {
  MakePoster(QStringLiteral("wide.dzi"));
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  ASSERT_TRUE(View().ShowsPoster());
  const QString page = folder_.filePath(QStringLiteral("wide.html"));
  ASSERT_TRUE(QFile::exists(page));
  auto* button = Find<QPushButton>(Main(), "OpenPosterPageButton");
  ASSERT_TRUE(button->isVisible());
  EXPECT_EQ(button->text(), QStringLiteral("Ouvrir la page zoomable"));
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(opened_, QList<QUrl>{QUrl::fromLocalFile(page)});
  // The Deep Zoom export is read like the other posters.
  ShowAt(100, {5000, 250});
  EXPECT_TRUE(WaitUntilSharp());
}

}  // namespace
}  // namespace tesserine
