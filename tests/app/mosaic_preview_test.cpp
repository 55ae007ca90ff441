// The preview of the mosaic over the main window's view while the settings window is shown: what
// it shows and when, how it follows the settings, where the settings window goes so that it leaves
// the preview uncovered, and the note of the library kinds before their tiles are known.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QScreen>

#include "app/gauge.h"
#include "app/preview_maker.h"
#include "app/preview_panel.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/resample.h"
#include "program_fixture.h"
#include "test_images.h"

namespace tesserine {
namespace {

using testing_images::Gradient;

// A gradient crossed by dark stripes, so that the mosaic's tiles show.
Image Striped(int width, int height) {
  Image picture = Gradient(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if ((x + 2 * y) % 29 < 6) picture.WritePixel(x, y, MakeColour(20, 30, 40));
    }
  }
  return picture;
}

Image FromQImage(const QImage& picture) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  Image out(rgb.width(), rgb.height());
  for (int y = 0; y < rgb.height(); ++y) {
    std::copy_n(rgb.constScanLine(y), out.Stride(), out.Row(y));
  }
  return out;
}

class MosaicPreviewTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    Open(Write(Striped(600, 400), QStringLiteral("photo.png")));
    Click("btnMosaique");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Settings()));
    ASSERT_NE(Settings().Preview(), nullptr);
  }
  PreviewPanel& Panel() { return Settings().Preview()->Panel(); }
  // Waits for a preview other than the one shown (or none) to be shown.
  bool NewPreview() {
    const qint64 before = shown_key_;
    const bool shown = WaitFor([&] {
      return Panel().isVisible() && !Panel().ShowsNote() && !Panel().Picture().isNull() &&
             Panel().Picture().cacheKey() != before;
    });
    shown_key_ = Panel().Picture().cacheKey();
    return shown;
  }
  QSize PreviewSize() { return Panel().Picture().size() / Panel().Picture().devicePixelRatio(); }
  static double Ratio(QSize size) { return double(size.width()) / size.height(); }

  qint64 shown_key_ = 0;
};

TEST_F(MosaicPreviewTest, FollowsTheSettingsAndShowsTheMosaicTheyMake) {
  EXPECT_FALSE(Panel().isVisible()) << "no kind chosen, no mosaic to show";
  ChooseKind(0);
  ASSERT_TRUE(NewPreview());
  EXPECT_EQ(Panel().parentWidget(), Main().View().viewport());
  // 80 tiles across the 600 x 400 photo: 80 x 53 tiles, 3200 x 2120 pixels, made smaller.
  EXPECT_NEAR(Ratio(PreviewSize()), 3200.0 / 2120, 0.01);
  EXPECT_LT(Panel().Picture().width(), 3200);
  EXPECT_EQ(Panel().SizeLine(), Find<QLabel>(Settings(), "PrintFactsLabel")->text());
  EXPECT_TRUE(Panel().SizeLine().startsWith(QStringLiteral("Mosaïque : 3"))) << "3 200 × 2 120 px";

  // Each change shows a new preview: fewer tiles, a margin on white, tilted tiles.
  const Image first = FromQImage(Panel().Picture());
  Type("SpinEdit1", QStringLiteral("30"));
  ASSERT_TRUE(NewPreview());
  EXPECT_NEAR(Ratio(PreviewSize()), 30.0 / 20, 0.01) << "30 x 20 tiles";
  EXPECT_NE(FromQImage(Panel().Picture()), first);
  Type("SpinEdit5", QStringLiteral("3"));
  ASSERT_TRUE(NewPreview());
  auto* picker = Find<QWidget>(Settings(), "HSVBox1");
  QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(picker->width() - 30, 1));
  ASSERT_TRUE(NewPreview());
  Type("SpinEdit4", QStringLiteral("12"));
  ASSERT_TRUE(NewPreview());
  EXPECT_TRUE(Panel().SizeLine().startsWith(QStringLiteral("Mosaïque : 1")))
      << Panel().SizeLine().toStdString();

  // What it showed is the mosaic Apply makes, seen from a little way off: both at four pixels a
  // tile.
  const Image preview = FromQImage(Panel().Picture());
  bool hidden_while_made = false;
  const auto watch = QObject::connect(&Main().Progress(), &Gauge::PositionChanged,
                                      [&](int) { hidden_while_made = !Panel().isVisible(); });
  Apply();
  QObject::disconnect(watch);
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(hidden_while_made) << "the preview goes once the mosaic starts";
  EXPECT_FALSE(Panel().isVisible());
  const Image& mosaic = Working().Picture().Base();
  EXPECT_NEAR(Ratio(QSize(mosaic.Width(), mosaic.Height())), Ratio(PreviewSize()), 0.01);
  Image a, b;
  ResampleInto(mosaic.View(), a, 120, 80, ResampleFilter::kBicubic);
  ResampleInto(preview.View(), b, 120, 80, ResampleFilter::kBicubic);
  EXPECT_LT(testing_images::MeanAbsDifference(a, b), 5.0);
  Image before;
  ResampleInto(first.View(), before, 120, 80, ResampleFilter::kBicubic);
  EXPECT_GT(testing_images::MeanAbsDifference(a, before), 16.0) << "unlike the first preview";
}

