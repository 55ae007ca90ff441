// A same-image mosaic started from the settings window's Apply button: what the status bar and
// the gauge show, in order, what the mosaic replaces, and what a failure half-way leaves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "app/gauge.h"
#include "app/status_bar.h"
#include "imaging/error.h"
#include "mosaic/mosaic_grid.h"
#include "program_fixture.h"
#include "test_images.h"

namespace tesserine {
namespace {

using testing_images::Gradient;
using testing_images::IsGray;

class MosaicRunTest : public ProgramTest {
 protected:
  // Status texts of panel 3 and the gauge's changes, as "status:...", "max:N" and "pos:N".
  void Record() {
    recording_.push_back(QObject::connect(&Main().Status(), &StatusBar::PanelTextChanged,
                                          [this](int panel, const QString& text) {
                                            if (panel == 3)
                                              events_ << QStringLiteral("status:") + text;
                                          }));
    recording_.push_back(
        QObject::connect(&Main().Progress(), &Gauge::MaximumChanged,
                         [this](int m) { events_ << QStringLiteral("max:%1").arg(m); }));
    recording_.push_back(
        QObject::connect(&Main().Progress(), &Gauge::PositionChanged,
                         [this](int p) { events_ << QStringLiteral("pos:%1").arg(p); }));
  }
  void TearDown() override {
    for (const auto& connection : recording_) QObject::disconnect(connection);
  }

  QStringList events_;
  std::vector<QMetaObject::Connection> recording_;
};

TEST_F(MosaicRunTest, ApplyBuildsTheMosaicShowingItsProgress) {
  const Image picture = Gradient(64, 48);
  Open(Write(picture, QStringLiteral("a.png")));
  Record();
  MakeMosaic();
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();

  // 20 x 15 tiles of 20 pixels.
  const int tiles = 20 * 15;
  EXPECT_EQ(Working().PictureWidth(), 400);
  EXPECT_EQ(Working().PictureHeight(), 300);
  EXPECT_EQ(Working().Picture().LayerCount(), 1);
  EXPECT_FALSE(Settings().isVisible());
  EXPECT_TRUE(Button("btnUndo")->isEnabled()) << "a mosaic can be undone";

  ASSERT_GE(events_.size(), tiles + 6);
  EXPECT_EQ(events_.front(), QStringLiteral("status:Création de la mosaïque en cours"));
  EXPECT_EQ(events_[1], QStringLiteral("max:%1").arg(tiles));
  for (int i = 1; i <= tiles; ++i) {
    ASSERT_EQ(events_[1 + i], QStringLiteral("pos:%1").arg(i)) << "tile " << i;
  }
  EXPECT_EQ(events_[tiles + 2], QStringLiteral("pos:0"));
  EXPECT_EQ(events_[tiles + 3], QStringLiteral("max:100"));
  // The overlay then counts in per cent up to 100 and returns to 0; the status empties last.
  int last = 0;
  for (qsizetype i = tiles + 4; i < events_.size() - 2; ++i) {
    ASSERT_TRUE(events_[i].startsWith(QStringLiteral("pos:"))) << events_[i].toStdString();
    const int percent = events_[i].mid(4).toInt();
    EXPECT_GT(percent, last);
    last = percent;
  }
  EXPECT_EQ(last, 100);
  EXPECT_EQ(events_[events_.size() - 2], QStringLiteral("pos:0"));
  EXPECT_EQ(events_.back(), QStringLiteral("status:"));
  EXPECT_EQ(Main().Progress().Maximum(), 100);

  const QSize view = Main().View().maximumViewportSize();
  EXPECT_DOUBLE_EQ(Main().View().ZoomPercent(),
                   std::min(100.0 * view.width() / 400, 100.0 * view.height() / 300));
}

TEST_F(MosaicRunTest, GrayMosaicCanBeUndone) {
  const Image picture = Gradient(64, 48);
  Open(Write(picture, QStringLiteral("a.png")));
  MakeMosaic(/*gray=*/true);
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Working().PictureWidth(), 400);
  for (const QPoint at : {QPoint(10, 10), QPoint(200, 150), QPoint(390, 290)}) {
    EXPECT_TRUE(IsGray(Working().Picture().Base().ReadPixel(at.x(), at.y())));
  }
  Click("btnUndo");
  EXPECT_EQ(Working().Picture().Base(), picture) << "the picture from before the gray conversion";
  EXPECT_FALSE(Button("btnUndo")->isEnabled());
}

// The three ways to stop a mosaic half-way: the stop button beside the gauge, Escape (from
// whichever window has the focus) and closing the main window. Each leaves the picture, the
// history and the controls as they were before the mosaic.
TEST_F(MosaicRunTest, AStoppedMosaicLeavesEverythingAsBefore) {
  const Image picture = Gradient(64, 48);
  Open(Write(picture, QStringLiteral("a.png")));
  enum class Way { kButton, kEscape, kClose };
  for (const Way way : {Way::kButton, Way::kEscape, Way::kClose}) {
    SCOPED_TRACE(static_cast<int>(way));
    bool stopped = false;
    bool button_shown = false;
    QWidget* escape_target = nullptr;
    const auto connection =
        QObject::connect(&Main().Progress(), &Gauge::PositionChanged, [&](int position) {
          if (position != 150 || stopped) return;
          stopped = true;
          auto* stop = Find<QAbstractButton>(Main(), "stopButton");
          button_shown = stop->isVisible() && stop->isEnabled();
          switch (way) {
            case Way::kButton:
              QTest::mouseClick(stop, Qt::LeftButton);
              break;
            case Way::kEscape:
              // Where a keyboard's Escape lands: the active window, once the settings window
              // that was active has hidden itself.
              escape_target = QApplication::activeWindow();
              if (escape_target) QTest::keyClick(escape_target, Qt::Key_Escape);
              break;
            case Way::kClose:
              Main().close();
              break;
          }
        });
    // As a user does it: the settings window is the active one when its button is pressed.
    Click("btnMosaique");
    ChooseKind(0);
    Type("SpinEdit1", QStringLiteral("20"));
    Type("SpinEdit2", QStringLiteral("20"));
    Settings().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Settings()));
    Apply();
    QObject::disconnect(connection);
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(button_shown);
    if (way == Way::kEscape) {
      EXPECT_EQ(escape_target, &Main()) << "the main window takes the keyboard while work runs";
    }
    EXPECT_TRUE(errors_.isEmpty())
        << "a stop is no failure: " << errors_.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Working().Picture().Base(), picture);
    EXPECT_FALSE(Doc().CanUndo());
    EXPECT_FALSE(Doc().Busy());
    EXPECT_TRUE(Find(Main(), "coolBar")->isEnabled());
    EXPECT_TRUE(Main().View().isEnabled());
    EXPECT_TRUE(Find(Settings(), "Button1")->isEnabled());
    EXPECT_FALSE(Find(Main(), "stopButton")->isVisible());
    EXPECT_TRUE(Main().Status().PanelText(3).isEmpty());
    if (way != Way::kClose) {
      EXPECT_EQ(Main().Status().PanelText(0), QStringLiteral("Travail arrêté"));
    }
    EXPECT_EQ(Main().Progress().Position(), 0);
    EXPECT_FALSE(Doc().Modified()) << "nothing was made to save";
    if (way == Way::kClose) {
      EXPECT_EQ(end_requests_, 1);
    } else {
      EXPECT_EQ(end_requests_, 0);
    }
  }
}

