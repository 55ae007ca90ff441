// The filter window: its list and button, applying a filter to the working image through the
// real buttons, undo afterwards, and the beep of a de-interlacing that finds nothing.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/filter_window.h"
#include "app/gauge.h"
#include "program_fixture.h"
#include "test_images.h"

namespace tesserine {
namespace {

using testing_images::Gradient;

class FilterWindowTest : public ProgramTest {
 protected:
  FilterWindow& Window() { return program_->Filters(); }
  QComboBox* List() { return Find<QComboBox>(Window(), "ComboBox1"); }
  QPushButton* Apply() { return Find<QPushButton>(Window(), "Button1"); }

  // Opens a picture and shows the filter window as its button does.
  void OpenAndShow(const Image& picture) {
    Open(Write(picture, QStringLiteral("in.png")));
    Click("btnFilters");
    ASSERT_TRUE(Window().isVisible());
  }
  // Chooses an entry as a user does, with the arrow keys.
  void Choose(int index) {
    if (List()->currentIndex() < 0) QTest::keyClick(List(), Qt::Key_Down);
    while (List()->currentIndex() > index) QTest::keyClick(List(), Qt::Key_Up);
    while (List()->currentIndex() < index) QTest::keyClick(List(), Qt::Key_Down);
    ASSERT_EQ(List()->currentText(), List()->itemText(index));
  }
  void ApplyFilter(int index) {
    Click("btnFilters");
    Choose(index);
    QTest::mouseClick(Apply(), Qt::LeftButton);
  }
  const Image& Picture() { return Working().Picture().Base(); }
};

TEST_F(FilterWindowTest, ListAndButtonAtStart) {
  EXPECT_EQ(Window().windowTitle(), QStringLiteral("Filtres graphiques"));
  EXPECT_EQ(List()->geometry(), QRect(8, 8, 250, 21));
  EXPECT_EQ(Apply()->geometry(), QRect(8, 35, 250, 25));
  EXPECT_EQ(Apply()->text(), QStringLiteral("Appliquer"));
  EXPECT_TRUE(List()->isEditable());
  EXPECT_EQ(List()->currentText(), QStringLiteral("Choisissez le filtre"));
  const char* entries[] = {"Ajustement automatique du gain",  "Ajustement de la netteté",
                           "Ajustement des couleurs",         "Désentrelacement (Artefact Jpeg)",
                           "Correction automatique du gamma", "Balance automatique des blancs"};
  ASSERT_EQ(List()->count(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(List()->itemText(i), QString::fromUtf8(entries[i])) << i;
  EXPECT_FALSE(Apply()->isEnabled());
}

TEST_F(FilterWindowTest, ApplyIsEnabledByTheFirstChoiceAndStaysSo) {
  OpenAndShow(Gradient(40, 30));
  EXPECT_FALSE(Apply()->isEnabled());
  QTest::keyClick(List(), Qt::Key_Down);  // the first entry, from the keyboard
  EXPECT_EQ(List()->currentIndex(), 0);
  EXPECT_TRUE(Apply()->isEnabled());
  QTest::mouseClick(Apply(), Qt::LeftButton);
  EXPECT_FALSE(Window().isVisible());

  // Shown again: the choice and the button are as they were left.
  Click("btnFilters");
  EXPECT_EQ(List()->currentIndex(), 0);
  EXPECT_TRUE(Apply()->isEnabled());
}

TEST_F(FilterWindowTest, ApplyingChangesThePictureShowsProgressAndEnablesUndo) {
  OpenAndShow(Image(64, 300, MakeColour(128, 128, 128)));
  EXPECT_FALSE(Button("btnUndo")->isEnabled());
  std::vector<int> gauge;
  QObject::connect(&Main().Progress(), &Gauge::PositionChanged,
                   [&](int position) { gauge.push_back(position); });
  ApplyFilter(4);  // the gamma correction
  EXPECT_EQ(Picture().ReadPixel(10, 10), MakeColour(161, 161, 161));
  EXPECT_TRUE(Button("btnUndo")->isEnabled());
  EXPECT_FALSE(Window().isVisible());
  ASSERT_GE(gauge.size(), 3u);
  EXPECT_EQ(gauge[gauge.size() - 2], 100);
  EXPECT_EQ(Main().Progress().Position(), 0);
  EXPECT_EQ(beeps_, 0);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
}

TEST_F(FilterWindowTest, UndoAfterTwoFiltersBringsBackThePictureBeforeTheSecond) {
  // Values from 60 to 180, so that the gain has something to stretch.
  Image picture = Gradient(60, 40);
  for (int y = 0; y < 40; ++y) {
    for (int k = 0; k < 180; ++k) picture.Row(y)[k] = 60 + picture.Row(y)[k] * 120 / 255;
  }
  OpenAndShow(picture);
  ApplyFilter(4);  // gamma
  const Image after_first = Picture();
  ApplyFilter(0);  // gain
  ASSERT_NE(Picture(), after_first);
  Click("btnUndo");
  EXPECT_EQ(Picture(), after_first);
  // The first filter can be undone too, and then the second redone.
  ASSERT_TRUE(Button("btnUndo")->isEnabled());
  Click("btnUndo");
  EXPECT_EQ(Picture(), picture);
  EXPECT_FALSE(Button("btnUndo")->isEnabled());
  Main().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Main()));
  QTest::keyClick(&Main(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Picture(), after_first);
}

TEST_F(FilterWindowTest, ATypedTextRunsNothingAndHides) {
  OpenAndShow(Gradient(60, 40));
  const Image before = Picture();
  List()->setFocus();
  List()->lineEdit()->selectAll();
  QTest::keyClicks(List()->lineEdit(), QStringLiteral("flou"));
  ASSERT_TRUE(Apply()->isEnabled());
  QTest::mouseClick(Apply(), Qt::LeftButton);
  EXPECT_EQ(Picture(), before);
  EXPECT_FALSE(Button("btnUndo")->isEnabled()) << "nothing changed, nothing to undo";
  EXPECT_FALSE(Window().isVisible());
}

TEST_F(FilterWindowTest, DeinterlacingASmoothPictureBeeps) {
  OpenAndShow(Gradient(60, 40));
  const Image before = Picture();
  ApplyFilter(3);
  EXPECT_EQ(beeps_, 1);
  EXPECT_EQ(Picture(), before);
  EXPECT_TRUE(Button("btnUndo")->isEnabled());
  EXPECT_EQ(Doc().History().UndoCount(), 1);

  // An interlaced one is repaired without a beep.
  Image lines(60, 40);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 60; ++x) lines.WritePixel(x, y, y % 2 ? 0x202020u : 0xE0E0E0u);
  }
  OpenAndShow(lines);
  ApplyFilter(3);
  EXPECT_EQ(beeps_, 1);
  EXPECT_EQ(Picture().ReadPixel(7, 39), MakeColour(0xE0, 0xE0, 0xE0));
}

}  // namespace
}  // namespace tesserine