TEST_F(MosaicPreviewTest, HidesWithTheWindowAndWhenThePictureChanges) {
  ChooseKind(0);
  ASSERT_TRUE(NewPreview());
  Settings().close();
  EXPECT_FALSE(Panel().isVisible());
  QTest::qWait(3 * PreviewMaker::kDelayMs);
  EXPECT_FALSE(Panel().isVisible()) << "nothing shown once the window is gone";
  Click("btnMosaique");
  ASSERT_TRUE(NewPreview());

  // Another picture: the preview goes at once and comes back for it, the kind still chosen.
  Open(Write(Striped(300, 450), QStringLiteral("upright.png")));
  EXPECT_FALSE(Panel().isVisible());
  ASSERT_TRUE(NewPreview());
  // 80 tiles down the upright picture: 53 x 80.
  EXPECT_NEAR(Ratio(PreviewSize()), 53.0 / 80, 0.01);

  // The filter window takes the settings window's place, and the preview goes with it.
  Click("btnFilters");
  EXPECT_FALSE(Settings().isVisible());
  EXPECT_FALSE(Panel().isVisible());
}

TEST_F(MosaicPreviewTest, SettingsWindowLeavesThePreviewUncovered) {
  ChooseKind(0);
  ASSERT_TRUE(NewPreview());
  const QRect settings = Settings().frameGeometry();
  const QRect main = Main().frameGeometry();
  const QRect screen = Main().screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(settings.topLeft())) << "on the screen";
  EXPECT_LE(settings.right(), screen.right());
  // Against the main window's right edge: inside it here, the screen having no room beside it.
  EXPECT_TRUE(settings.right() == main.right() || settings.left() == main.right() + 1);
  const auto shown = [&] {
    const QRect drawn = Panel().PictureRect();
    return QRect(Panel().mapToGlobal(drawn.topLeft()), drawn.size());
  };
  EXPECT_FALSE(shown().intersects(settings));
  EXPECT_GT(shown().width(), 100);

  // Moved to the left by the user: the preview goes to the right of it, and the window stays
  // where it was left.
  const QRect view(Main().View().viewport()->mapToGlobal(QPoint(0, 0)),
                   Main().View().viewport()->size());
  Settings().move(view.left() + 10, Settings().pos().y());
  ASSERT_TRUE(NewPreview());
  EXPECT_FALSE(shown().intersects(Settings().frameGeometry()));
  EXPECT_GT(shown().left(), Settings().frameGeometry().right());
  const QPoint left_at = Settings().pos();
  Settings().hide();
  Click("btnMosaique");
  EXPECT_EQ(Settings().pos(), left_at);
}

TEST_F(MosaicPreviewTest, LibraryKindsShowANoteUntilTheirTilesAreKnown) {
  const QString note = QStringLiteral(
      "L'aperçu s'affichera une fois les vignettes choisies et une mosaïque créée "
      "avec elles.");
  for (const int kind : {1, 2}) {
    ChooseKind(kind);
    ASSERT_TRUE(WaitFor([&] { return Panel().isVisible() && Panel().ShowsNote(); }));
    EXPECT_EQ(Panel().Note(), note);
  }
  // A folder's mosaic fills the library; its tiles are then known to both kinds.
  ChooseKind(1);
  Settings().MakeDifferentImagesMosaic([](TileLibrary& library, ProgressHost&) {
    for (int i = 0; i < 5; ++i) {
      library.AddBytes(EncodeJpeg(Striped(60 + 20 * i, 60).View(), 95),
                       "tile" + std::to_string(i) + ".jpg");
    }
  });
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  ASSERT_TRUE(Doc().ShowsRemakableMosaic());
  Click("btnMosaique");
  for (const int kind : {1, 2}) {
    ChooseKind(kind);
    ASSERT_TRUE(NewPreview()) << kind;
    // Of the photo behind the mosaic shown, which the next mosaic is made of.
    EXPECT_NEAR(Ratio(PreviewSize()), 3200.0 / 2120, 0.01);
  }
}

// A poster of thousands of tiles along its length would take seconds, each tile a pixel: a note
// says why there is no preview. A print of 60 x 90 cm at 1200 dpi gives the 3:2 photo's longer side
// min(42520, 28346 x 3 / 2) = 42519 pixels, 2125 tiles of 20.
TEST_F(MosaicPreviewTest, NoPreviewOfThousandsOfTilesAlong) {
  ChooseKind(0);
  ASSERT_TRUE(NewPreview());
  auto* print = Find<QGroupBox>(Settings(), "PrintGroup");
  print->setFocus();
  QTest::keyClick(print, Qt::Key_Space);
  ASSERT_TRUE(print->isChecked());
  Type("PrintDpiBox", QStringLiteral("1200"));
  Type("SpinEdit2", QStringLiteral("20"));
  ASSERT_EQ(Box("SpinEdit1")->Value(), 2125);
  ASSERT_TRUE(WaitFor([&] { return Panel().isVisible() && Panel().ShowsNote(); }));
  EXPECT_EQ(Panel().Note(),
            QString::fromUtf8("Pas d'aperçu au-delà de 2\u00a0048 vignettes sur la longueur de la "
                              "mosaïque."));
  // Tiles of 21 pixels: 2024 along, and the preview is back.
  Type("SpinEdit2", QStringLiteral("21"));
  ASSERT_TRUE(NewPreview());
}

}  // namespace
}  // namespace tesserine