// Off by default, "Mosaïque de l'image affichée" has a second mosaic made of the photo the mosaic
// shown was made of, which it replaces; undo brings back the first mosaic, then the photo. Ticked,
// the mosaic is made of the picture shown. The choice is remembered.
TEST_F(MosaicRunTest, MakingItAgainReplacesTheMosaicUnlessTheShownPictureIsAsked) {
  const Image photo = Gradient(64, 48);
  const QString path = Write(photo, QStringLiteral("a.png"));
  Open(path);
  auto* shown_picture = Find<QAbstractButton>(Settings(), "ShownPictureBox");
  EXPECT_EQ(shown_picture->text(), QStringLiteral("Mosaïque de l'image affichée"));
  EXPECT_FALSE(shown_picture->isChecked());
  EXPECT_TRUE(Doc().RemakesMosaics());
  MakeMosaic();
  const Image first = Working().Picture().Base();

  // The mosaic of `source` that the settings window's boxes make now, made by a document of its
  // own.
  const auto mosaic_of = [&](const Image& source) {
    MosaicSettings settings = Settings().Settings();
    settings.Kind = MosaicKind::kSameImage;
    Document other;
    other.ReplacePicture(source);
    SilentHost host;
    other.MakeMosaic(settings, host);
    return other.Picture().Base();
  };
  Click("btnMosaique");
  Type("SpinEdit1", QStringLiteral("25"));
  Apply();
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Working().Picture().Base(), mosaic_of(photo)) << "25 tiles of the photo";
  EXPECT_EQ(Working().PictureWidth(), 500);
  Click("btnUndo");
  EXPECT_EQ(Working().Picture().Base(), first);
  Click("btnUndo");
  EXPECT_EQ(Working().Picture().Base(), photo);
  QTest::keyClick(&Main(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(Working().Picture().Base(), first) << "redone";

  // Ticked: a mosaic of the mosaic shown, which stays in the history.
  Click("btnMosaique");
  QTest::mouseClick(shown_picture, Qt::LeftButton);
  EXPECT_FALSE(Doc().RemakesMosaics());
  Apply();
  EXPECT_EQ(Working().Picture().Base(), mosaic_of(first));
  Click("btnUndo");
  EXPECT_EQ(Working().Picture().Base(), first);

  // The next run starts with the box as it was left, and tells the document at once.
  Doc().SetRemakesMosaics(true);
  MosaicSettingsWindow next(program_->Adapter(), Main().Host(), Dialogs{});
  EXPECT_TRUE(Find<QAbstractButton>(next, "ShownPictureBox")->isChecked());
  EXPECT_FALSE(Doc().RemakesMosaics());
}

}  // namespace
}  // namespace tesserine
