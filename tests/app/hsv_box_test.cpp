// The colour picker by keyboard: its keys move hue, saturation and value and tell the colour as a
// click does, and in the settings window it is reached by Tab and shows that it has the focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>

#include "app/hsv_box.h"
#include "program_fixture.h"

namespace tesserine {
namespace {

struct Hsv {
  int hue;
  int saturation;
  int value;
};

TEST(HsvBoxTest, KeysMoveTheMarkersAndTellTheColour) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    Hsv from;
    Hsv to;  // `from` again when the key is at its end
  };
  const Qt::KeyboardModifiers none;
  for (const Case& c : {
           Case{Qt::Key_Right, none, {200, 100, 100}, {200, 101, 100}},
           Case{Qt::Key_Left, none, {200, 100, 100}, {200, 99, 100}},
           Case{Qt::Key_Up, none, {200, 100, 100}, {200, 100, 101}},
           Case{Qt::Key_Down, none, {200, 100, 100}, {200, 100, 99}},
           Case{Qt::Key_PageDown, none, {200, 100, 100}, {201, 100, 100}},
           Case{Qt::Key_PageUp, none, {200, 100, 100}, {199, 100, 100}},
           Case{Qt::Key_Right, Qt::ShiftModifier, {200, 100, 100}, {200, 116, 100}},
           Case{Qt::Key_Down, Qt::ShiftModifier, {200, 100, 100}, {200, 100, 84}},
           Case{Qt::Key_PageUp, Qt::ShiftModifier, {200, 100, 100}, {184, 100, 100}},
           // The ends of the field and of the hue bar hold.
           Case{Qt::Key_Right, Qt::ShiftModifier, {200, 250, 100}, {200, 255, 100}},
           Case{Qt::Key_Left, none, {200, 0, 100}, {200, 0, 100}},
           Case{Qt::Key_Up, none, {200, 100, 255}, {200, 100, 255}},
           Case{Qt::Key_PageDown, Qt::ShiftModifier, {350, 100, 100}, {359, 100, 100}},
           Case{Qt::Key_PageUp, none, {0, 100, 100}, {0, 100, 100}},
       }) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " from " << c.from.hue << ","
                                    << c.from.saturation << "," << c.from.value);
    HsvBox box;
    box.resize(250, 81);
    box.SetColour(QColor::fromHsv(c.from.hue, c.from.saturation, c.from.value));
    QSignalSpy changed(&box, &HsvBox::Changed);
    QTest::keyClick(&box, c.key, c.modifiers);
    const QColor expected = QColor::fromHsv(c.to.hue, c.to.saturation, c.to.value).toRgb();
    EXPECT_EQ(box.Colour(), expected);
    const bool moved = c.to.hue != c.from.hue || c.to.saturation != c.from.saturation ||
                       c.to.value != c.from.value;
    ASSERT_EQ(changed.count(), moved ? 1 : 0);
    if (moved) {
      EXPECT_EQ(changed.front().front().value<QColor>(), expected);
    }
  }
}

using ColourPickerTest = ProgramTest;

TEST_F(ColourPickerTest, ReachedByTabItShowsItsFocusAndSetsTheBackground) {
  ChooseKind(0);
  Settings().show();
  Settings().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Settings()));
  auto* picker = Find<HsvBox>(Settings(), "HSVBox1");
  // Its marker far from the left edge, where the field is grey.
  picker->SetColour(QColor::fromHsv(0, 200, 200));
  const QRgb highlight = picker->palette().color(QPalette::Highlight).rgb();
  const auto edge = [&] { return picker->grab().toImage().pixel(0, picker->height() / 2); };
  EXPECT_NE(edge(), highlight);

  // The control before it in the window's order passes the focus on.
  auto* random_tilt = Find<QCheckBox>(Settings(), "CheckBox1");
  random_tilt->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(random_tilt->hasFocus());
  QTest::keyClick(random_tilt, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), picker);
  EXPECT_EQ(edge(), highlight) << "a frame shows the focus";

  // Its keys set the background as a click does.
  const QColor before = picker->Colour();
  QTest::keyClick(picker, Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_NE(picker->Colour(), before);
  const QColor picked = picker->Colour();
  EXPECT_EQ(
      Settings().Settings().BackgroundColour,
      MakeColour(static_cast<std::uint8_t>(picked.red()), static_cast<std::uint8_t>(picked.green()),
                 static_cast<std::uint8_t>(picked.blue())));
  EXPECT_EQ(Find<QLabel>(Settings(), "Shape1")->palette().color(QPalette::Window), picked);

  QTest::keyClick(picker, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_NE(QApplication::focusWidget(), picker);
  EXPECT_NE(edge(), highlight) << "the frame goes with the focus";
}

}  // namespace
}  // namespace tesserine
