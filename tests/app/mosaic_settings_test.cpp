// The mosaic settings window: its controls at start, the kinds and Apply's caption, the numeric
// boxes and the limits they set each other, the overlay track bar, the tilt and the colour.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>

#include "app/folder_source_window.h"
#include "app/hsv_box.h"
#include "app/mosaic_settings_window.h"
#include "app/spin_edit.h"
#include "app/web_search_window.h"
#include "program_fixture.h"
#include "test_images.h"

namespace tesserine {
namespace {

using testing_images::Gradient;

// Drives the settings window with simulated clicks and keys, then checks its controls and the
// values its Settings() call returns. SetUp opens a 40 x 30 picture and presses btnMosaique, so a
// test starts with the window on screen and no kind chosen. Tests that need the parameters first
// call ChooseKind, because those boxes start disabled. Typing in a box changes the limits of the
// others at once, while a value outside a box's own range stays until focus leaves it, which Leave
// imitates. What the window reports is read again after a change.
class MosaicSettingsTest : public ProgramTest {
 protected:
  // GoogleTest calls only the most derived SetUp, so the base one has to be called here, before
  // anything uses the program's windows.
  void SetUp() override {
    ProgramTest::SetUp();
    Open(Write(Gradient(40, 30), QStringLiteral("a.png")));
    Click("btnMosaique");
    // Clicks, keys and isVisible() need a window that is really on screen, and showing one
    // completes asynchronously on some platforms.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Settings()));
  }
  // Takes the focus away from a box, as clicking elsewhere does.
  void Leave(const char* box) {
    // sendEvent delivers synchronously and does not take ownership, so the event can live on the
    // stack and the box has handled it when Leave returns. The application's real focus does not
    // move.
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(Box(box), &out);
  }
  // Value and maximum are checked together because an edit in one box can lower both in another.
  // The box name is added to a failure, as several calls in a test look alike.
  void ExpectBox(const char* box, int value, int maximum) {
    EXPECT_EQ(Box(box)->Value(), value) << box;
    EXPECT_EQ(Box(box)->Maximum(), maximum) << box;
  }
};

TEST_F(MosaicSettingsTest, InitialState) {
  EXPECT_EQ(Settings().windowTitle(), QStringLiteral("Mosaïque d'images"));
  // One row of the table below. The text is UTF-8 because of the accents, and it stays empty for
  // controls whose text the loop does not read, such as the combo box, the slider and the colour
  // picker.
  struct Case {
    const char* name;
    QRect geometry;
    const char* text;
    bool enabled;
  };
  // RadioGroup1 is disabled while its two radio buttons are enabled. Qt disables the children of a
  // disabled widget, so the buttons must not be made children of the frame, or both the enabled
  // states and the clicks at the end of this test would fail.
  for (const Case& c : {
           Case{"ComboBox1", {8, 8, 250, 21}, "", true},
           Case{"RadioGroup1", {8, 35, 250, 70}, "Colorimétrie", false},
           Case{"RadioButton1", {24, 56, 113, 17}, "Couleur", true},
           Case{"RadioButton2", {24, 79, 113, 17}, "Niveaux de gris", true},
           Case{"Label1", {8, 111, 170, 22}, "Nombre d'images horizontales", true},
           Case{"SpinEdit1", {200, 111, 58, 22}, "80", false},
           Case{"Label2", {8, 139, 170, 22}, "Nombre de pixels par image", true},
           Case{"SpinEdit2", {200, 139, 58, 22}, "40", false},
           Case{"Label3", {8, 167, 186, 22}, "Superposition de l'mage d'origine (%)", true},
           Case{"SpinEdit6", {200, 167, 58, 22}, "30", false},
           Case{"SpinEdit3", {104, 167, 42, 22}, "76", false},
           Case{"TrackBar1", {8, 188, 250, 25}, "", false},
           Case{"Label5", {8, 219, 170, 22}, "Marge", true},
           Case{"SpinEdit5", {200, 219, 58, 22}, "0", false},
           Case{"Label4", {8, 247, 170, 22}, "Inclinaison", true},
           Case{"SpinEdit4", {200, 247, 58, 22}, "0", false},
           Case{"CheckBox1", {200, 269, 65, 17}, "Aléatoire", false},
           Case{"Label6", {8, 292, 170, 22}, "Couleur d'arrière plan", true},
           Case{"Shape1", {200, 292, 58, 22}, "", true},
           Case{"HSVBox1", {8, 320, 250, 81}, "", false},
           Case{"Button1", {8, 407, 250, 25}, "Appliquer", false},
       }) {
    QWidget* control = Find(Settings(), c.name);
    EXPECT_EQ(control->geometry(), c.geometry) << c.name;
    EXPECT_EQ(control->isEnabled(), c.enabled) << c.name;
    // At most one of these casts finds a text: push buttons, radio buttons and the check box all
    // come through QAbstractButton. If none matches, the string stays null, which Qt compares
    // equal to an empty one.
    QString text;
    if (auto* label = qobject_cast<QLabel*>(control)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
    if (auto* group = qobject_cast<QGroupBox*>(control)) text = group->title();
    if (auto* box = qobject_cast<SpinEdit*>(control)) text = box->text();
    EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.name;
  }
  EXPECT_TRUE(Find<QRadioButton>(Settings(), "RadioButton1")->isChecked());
  EXPECT_FALSE(Box("SpinEdit3")->isVisible());
  EXPECT_EQ(Find<QSlider>(Settings(), "TrackBar1")->value(), 30);
  // An index of -1 means that no entry is selected, which the window reports as kNone below.
  EXPECT_EQ(Find<QComboBox>(Settings(), "ComboBox1")->currentIndex(), -1);

  const MosaicSettings settings = Settings().Settings();
  EXPECT_EQ(settings.Kind, MosaicKind::kNone);
  EXPECT_EQ(settings.TileCount, 80);
  EXPECT_EQ(settings.TileSize, 40);
  // 76 is a start value of its own, held by the hidden SpinEdit3. The track bar's rule would turn
  // its 30 into 75, so the opacity follows the bar only once the bar moves.
  EXPECT_EQ(settings.OverlayOpacity, 76);
  EXPECT_EQ(settings.BackgroundColour, 0u);

  // The colour mode can be chosen while its frame is disabled.
  QTest::mouseClick(Find<QRadioButton>(Settings(), "RadioButton2"), Qt::LeftButton);
  EXPECT_TRUE(Settings().Settings().GrayLevels);
  QTest::mouseClick(Find<QRadioButton>(Settings(), "RadioButton1"), Qt::LeftButton);
  EXPECT_FALSE(Settings().Settings().GrayLevels);
}

// Placement and repeat distance apply to kinds 1 and 2 only. The distance has a second condition,
// best match, so its box is enabled only when both hold.
TEST_F(MosaicSettingsTest, TilePlacementForLibrariesRememberedBetweenRuns) {
  auto* placement = Find<QComboBox>(Settings(), "ComboBox2");
  SpinEdit* distance = Box("SpinEdit7");
  EXPECT_EQ(placement->geometry(), QRect(130, 438, 128, 21));
  EXPECT_EQ(distance->geometry(), QRect(200, 464, 58, 22));
  EXPECT_EQ(Find<QLabel>(Settings(), "Label7")->text(), QStringLiteral("Placement des vignettes"));
  EXPECT_EQ(Find<QLabel>(Settings(), "Label8")->text(), QStringLiteral("Distance sans répétition"));
  EXPECT_EQ(placement->itemText(0), QStringLiteral("Au hasard"));
  EXPECT_EQ(placement->itemText(1), QStringLiteral("Meilleure correspondance"));
  EXPECT_EQ(Settings().Settings().Placement, TilePlacement::kRandom);
  EXPECT_EQ(distance->Value(), 2);
  EXPECT_EQ(distance->Maximum(), 20);

  ChooseKind(0);
  EXPECT_FALSE(placement->isEnabled()) << "the same-image mosaic has no library";
  ChooseKind(1);
  EXPECT_TRUE(placement->isEnabled());
  EXPECT_FALSE(distance->isEnabled()) << "only best match uses the distance";
  // Best match has to be chosen before the distance is typed, since the distance box is disabled
  // under random placement.
  placement->setCurrentIndex(1);
  EXPECT_TRUE(distance->isEnabled());
  Type("SpinEdit7", QStringLiteral("5"));
  // Going from one library kind to the other must keep both the placement and the typed distance.
  ChooseKind(2);
  EXPECT_TRUE(distance->isEnabled());
  EXPECT_EQ(Settings().Settings().Placement, TilePlacement::kBestMatch);
  EXPECT_EQ(Settings().Settings().RepeatDistance, 5);

  // The next run of the program starts from them.
  MosaicSettingsWindow next(program_->Adapter(), program_->Main().Host(), Dialogs{});
  // The second window is built while the first still exists, so the choices must already be stored
  // when they are made, not when the window closes.
  EXPECT_EQ(next.Settings().Placement, TilePlacement::kBestMatch);
  EXPECT_EQ(next.Settings().RepeatDistance, 5);
  placement->setCurrentIndex(0);
  Type("SpinEdit7", QStringLiteral("2"));
}

TEST_F(MosaicSettingsTest, KindsEnableTheParametersAndCaptionApply) {
  auto* list = Find<QComboBox>(Settings(), "ComboBox1");
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->itemText(0), QStringLiteral("Même image"));
  EXPECT_EQ(list->itemText(1), QStringLiteral("Images différentes"));
  EXPECT_EQ(list->itemText(2), QStringLiteral("Recherche web"));
  // Indexed by the position in the list, which is also the numeric value of MosaicKind, as the
  // cast at the end of the loop requires. Reordering the list means changing the enum and these
  // captions with it.
  const char* captions[] = {"Créer la mosaïque", "Choisir un dossier contenant des images",
                            "Chercher des images sur le web"};
  for (int kind = 2; kind >= 0; --kind) {
    ChooseKind(kind);
    EXPECT_EQ(Find<QPushButton>(Settings(), "Button1")->text(), QString::fromUtf8(captions[kind]));
    // The placement controls are left out because their state depends on the kind. SpinEdit3 is
    // included although it starts hidden: it is enabled like the rest.
    for (const char* name :
         {"RadioGroup1", "SpinEdit1", "SpinEdit2", "SpinEdit3", "SpinEdit4", "SpinEdit6",
          "TrackBar1", "CheckBox1", "HSVBox1", "SpinEdit5", "Button1"}) {
      EXPECT_TRUE(Find(Settings(), name)->isEnabled()) << name << " kind " << kind;
    }
    EXPECT_EQ(Settings().Settings().Kind, static_cast<MosaicKind>(kind));
  }
}

TEST_F(MosaicSettingsTest, ApplyHandsOverToTheTileSources) {
  struct Case {
    int kind;
    QWidget* shown;
  };
  for (const Case& c : {Case{1, &program_->FolderSource()}, Case{2, &program_->WebSearch()}}) {
    // Apply hides the settings window, so the second round has to show it again.
    Settings().show();
    ChooseKind(c.kind);
    Apply();
    EXPECT_FALSE(Settings().isVisible()) << c.kind;
    EXPECT_TRUE(c.shown->isVisible()) << c.kind;
    c.shown->hide();
  }
  // Handing over to another window is not a failure and must not report an error.
  EXPECT_TRUE(errors_.isEmpty());
}

// The tile size limit is (9500 - (count + 1) x margin) div count. The count limit uses the same
// margin total, taken from the present count, but divides by the tile size.
TEST_F(MosaicSettingsTest, LinkedLimitsAsTyped) {
  ChooseKind(0);
  // 200 tiles with a margin of 20: (9500 - 201 x 20) div 200 = 27, and 40-pixel tiles drop to 27.
  Type("SpinEdit1", QStringLiteral("200"));
  Type("SpinEdit5", QStringLiteral("20"));
  ExpectBox("SpinEdit2", 27, 27);
  // (9500 - 201 x 20) div 27 = 202, worked out with the tile size already lowered to 27.
  ExpectBox("SpinEdit1", 200, 202);

  // 80 tiles, no margin, 50-pixel tiles: at most 190 tiles, 80 stay.
  Type("SpinEdit5", QStringLiteral("0"));
  // The count goes down before the size goes up: with 200 tiles and no margin the size limit would
  // be 9500 div 200 = 47, below the 50 typed next.
  Type("SpinEdit1", QStringLiteral("80"));
  Type("SpinEdit2", QStringLiteral("50"));
  ExpectBox("SpinEdit1", 80, 190);

  // 80 tiles, a margin of 10, 40-pixel tiles: at most 217 tiles; 217 then lowers the tile size to
  // (9500 - 218 x 10) div 217 = 33.
  Type("SpinEdit5", QStringLiteral("10"));
  Type("SpinEdit2", QStringLiteral("40"));
  // The margins are counted for the present 80 tiles: (9500 - 81 x 10) div 40 = 217. At 217 tiles
  // they take more room, 217 x 40 + 218 x 10 = 10860, which is why the tile size must then drop.
  ExpectBox("SpinEdit1", 80, 217);
  Type("SpinEdit1", QStringLiteral("217"));
  ExpectBox("SpinEdit2", 33, 33);
  // The count limit follows the new size: (9500 - 218 x 10) div 33 = 221. The side is now 217 x 33
  // + 218 x 10 = 9341.
  ExpectBox("SpinEdit1", 217, 221);
  EXPECT_LE(CanvasSide(217, 33, 10), kMaxCanvasSide);
}

TEST_F(MosaicSettingsTest, NumericBoxesReadTheirTextAndClampWhenLeft) {
  ChooseKind(0);
  Type("SpinEdit1", QStringLiteral("0"));
  EXPECT_EQ(Box("SpinEdit1")->text(), QStringLiteral("0")) << "no clamping while typing";
  EXPECT_EQ(Box("SpinEdit1")->Value(), 0);
  // The limit is a division by the count, so 0 cannot give a new one. 70 is the box's own ceiling,
  // since 80 tiles without margin would allow 9500 div 80 = 118.
  EXPECT_EQ(Box("SpinEdit2")->Maximum(), 70) << "a count of 0 leaves the limit as it was";
  Leave("SpinEdit1");
  EXPECT_EQ(Box("SpinEdit1")->text(), QStringLiteral("20"));

  // A lone minus sign has to be accepted, or a negative tilt could not be typed. Until digits
  // follow, Value() falls back to -30.
  Type("SpinEdit4", QStringLiteral("-"));
  EXPECT_EQ(Box("SpinEdit4")->Value(), -30) << "not an integer: the minimum";
  Type("SpinEdit4", QStringLiteral("45"));
  // While typing, Value() may lie outside the range of -30 to 30, so code that reads it must cope
  // with that until the box is left.
  EXPECT_EQ(Box("SpinEdit4")->Value(), 45);
  Leave("SpinEdit4");
  EXPECT_EQ(Box("SpinEdit4")->Value(), 30);
  Type("SpinEdit4", QStringLiteral("x"));
  EXPECT_EQ(Box("SpinEdit4")->text(), QStringLiteral("30")) << "letters are refused";

  Box("SpinEdit5")->selectAll();
  QTest::keyClick(Box("SpinEdit5"), Qt::Key_Up);
  EXPECT_EQ(Box("SpinEdit5")->Value(), 1);
  Box("SpinEdit5")->SetValue(20);
  QTest::keyClick(Box("SpinEdit5"), Qt::Key_Up);
  EXPECT_EQ(Box("SpinEdit5")->Value(), 20) << "the buttons stop at the maximum";
}

TEST_F(MosaicSettingsTest, TrackBarSetsTheShownPercentAndTheOpacity) {
  ChooseKind(0);
  auto* bar = Find<QSlider>(Settings(), "TrackBar1");
  QTest::keyClick(bar, Qt::Key_Right);
  EXPECT_EQ(bar->value(), 31);
  EXPECT_EQ(Box("SpinEdit6")->Value(), 31);
  // The opacity is 2.5 times the percentage, rounded down: 31 gives 77.5, so 77. The ends of the
  // bar, 95 and 5, give 237 and 12.
  EXPECT_EQ(Box("SpinEdit3")->Value(), 77);
  QTest::keyClick(bar, Qt::Key_End);
  EXPECT_EQ(Box("SpinEdit6")->Value(), 95);
  EXPECT_EQ(Settings().Settings().OverlayOpacity, 237);
  QTest::keyClick(bar, Qt::Key_Home);
  EXPECT_EQ(Settings().Settings().OverlayOpacity, 12);
  // Typing into the mirror changes nothing else.
  Type("SpinEdit6", QStringLiteral("60"));
  EXPECT_EQ(bar->value(), 5);
  EXPECT_EQ(Settings().Settings().OverlayOpacity, 12);
}

TEST_F(MosaicSettingsTest, RandomTiltTakesTheTiltBoxAway) {
  ChooseKind(0);
  auto* random = Find<QCheckBox>(Settings(), "CheckBox1");
  QTest::mouseClick(random, Qt::LeftButton);
  EXPECT_TRUE(Settings().Settings().RandomTilt);
  EXPECT_FALSE(Box("SpinEdit4")->isEnabled());
  QTest::mouseClick(random, Qt::LeftButton);
  EXPECT_TRUE(Box("SpinEdit4")->isEnabled());
  // Ticks the box again, so that the tilt box is disabled when the kind changes and the last check
  // shows that ChooseKind enabled it.
  QTest::mouseClick(random, Qt::LeftButton);
  ChooseKind(1);
  EXPECT_TRUE(random->isChecked());
  EXPECT_TRUE(Box("SpinEdit4")->isEnabled()) << "choosing a kind enables it whatever the tick";
}

TEST_F(MosaicSettingsTest, PickedColourFillsTheSwatchAndTheBackground) {
  ChooseKind(0);
  auto* picker = Find<HsvBox>(Settings(), "HSVBox1");
  // Full saturation and value (top right of the field) at the hue bar's top: pure red.
  QTest::mouseClick(picker, Qt::LeftButton, {}, picker->HueBar().topLeft() + QPoint(2, 0));
  // QRect::topRight() is the last pixel inside the rectangle, so the click still lands in the
  // field. The hue picked just before is kept.
  QTest::mouseClick(picker, Qt::LeftButton, {}, picker->Field().topRight());
  EXPECT_EQ(picker->Colour(), QColor(255, 0, 0));
  EXPECT_EQ(Find<QLabel>(Settings(), "Shape1")->palette().color(QPalette::Window),
            QColor(255, 0, 0));
  EXPECT_EQ(Settings().Settings().BackgroundColour, MakeColour(255, 0, 0));

  // The bottom of the field is black whatever the hue.
  QTest::mouseClick(picker, Qt::LeftButton, {}, picker->Field().bottomLeft() + QPoint(30, 0));
  // The background was red until this click, so black here shows that a second pick replaces the
  // first.
  EXPECT_EQ(Settings().Settings().BackgroundColour, MakeColour(0, 0, 0));
}

}  // namespace
}  // namespace tesserine
