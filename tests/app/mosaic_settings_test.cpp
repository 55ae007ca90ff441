// The mosaic settings window: its controls at start, the kinds and Apply's caption, the numeric
// boxes and the limits they set each other, the overlay track bar, the tilt and the colour, the
// print size and the facts of the mosaic on paper.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>

#include "app/filter_window.h"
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

// Starts each of its tests with a 40 x 30 picture open and the mosaic settings window on screen,
// so the numbers expected below come from a 4:3 picture lying on its side. The helpers act as a
// user would, by keys and focus, and the results are then read from the boxes, the facts line or
// the settings the window hands out.
class MosaicSettingsTest : public ProgramTest {
 protected:
  // The base fixture is set up first because Open and Click below already need it. The picture
  // comes before the window so that the first facts line can be computed from its proportions.
  void SetUp() override {
    ProgramTest::SetUp();
    Open(Write(Gradient(40, 30), QStringLiteral("a.png")));
    Click("btnMosaique");
    // Focus, visibility and frame margins mean little before the window is on screen. A failed
    // assertion here also makes the test body be skipped, instead of failing later in odd places.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Settings()));
  }
  // Takes the focus away from a box, as clicking elsewhere does.
  void Leave(const char* box) {
    // The event goes straight to the box and is handled before sendEvent returns. The focus itself
    // does not move, so the result does not depend on the desktop making the window active.
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(Box(box), &out);
  }
  // Value and limit are checked together because a change in one box can lower another box's limit
  // and its value at once.
  void ExpectBox(const char* box, int value, int maximum) {
    EXPECT_EQ(Box(box)->Value(), value) << box;
    EXPECT_EQ(Box(box)->Maximum(), maximum) << box;
  }

  QGroupBox* PrintGroup() { return Find<QGroupBox>(Settings(), "PrintGroup"); }
  QString Facts() { return Find<QLabel>(Settings(), "PrintFactsLabel")->text(); }
  // Reads the role a label draws its text with; the tests compare it with the window's own text
  // colour to tell a warning from a plain line.
  QColor FactsColour() {
    return Find<QLabel>(Settings(), "PrintFactsLabel")->palette().color(QPalette::WindowText);
  }
  QString ApplyText() { return Find<QPushButton>(Settings(), "Button1")->text(); }
  bool ApplyEnabled() { return Find<QPushButton>(Settings(), "Button1")->isEnabled(); }
  // Replaces a print side's text as typed.
  void TypeLength(const char* box, const QString& text) {
    // Selecting the text first makes the keys replace it. The point is turned into the box's own
    // decimal sign, so "30.5" is typed as "30,5" in French; the box would not read the other sign
    // as a decimal one. The focus stays in the box, so the tests see what typing alone does.
    auto* edit = Find<QDoubleSpinBox>(Settings(), box);
    edit->selectAll();
    QTest::keyClicks(edit, QString(text).replace(QLatin1Char('.'), edit->locale().decimalPoint()));
  }
  // Chooses an entry of one of the print's lists with the keyboard.
  void Choose(const char* list, int index) {
    auto* box = Find<QComboBox>(Settings(), list);
    // Home first makes the number of Down presses count from the first entry, wherever the list
    // stood. Entry 1 is thus reached through entry 0, and the window reacts to both when the list
    // was elsewhere.
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(box, Qt::Key_Down);
  }
  // Ticks the print size on or off as a click on its title's tick box does.
  void TickPrint(bool on) {
    QGroupBox* group = PrintGroup();
    group->setFocus();
    // Space toggles, so it is pressed just when the state differs; asking twice for the same state
    // changes nothing. The focus must be on the group first, as a key acts on the title's box from
    // there.
    if (group->isChecked() != on) QTest::keyClick(group, Qt::Key_Space);
    // Catches a key that did not get through. The assertion leaves this helper but not the test
    // that called it.
    ASSERT_EQ(group->isChecked(), on);
  }
};

// French figures: digits grouped by three with a no-break space, a decimal comma.
QString French(const char* text) {
  // The underscore makes the no-break space visible in the expected texts. The facts must use
  // U+00A0 exactly: a narrow no-break space, U+202F, would look the same and fail the comparison.
  // Ordinary spaces in the text are compared as they are.
  return QString::fromUtf8(text).replace(QLatin1Char('_'), QChar(0x00A0));
}

// Pins the layout, captions and enabled state before a kind is chosen. The captions can be used at
// once, while the numeric boxes, the track bar, the picker and Apply wait for a kind.
TEST_F(MosaicSettingsTest, InitialState) {
  EXPECT_EQ(Settings().windowTitle(), QStringLiteral("Mosaïque d'images"));
  struct Case {
    const char* name;
    QRect geometry;
    const char* text;
    bool enabled;
  };
  for (const Case& c : {
           // The two radio buttons are expected enabled although the frame around them is not. Qt
           // disables the children of a disabled widget, so the buttons cannot be children of
           // RadioGroup1, and their positions are given in the same coordinates as the frame's.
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
           Case{"CheckBox1", {197, 269, 68, 17}, "Aléatoire", false},
           Case{"Label6", {8, 292, 170, 22}, "Couleur d'arrière plan", true},
           Case{"Shape1", {200, 292, 58, 22}, "", true},
           Case{"HSVBox1", {8, 320, 250, 81}, "", false},
           Case{"Button1", {8, 407, 250, 25}, "Appliquer", false},
       }) {
    QWidget* control = Find(Settings(), c.name);
    EXPECT_EQ(control->geometry(), c.geometry) << c.name;
    EXPECT_EQ(control->isEnabled(), c.enabled) << c.name;
    // Stays empty for controls without a caption, such as the list, the slider and the colour
    // picker, which matches the "" in their cases. The casts exclude each other for these
    // controls, so their order does not matter.
    QString text;
    if (auto* label = qobject_cast<QLabel*>(control)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
    if (auto* group = qobject_cast<QGroupBox*>(control)) text = group->title();
    if (auto* box = qobject_cast<SpinEdit*>(control)) text = box->text();
    EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.name;
  }
  EXPECT_TRUE(Find<QRadioButton>(Settings(), "RadioButton1")->isChecked());
  // This box stays hidden yet holds the opacity, 76 here, that the settings return; the user sees
  // the percentage in SpinEdit6 instead.
  EXPECT_FALSE(Box("SpinEdit3")->isVisible());
  EXPECT_EQ(Find<QSlider>(Settings(), "TrackBar1")->value(), 30);
  EXPECT_EQ(Find<QComboBox>(Settings(), "ComboBox1")->currentIndex(), -1);

  // The first Settings() is the fixture's access to the window, the second the window's own method
  // that gathers the controls into a MosaicSettings.
  const MosaicSettings settings = Settings().Settings();
  EXPECT_EQ(settings.Kind, MosaicKind::kNone);
  EXPECT_EQ(settings.TileCount, 80);
  EXPECT_EQ(settings.TileSize, 40);
  EXPECT_EQ(settings.OverlayOpacity, 76);
  EXPECT_EQ(settings.BackgroundColour, 0u);

  // The colour mode can be chosen while its frame is disabled.
  QTest::mouseClick(Find<QRadioButton>(Settings(), "RadioButton2"), Qt::LeftButton);
  EXPECT_TRUE(Settings().Settings().GrayLevels);
  QTest::mouseClick(Find<QRadioButton>(Settings(), "RadioButton1"), Qt::LeftButton);
  EXPECT_FALSE(Settings().Settings().GrayLevels);
}

// Checks that the placement and the distance follow the kind, reach the settings and are found
// again by a second window. The distance counts for best match alone, and both count for the two
// kinds that draw on a library.
TEST_F(MosaicSettingsTest, TilePlacementForLibrariesRememberedBetweenRuns) {
  auto* placement = Find<QComboBox>(Settings(), "ComboBox2");
  SpinEdit* distance = Box("SpinEdit7");
  EXPECT_EQ(placement->geometry(), QRect(8, 462, 250, 21));
  EXPECT_EQ(distance->geometry(), QRect(200, 488, 58, 22));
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
  placement->setCurrentIndex(1);
  EXPECT_TRUE(distance->isEnabled());
  Type("SpinEdit7", QStringLiteral("5"));
  // Going from one library kind to the other must keep the placement and the distance; losing
  // either here would also spoil the remembered values checked below.
  ChooseKind(2);
  EXPECT_TRUE(distance->isEnabled());
  EXPECT_EQ(Settings().Settings().Placement, TilePlacement::kBestMatch);
  EXPECT_EQ(Settings().Settings().RepeatDistance, 5);

  // The next run of the program starts from them.
  MosaicSettingsWindow next(program_->Adapter(), program_->Main().Host(), Dialogs{});
  // The second window is built while the first is still open and with no call to SaveSettings, so
  // the two choices must already have been stored when they were made.
  EXPECT_EQ(next.Settings().Placement, TilePlacement::kBestMatch);
  EXPECT_EQ(next.Settings().RepeatDistance, 5);
  // Puts back the two start values checked at the top of the test.
  placement->setCurrentIndex(0);
  Type("SpinEdit7", QStringLiteral("2"));
}

// Follows the four best match options from the controls to the mosaic's settings, to the preview's
// settings and through the store to a new window. The last part writes out-of-range numbers into
// the store, as a hand-edited settings file would hold.
TEST_F(MosaicSettingsTest, BestMatchOptionsReachTheSettingsAndAreRememberedBetweenRuns) {
  auto* group = Find<QGroupBox>(Settings(), "BestMatchGroup");
  EXPECT_EQ(group->title(), QStringLiteral("Meilleure correspondance"));
  // The group has to lie below ShownPictureBox and still end inside its parent, otherwise its last
  // controls would be cut off.
  EXPECT_GT(group->geometry().top(), Find(Settings(), "ShownPictureBox")->geometry().bottom());
  EXPECT_LE(group->geometry().bottom(), group->parentWidget()->height());
  EXPECT_EQ(Find<QLabel>(Settings(), "HarmonyLabel")->text(),
            QStringLiteral("Harmonie des couleurs (%)"));
  EXPECT_EQ(Find<QLabel>(Settings(), "MaxUsesLabel")->text(),
            QStringLiteral("Utilisation maximale d'une image"));
  auto* fine_shift = Find<QCheckBox>(Settings(), "FineShiftBox");
  auto* use_all = Find<QCheckBox>(Settings(), "UseAllBox");
  EXPECT_EQ(fine_shift->text(), QStringLiteral("Ajustement fin des couleurs"));
  EXPECT_EQ(use_all->text(), QStringLiteral("Utiliser chaque image au moins une fois"));
  EXPECT_EQ(Box("MaxUsesBox")->Maximum(), kMaxMaxUses);
  EXPECT_EQ(Box("HarmonyBox")->Maximum(), kMaxHarmonyPercent);
  // A first run starts from the core's defaults.
  const MosaicSettings defaults;
  // Compared with a default-made MosaicSettings instead of fixed numbers, so a new default in the
  // core needs no change here.
  const MosaicSettings first = Settings().Settings();
  EXPECT_EQ(first.HarmonyPercent, defaults.HarmonyPercent);
  EXPECT_EQ(first.FineShift, defaults.FineShift);
  EXPECT_EQ(first.MaxUses, defaults.MaxUses);
  EXPECT_EQ(first.UseAll, defaults.UseAll);

  ChooseKind(1);
  // End takes the list's last entry, which has to be best match: the group is asserted enabled
  // right after, and the typing below needs that.
  QTest::keyClick(Find<QComboBox>(Settings(), "ComboBox2"), Qt::Key_End);
  ASSERT_TRUE(group->isEnabled());
  // No limit reads "Sans limite", and the box steps up from it.
  Type("MaxUsesBox", QStringLiteral("0"));
  // The words replace the figure once the box is left. In the settings the value stays 0, which
  // stands for no limit.
  Leave("MaxUsesBox");
  EXPECT_EQ(Box("MaxUsesBox")->text(), QStringLiteral("Sans limite"));
  EXPECT_EQ(Settings().Settings().MaxUses, 0);
  // The step starts from a box showing words, so it must go by the value 0 and not by reading the
  // text.
  Box("MaxUsesBox")->stepBy(1);
  EXPECT_EQ(Settings().Settings().MaxUses, 1);

  Type("HarmonyBox", QStringLiteral("65"));
  Type("MaxUsesBox", QStringLiteral("7"));
  // Clicks turn each tick over from wherever the default left it, which is why the expected values
  // are the opposites of the defaults.
  QTest::mouseClick(fine_shift, Qt::LeftButton);
  QTest::mouseClick(use_all, Qt::LeftButton);
  // One set of expectations serves three sources: the mosaic, the preview and the next window. The
  // second argument tells in a failure which of them lost a value.
  const auto expect_chosen = [&](const MosaicSettings& settings, const char* where) {
    EXPECT_EQ(settings.HarmonyPercent, 65) << where;
    EXPECT_EQ(settings.FineShift, !defaults.FineShift) << where;
    EXPECT_EQ(settings.MaxUses, 7) << where;
    EXPECT_EQ(settings.UseAll, !defaults.UseAll) << where;
  };
  expect_chosen(Settings().Settings(), "the mosaic's settings");
  // Asserted because the result is dereferenced on the next line.
  ASSERT_TRUE(Settings().PreviewSettings());
  expect_chosen(*Settings().PreviewSettings(), "the preview's settings");
  // Typing past a limit makes no mosaic the core refuses.
  Type("HarmonyBox", QStringLiteral("400"));
  // The box is not left, so its text has not been corrected yet; the limit must hold when the
  // settings are read.
  EXPECT_EQ(Settings().Settings().HarmonyPercent, kMaxHarmonyPercent);
  // Back to the chosen value before the next window is built, since that window is expected to
  // find 65.
  Type("HarmonyBox", QStringLiteral("65"));

  // The next run of the program starts from them, and brings values from elsewhere into range.
  MosaicSettingsWindow next(program_->Adapter(), program_->Main().Host(), Dialogs{});
  expect_chosen(next.Settings(), "remembered");
  // Written to the store directly, past the window's boxes. It comes after the window above has
  // read its values; the one built next reads these, bringing 250 down to the largest percentage
  // and -3 up to 0, no limit.
  QSettings().setValue(QStringLiteral("mosaic/harmony"), 250);
  QSettings().setValue(QStringLiteral("mosaic/maxUses"), -3);
  MosaicSettingsWindow edited(program_->Adapter(), program_->Main().Host(), Dialogs{});
  EXPECT_EQ(edited.Settings().HarmonyPercent, kMaxHarmonyPercent);
  EXPECT_EQ(edited.Settings().MaxUses, 0);
  EXPECT_EQ(Find<SpinEdit>(edited, "MaxUsesBox")->text(), QStringLiteral("Sans limite"));
}

// Best match's options follow the repeat distance: they count only for best match from a library.
TEST_F(MosaicSettingsTest, BestMatchOptionsOnlyForBestMatchFromALibrary) {
  auto* group = Find<QGroupBox>(Settings(), "BestMatchGroup");
  EXPECT_FALSE(group->isEnabled()) << "no kind chosen yet";
  struct Case {
    int kind;
    int placement;
    bool enabled;
  };
  for (const Case& c : {Case{0, 1, false}, Case{1, 0, false}, Case{1, 1, true}, Case{2, 1, true},
                        Case{2, 0, false}, Case{0, 1, false}}) {
    ChooseKind(c.kind);
    // Set in code because the list is disabled for kind 0, where keys would not reach it. The
    // placement is thus best match in two cases where the options must still be off.
    Find<QComboBox>(Settings(), "ComboBox2")->setCurrentIndex(c.placement);
    const std::string where =
        "kind " + std::to_string(c.kind) + ", placement " + std::to_string(c.placement);
    EXPECT_EQ(group->isEnabled(), c.enabled) << where;
    EXPECT_EQ(Box("HarmonyBox")->isEnabled(), c.enabled) << where;
    EXPECT_EQ(Box("SpinEdit7")->isEnabled(), c.enabled) << where;
  }
}

// On a screen too short for the window, frame included, the window keeps within it and its
// controls scroll, every one of them reachable whole; on a tall one nothing scrolls.
TEST_F(MosaicSettingsTest, OnAShortScreenEveryControlScrollsIntoView) {
  auto* scroll = Find<QScrollArea>(Settings(), "SettingsScroll");
  QWidget* page = scroll->widget();
  // The page inside the scroll area must be the direct parent of the controls, because the loop
  // below looks for them among its direct children.
  ASSERT_EQ(page, Find(Settings(), "BestMatchGroup")->parentWidget());
  struct Case {
    QRect available;
    bool scrolls;
  };
  for (const Case& c : {Case{QRect(0, 0, 1366, 768 - 40), true}, Case{QRect(0, 0, 1366, 500), true},
                        Case{QRect(0, 0, 1920, 1080 - 40), false}}) {
    Settings().FitInto(c.available);
    // The margins come from the platform's window frame and need the native window, which exists
    // because the fixture has shown this one. height() leaves the frame out, so both margins are
    // added before comparing.
    const QMargins frame = Settings().windowHandle()->frameMargins();
    const std::string where = std::to_string(c.available.height()) + " pixels high";
    EXPECT_LE(Settings().height() + frame.top() + frame.bottom(), c.available.height()) << where;
    QScrollBar* bar = scroll->verticalScrollBar();
    // A scroll bar's maximum is 0 when the page fits, so this tells whether scrolling is needed at
    // all.
    EXPECT_EQ(bar->maximum() > 0, c.scrolls) << where;
    if (!c.scrolls) {
      // When the page fits, the window is exactly as large as the page, with no empty band around
      // it.
      EXPECT_EQ(Settings().size(), page->size()) << where;
      continue;
    }
    // The vertical bar takes its width from the viewport. The window has to be wider by that much,
    // or the controls' right edge would be hidden with no way to reach it.
    EXPECT_GE(scroll->viewport()->width(), page->width()) << where << ": the right side is cut";
    // Direct children are enough: a group shown whole shows the controls inside it as well.
    for (QWidget* control : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // A control hidden on purpose, as SpinEdit3 is, cannot be scrolled to and is passed over.
      if (!control->isVisibleTo(page)) continue;
      // With margins of 0 the page scrolls just far enough, so the check does not rely on spare
      // room around the control.
      scroll->ensureWidgetVisible(control, 0, 0);
      // The control's corner is translated into the viewport's coordinates, where the visible part
      // is simply the viewport's rectangle; contains then asks for the whole control, not an
      // overlap.
      const QRect shown(control->mapTo(scroll->viewport(), QPoint()), control->size());
      EXPECT_TRUE(scroll->viewport()->rect().contains(shown))
          << where << ": " << control->objectName().toStdString();
    }
  }
}

// Each kind changes Apply's caption, and each leaves the same parameters enabled. The first kind
// chosen shows that they become enabled, the next two that moving between kinds disables none of
// them.
TEST_F(MosaicSettingsTest, KindsEnableTheParametersAndCaptionApply) {
  auto* list = Find<QComboBox>(Settings(), "ComboBox1");
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->itemText(0), QStringLiteral("Même image"));
  EXPECT_EQ(list->itemText(1), QStringLiteral("Images différentes"));
  EXPECT_EQ(list->itemText(2), QStringLiteral("Recherche web"));
  const char* captions[] = {"Créer la mosaïque", "Choisir un dossier contenant des images",
                            "Chercher des images sur le web"};
  for (int kind = 2; kind >= 0; --kind) {
    ChooseKind(kind);
    EXPECT_EQ(Find<QPushButton>(Settings(), "Button1")->text(), QString::fromUtf8(captions[kind]));
    for (const char* name :
         {"RadioGroup1", "SpinEdit1", "SpinEdit2", "SpinEdit3", "SpinEdit4", "SpinEdit6",
          "TrackBar1", "CheckBox1", "HSVBox1", "SpinEdit5", "Button1"}) {
      EXPECT_TRUE(Find(Settings(), name)->isEnabled()) << name << " kind " << kind;
    }
    // The list's index is cast to the enumeration, so the entries and the values of MosaicKind
    // have to keep the same order from 0.
    EXPECT_EQ(Settings().Settings().Kind, static_cast<MosaicKind>(kind));
  }
}

// For the two kinds that need other pictures, Apply hides this window and shows the one where the
// tiles are found, without reporting an error.
TEST_F(MosaicSettingsTest, ApplyHandsOverToTheTileSources) {
  struct Case {
    int kind;
    QWidget* shown;
  };
  for (const Case& c : {Case{1, &program_->FolderSource()}, Case{2, &program_->WebSearch()}}) {
    // Apply hid the settings window in the round before, so it is shown again before the next kind
    // is chosen.
    Settings().show();
    ChooseKind(c.kind);
    Apply();
    EXPECT_FALSE(Settings().isVisible()) << c.kind;
    EXPECT_TRUE(c.shown->isVisible()) << c.kind;
    c.shown->hide();
  }
  EXPECT_TRUE(errors_.isEmpty());
}

// Covers how the count, the tile size and the margin limit each other under the 9500-pixel side. A
// side is count x size + (count + 1) x margin, and a change in one box recomputes the others'
// limits, lowering a value that no longer fits.
TEST_F(MosaicSettingsTest, LinkedLimitsAsTyped) {
  ChooseKind(0);
  // 200 tiles with a margin of 20: (9500 - 201 x 20) div 200 = 27, and 40-pixel tiles drop to 27.
  Type("SpinEdit1", QStringLiteral("200"));
  Type("SpinEdit5", QStringLiteral("20"));
  ExpectBox("SpinEdit2", 27, 27);
  // The count's limit takes the margins of the count now in the box: (9500 - 201 x 20) div 27 =
  // 202.
  ExpectBox("SpinEdit1", 200, 202);

  // 80 tiles, no margin, 50-pixel tiles: at most 190 tiles, 80 stay.
  Type("SpinEdit5", QStringLiteral("0"));
  // The count goes down before the tile size goes up. At 200 tiles the size is limited to 9500 div
  // 200 = 47, so 50 would not fit yet.
  Type("SpinEdit1", QStringLiteral("80"));
  Type("SpinEdit2", QStringLiteral("50"));
  ExpectBox("SpinEdit1", 80, 190);

  // 80 tiles, a margin of 10, 40-pixel tiles: at most 217 tiles; 217 then lowers the tile size to
  // (9500 - 218 x 10) div 217 = 33.
  Type("SpinEdit5", QStringLiteral("10"));
  Type("SpinEdit2", QStringLiteral("40"));
  // (9500 - 81 x 10) div 40 = 217, with the margins of 80 tiles. That many 40-pixel tiles would
  // not fit with their own 218 margins, which is why typing 217 next has to shrink the tiles.
  ExpectBox("SpinEdit1", 80, 217);
  Type("SpinEdit1", QStringLiteral("217"));
  ExpectBox("SpinEdit2", 33, 33);
  // The limit is worked out again from the new count and size: (9500 - 218 x 10) div 33 = 221.
  ExpectBox("SpinEdit1", 217, 221);
  // 217 x 33 + 218 x 10 = 9341 pixels, so the corrected pair keeps within the bound.
  EXPECT_LE(CanvasSide(217, 33, 10), kMaxCanvasSide);
}

// Separates what a box holds during typing from what it holds after it is left. An out-of-range
// figure is kept as typed until then, so that a number can be entered digit by digit.
TEST_F(MosaicSettingsTest, NumericBoxesReadTheirTextAndClampWhenLeft) {
  ChooseKind(0);
  Type("SpinEdit1", QStringLiteral("0"));
  EXPECT_EQ(Box("SpinEdit1")->text(), QStringLiteral("0")) << "no clamping while typing";
  EXPECT_EQ(Box("SpinEdit1")->Value(), 0);
  // With 80 tiles the canvas would allow 9500 div 80 = 118 pixels, so 70 is the box's own ceiling
  // here and not the result of that division.
  EXPECT_EQ(Box("SpinEdit2")->Maximum(), 70) << "a count of 0 leaves the limit as it was";
  Leave("SpinEdit1");
  // Leaving the box brings 0 up to the smallest count, 20.
  EXPECT_EQ(Box("SpinEdit1")->text(), QStringLiteral("20"));

  Type("SpinEdit4", QStringLiteral("-"));
  EXPECT_EQ(Box("SpinEdit4")->Value(), -30) << "not an integer: the minimum";
  Type("SpinEdit4", QStringLiteral("45"));
  // 45 lies past the largest tilt of 30 and is still returned as typed; it drops to 30 when the
  // focus leaves.
  EXPECT_EQ(Box("SpinEdit4")->Value(), 45);
  Leave("SpinEdit4");
  EXPECT_EQ(Box("SpinEdit4")->Value(), 30);
  Type("SpinEdit4", QStringLiteral("x"));
  EXPECT_EQ(Box("SpinEdit4")->text(), QStringLiteral("30")) << "letters are refused";

  Box("SpinEdit5")->selectAll();
  QTest::keyClick(Box("SpinEdit5"), Qt::Key_Up);
  EXPECT_EQ(Box("SpinEdit5")->Value(), 1);
  // Set straight to the margin's maximum, so that the next Up key has nowhere to go.
  Box("SpinEdit5")->SetValue(20);
  QTest::keyClick(Box("SpinEdit5"), Qt::Key_Up);
  EXPECT_EQ(Box("SpinEdit5")->Value(), 20) << "the buttons stop at the maximum";
}

// Moving the bar drives two boxes: the percentage shown and the hidden opacity. It runs from 5 to
// 95, so the overlay can be neither wholly absent nor wholly opaque.
TEST_F(MosaicSettingsTest, TrackBarSetsTheShownPercentAndTheOpacity) {
  ChooseKind(0);
  auto* bar = Find<QSlider>(Settings(), "TrackBar1");
  QTest::keyClick(bar, Qt::Key_Right);
  EXPECT_EQ(bar->value(), 31);
  EXPECT_EQ(Box("SpinEdit6")->Value(), 31);
  // The opacity is 2.5 times the percentage, rounded down: 31 gives 77, 95 gives 237 and 5 gives
  // 12. The start value of 76 does not come from this, as 30 would give 75, so moving away and
  // back to 30 does not restore it.
  EXPECT_EQ(Box("SpinEdit3")->Value(), 77);
  QTest::keyClick(bar, Qt::Key_End);
  EXPECT_EQ(Box("SpinEdit6")->Value(), 95);
  EXPECT_EQ(Settings().Settings().OverlayOpacity, 237);
  QTest::keyClick(bar, Qt::Key_Home);
  EXPECT_EQ(Settings().Settings().OverlayOpacity, 12);
  // Typing into the mirror changes nothing else.
  Type("SpinEdit6", QStringLiteral("60"));
  // The bar keeps the 5 that Home gave it, and with it the opacity of 12. The link runs from the
  // bar to the box and not back.
  EXPECT_EQ(bar->value(), 5);
  EXPECT_EQ(Settings().Settings().OverlayOpacity, 12);
}

// The tick and the choice of a kind both set the tilt box's enabled state, and the later of the
// two wins. The test ends with the tick on and the box enabled to pin that order.
TEST_F(MosaicSettingsTest, RandomTiltTakesTheTiltBoxAway) {
  ChooseKind(0);
  auto* random = Find<QCheckBox>(Settings(), "CheckBox1");
  QTest::mouseClick(random, Qt::LeftButton);
  EXPECT_TRUE(Settings().Settings().RandomTilt);
  EXPECT_FALSE(Box("SpinEdit4")->isEnabled());
  QTest::mouseClick(random, Qt::LeftButton);
  EXPECT_TRUE(Box("SpinEdit4")->isEnabled());
  QTest::mouseClick(random, Qt::LeftButton);
  ChooseKind(1);
  EXPECT_TRUE(random->isChecked());
  EXPECT_TRUE(Box("SpinEdit4")->isEnabled()) << "choosing a kind enables it whatever the tick";
}

// Clicks in the colour picker and follows the colour to the swatch and to the settings. The hue
// bar gives the hue; the field gives saturation from left to right and value from bottom to top.
TEST_F(MosaicSettingsTest, PickedColourFillsTheSwatchAndTheBackground) {
  ChooseKind(0);
  auto* picker = Find<HsvBox>(Settings(), "HSVBox1");
  // Full saturation and value (top right of the field) at the hue bar's top: pure red.
  QTest::mouseClick(picker, Qt::LeftButton, {}, picker->HueBar().topLeft() + QPoint(2, 0));
  QTest::mouseClick(picker, Qt::LeftButton, {}, picker->Field().topRight());
  EXPECT_EQ(picker->Colour(), QColor(255, 0, 0));
  // The swatch is a label without text whose background role carries the colour, so the palette is
  // read and not a pixel.
  EXPECT_EQ(Find<QLabel>(Settings(), "Shape1")->palette().color(QPalette::Window),
            QColor(255, 0, 0));
  EXPECT_EQ(Settings().Settings().BackgroundColour, MakeColour(255, 0, 0));

  // The bottom of the field is black whatever the hue.
  QTest::mouseClick(picker, Qt::LeftButton, {}, picker->Field().bottomLeft() + QPoint(30, 0));
  EXPECT_EQ(Settings().Settings().BackgroundColour, MakeColour(0, 0, 0));
}

// Checks where the print group and the facts line sit, what they hold at a first run, and that an
// unticked group leaves the count and size as the user's own.
TEST_F(MosaicSettingsTest, PrintSizeGroupBelowTheEarlierControls) {
  int bottom = 0;
  for (const char* name :
       {"ComboBox1", "RadioGroup1", "Label1", "SpinEdit1", "SpinEdit2", "TrackBar1", "SpinEdit5",
        "CheckBox1", "HSVBox1", "Button1", "ComboBox2", "SpinEdit7", "Label8"}) {
    // The lowest edge of the listed controls; bottom() is a rectangle's last row of pixels, so a
    // top greater than it means no overlap.
    bottom = std::max(bottom, Find(Settings(), name)->geometry().bottom());
  }
  QGroupBox* group = PrintGroup();
  EXPECT_GT(group->geometry().top(), bottom);
  EXPECT_EQ(group->title(), QStringLiteral("Taille d'impression"));
  EXPECT_TRUE(group->isCheckable());
  EXPECT_FALSE(group->isChecked()) << "off at the first run";
  auto* facts = Find<QLabel>(Settings(), "PrintFactsLabel");
  EXPECT_GT(facts->geometry().top(), group->geometry().bottom());
  EXPECT_LE(facts->geometry().bottom(), facts->parentWidget()->height())
      << "the window grew to hold it";
  EXPECT_TRUE(facts->isVisible());

  struct Case {
    const char* name;
    QString text;
  };
  auto* width = Find<QDoubleSpinBox>(Settings(), "PrintWidthBox");
  auto* height = Find<QDoubleSpinBox>(Settings(), "PrintHeightBox");
  auto* unit = Find<QComboBox>(Settings(), "PrintUnitBox");
  auto* derives = Find<QComboBox>(Settings(), "PrintDerivesBox");
  EXPECT_EQ(width->value(), 60.0);
  EXPECT_EQ(height->value(), 90.0);
  EXPECT_EQ(width->decimals(), 1);
  EXPECT_EQ(unit->count(), 2);
  EXPECT_EQ(unit->itemText(0), QStringLiteral("cm"));
  EXPECT_EQ(unit->itemText(1), QStringLiteral("pouces"));
  EXPECT_EQ(Box("PrintDpiBox")->Value(), 300);
  EXPECT_EQ(Find<QLabel>(Settings(), "PrintDpiLabel")->text(), QStringLiteral("Résolution (ppp)"));
  EXPECT_EQ(derives->itemText(0), QStringLiteral("Le nombre de vignettes suit la taille"));
  EXPECT_EQ(derives->itemText(1), QStringLiteral("La taille des vignettes suit le nombre"));
  EXPECT_EQ(derives->currentIndex(), 0);
  // The list's type is written out because the four pointers have different types, from which none
  // could be deduced.
  for (QWidget* control : std::initializer_list<QWidget*>{width, height, unit, derives}) {
    // Being children of the checkable group is what disables these controls when its title is
    // unticked, as Qt does by itself; the width box is checked for that further down.
    EXPECT_EQ(control->parentWidget(), group) << control->objectName().toStdString();
    EXPECT_LE(control->geometry().bottom(), group->height()) << control->objectName().toStdString();
  }
  EXPECT_EQ(Settings().Settings().Dpi, 300);

  // Off, the window is as it was: the count and size are the user's, with the 9500 bound.
  ChooseKind(0);
  EXPECT_TRUE(Box("SpinEdit1")->isEnabled());
  EXPECT_TRUE(Box("SpinEdit2")->isEnabled());
  EXPECT_FALSE(width->isEnabled());
  // The largest count for 40-pixel tiles: 237 x 40 = 9480. One tile more would limit the size to
  // 9500 div 238 = 39.
  Type("SpinEdit1", QStringLiteral("237"));
  ExpectBox("SpinEdit2", 40, 40);
  EXPECT_EQ(ApplyText(), QStringLiteral("Créer la mosaïque"));
  EXPECT_FALSE(Settings().MakesPoster());
}

// Changes one input at a time and compares the whole sentence: pixels, paper size, resolution and
// tile size. Paper sizes are pixels / resolution x 2.54 in centimetres, so 3200 pixels at 300 give
// 27.1.
TEST_F(MosaicSettingsTest, FactsLineFollowsEveryChangeInFrench) {
  // The 40 x 30 picture of the fixture, 80 tiles of 40 pixels: 80 x 60 tiles, 3200 x 2400 pixels.
  const QColor normal = Settings().palette().color(QPalette::WindowText);
  // The facts are there before a kind is chosen. A tile of 40 pixels at 300 is 0.34 cm, shown as
  // 0,3, which brings the warning.
  EXPECT_EQ(Facts(), French("Mosaïque : 3_200 × 2_400 px — 27,1 × 20,3 cm à 300 ppp — vignettes "
                            "de 0,3 cm : moins de 1 cm, peu lisibles imprimées"));
  EXPECT_NE(FactsColour(), normal) << "tiles under 1 cm are a warning";

  ChooseKind(0);
  // The shorter side's tiles are rounded down: 30 x 30 / 40 = 22.5 gives 22.
  Type("SpinEdit1", QStringLiteral("30"));   // 30 x 22 tiles
  // Past the box's ceiling of 70 while the print size is off, but the box is not left, so the
  // facts take the figure as typed.
  Type("SpinEdit2", QStringLiteral("120"));  // 1.016 cm
  EXPECT_EQ(Facts(), French("Mosaïque : 3_600 × 2_640 px — 30,5 × 22,4 cm à 300 ppp — vignettes "
                            "de 1,0 cm"));
  Type("SpinEdit5", QStringLiteral("5"));  // 5 + 30 x 125, 5 + 22 x 125
  EXPECT_EQ(Facts(), French("Mosaïque : 3_755 × 2_755 px — 31,8 × 23,3 cm à 300 ppp — vignettes "
                            "de 1,0 cm"));

  // An upright picture turns the facts round.
  Open(Write(Gradient(30, 40), QStringLiteral("upright.png")));
  // The count goes along the longer side, so the same figures change places and the count need not
  // be typed again.
  EXPECT_EQ(Facts(), French("Mosaïque : 2_755 × 3_755 px — 23,3 × 31,8 cm à 300 ppp — vignettes "
                            "de 1,0 cm"));

  // The print size on: 60 x 90 cm gives the 3:4 picture's longer side 9449 pixels, 75 tiles of
  // 120 with a margin of 5 (56 across), and tiles of 1.02 cm are not flagged.
  ChooseKind(0);
  TickPrint(true);
  // 60 cm at 300 are 7087 pixels, and the 3:4 picture that wide is 9449 high. (9449 - 5) div 125 =
  // 75 tiles, 75 x 3 / 4 = 56 across, hence 5 + 56 x 125 = 7005 and 5 + 75 x 125 = 9380.
  EXPECT_EQ(Facts(), French("Mosaïque : 7_005 × 9_380 px — 59,3 × 79,4 cm à 300 ppp — vignettes "
                            "de 1,0 cm"));
  EXPECT_EQ(FactsColour(), normal);
  Type("PrintDpiBox", QStringLiteral("1200"));
  // 60 cm now give 28346 pixels and a longer side of 37795: 302 tiles high, 226 across. The tiles
  // keep their 120 pixels, so on paper they shrink to 0.25 cm and the warning returns.
  EXPECT_EQ(Facts(), French("Mosaïque : 28_255 × 37_755 px — 59,8 × 79,9 cm à 1_200 ppp — "
                            "vignettes de 0,3 cm : moins de 1 cm, peu lisibles imprimées"));
  EXPECT_EQ(Settings().Settings().Dpi, 1200);
  EXPECT_NE(FactsColour(), normal);

  // In inches: 60 x 90 cm is 23.6 x 35.4 in, 100 dpi: 2360 x 3540 pixels, 3146 of them for the
  // mosaic's longer side, 25 tiles of 120 with their margins.
  Type("PrintDpiBox", QStringLiteral("100"));
  Choose("PrintUnitBox", 1);
  EXPECT_DOUBLE_EQ(Find<QDoubleSpinBox>(Settings(), "PrintWidthBox")->value(), 23.6);
  EXPECT_DOUBLE_EQ(Find<QDoubleSpinBox>(Settings(), "PrintHeightBox")->value(), 35.4);
  // The sides rounded to a tenth of an inch are the ones used: 23.6 x 100 = 2360. 25 x 3 / 4
  // rounds down to 18 tiles across, so the width is 5 + 18 x 125 = 2255.
  EXPECT_EQ(Facts(), French("Mosaïque : 2_255 × 3_130 px — 22,6 × 31,3 po à 100 ppp — vignettes "
                            "de 1,20 po"));
  Type("PrintDpiBox", QStringLiteral("300"));
  Type("SpinEdit2", QStringLiteral("40"));
  Type("SpinEdit5", QStringLiteral("0"));
  // 23.6 x 300 = 7080 and 7080 x 4 / 3 = 9440, which 236 tiles of 40 fill exactly. The threshold
  // stays at 1 cm although the sizes are given in inches.
  EXPECT_EQ(Facts(), French("Mosaïque : 7_080 × 9_440 px — 23,6 × 31,5 po à 300 ppp — vignettes "
                            "de 0,13 po : moins de 1 cm, peu lisibles imprimées"));
  // Back to centimetres: the sides as they were typed, not as the inches rounded them.
  Choose("PrintUnitBox", 0);
  // Converting the shown 23.6 inches back would give 59.9, so the typed centimetres must have been
  // kept beside the rounded inches.
  EXPECT_DOUBLE_EQ(Find<QDoubleSpinBox>(Settings(), "PrintWidthBox")->value(), 60.0);
  EXPECT_DOUBLE_EQ(Find<QDoubleSpinBox>(Settings(), "PrintHeightBox")->value(), 90.0);
}

// With the print size on, one of count and tile size is the user's and the other is computed from
// the paper. The test goes through both directions, then through a print too small for each of
// them, and ends with the print size off.
TEST_F(MosaicSettingsTest, TheDerivedBoxFollowsThePrintAndCannotBeEdited) {
  ChooseKind(0);
  TickPrint(true);
  // 60 x 90 cm at 300 dpi; the 4:3 picture's longer side gets 9449 pixels.
  EXPECT_FALSE(Box("SpinEdit1")->isEnabled());
  EXPECT_TRUE(Box("SpinEdit2")->isEnabled());
  EXPECT_EQ(Box("SpinEdit1")->Value(), 236);  // 9449 div 40
  Type("SpinEdit2", QStringLiteral("50"));
  // 9449 div 50 = 188; the remaining 49 pixels are left out, as a cut tile is not made.
  EXPECT_EQ(Box("SpinEdit1")->Value(), 188);
  Type("SpinEdit5", QStringLiteral("2"));
  EXPECT_EQ(Box("SpinEdit1")->Value(), 181);  // 9447 div 52
  TypeLength("PrintWidthBox", QStringLiteral("90"));
  TypeLength("PrintHeightBox", QStringLiteral("60"));
  // 90 x 60 holds the same picture as 60 x 90 did, so the count must not move when the two sides
  // are swapped.
  EXPECT_EQ(Box("SpinEdit1")->Value(), 181) << "the print is laid in the picture's orientation";
  Type("SpinEdit2", QStringLiteral("300"));
  // (9449 - 2) div (300 + 2) = 31. The box's ceiling of 70 gives way to 400 while the paper sets
  // the bounds.
  EXPECT_EQ(Box("SpinEdit1")->Value(), 31) << "tiles past 70 with the print size on";
  EXPECT_EQ(Box("SpinEdit2")->Maximum(), 400);

  // The size follows the count instead.
  Choose("PrintDerivesBox", 1);
  EXPECT_TRUE(Box("SpinEdit1")->isEnabled());
  EXPECT_FALSE(Box("SpinEdit2")->isEnabled());
  Type("SpinEdit1", QStringLiteral("100"));
  EXPECT_EQ(Box("SpinEdit2")->Value(), 92);  // (9449 - 101 x 2) div 100
  EXPECT_TRUE(ApplyEnabled());

  // A print too small for 100 tiles: why, in the facts line, and no Apply until it fits.
  TypeLength("PrintWidthBox", QStringLiteral("10"));
  TypeLength("PrintHeightBox", QStringLiteral("10"));
  // 10 cm at 300 are 1181 pixels, so 100 tiles get (1181 - 101 x 2) div 100 = 9 pixels each. The
  // proposed 53 is the most that fit at the smallest size: (1181 - 2) div (20 + 2) = 53.
  EXPECT_EQ(Facts(), French("Impossible : 100 vignettes sur les 1_181 px que l'impression donne "
                            "au grand côté feraient 9 px chacune, moins de 20. Choisissez de 20 à "
                            "53 vignettes, ou une impression plus grande."));
  EXPECT_FALSE(ApplyEnabled());
  EXPECT_FALSE(Settings().MakesPoster());
  Type("SpinEdit1", QStringLiteral("50"));
  EXPECT_EQ(Box("SpinEdit2")->Value(), 21);  // (1181 - 51 x 2) div 50
  EXPECT_TRUE(ApplyEnabled());
  // An accepted value must also replace the refusal in the facts line, not just enable Apply
  // again.
  EXPECT_TRUE(Facts().startsWith(QStringLiteral("Mosaïque : "))) << Facts().toStdString();

  // Counting the tiles again, the size too large for 20 tiles on 10 cm is refused likewise.
  Choose("PrintDerivesBox", 0);
  Type("SpinEdit2", QStringLiteral("80"));
  // (1181 - 2) div (80 + 2) = 14 tiles, fewer than the 20 needed. The proposed 56 is the size at
  // which 20 tiles fit: (1181 - 21 x 2) div 20 = 56.
  EXPECT_EQ(Facts(), French("Impossible : seules 14 vignettes de 80 px tiennent sur les 1_181 px "
                            "que l'impression donne au grand côté ; il en faut au moins 20. "
                            "Choisissez des vignettes de 20 à 56 px, ou une impression plus "
                            "grande."));
  EXPECT_FALSE(ApplyEnabled());

  // Off: both boxes are the user's again, within the main window's bound.
  TickPrint(false);
  EXPECT_TRUE(Box("SpinEdit1")->isEnabled());
  EXPECT_TRUE(Box("SpinEdit2")->isEnabled());
  // The refusal belonged to the paper, so it must not outlive the print size that caused it.
  EXPECT_TRUE(ApplyEnabled());
}

// A mosaic whose side passes 9500 pixels becomes a poster, which changes Apply's caption for the
// same-image kind. The test crosses the bound both ways, by the paper's width and by switching the
// print size off.
TEST_F(MosaicSettingsTest, PastTheMainWindowsBoundApplyMakesAPoster) {
  ChooseKind(0);
  TickPrint(true);
  // The default 60 x 90 cm give 236 tiles of 40, 9440 pixels, just under the bound.
  EXPECT_EQ(ApplyText(), QStringLiteral("Créer la mosaïque"));
  EXPECT_FALSE(Settings().MakesPoster());
  // 100 x 150 cm: the picture's longer side gets 15748 pixels, 393 tiles of 40.
  TypeLength("PrintWidthBox", QStringLiteral("100"));
  TypeLength("PrintHeightBox", QStringLiteral("150"));
  EXPECT_EQ(Box("SpinEdit1")->Value(), 393);
  EXPECT_EQ(ApplyText(), QStringLiteral("Créer le poster"));
  EXPECT_TRUE(Settings().MakesPoster());
  EXPECT_TRUE(ApplyEnabled());
  // 393 x 40 = 15720, and 393 x 3 / 4 rounds down to 294 rows, 11760 pixels.
  EXPECT_EQ(Facts(), French("Mosaïque : 15_720 × 11_760 px — 133,1 × 99,6 cm à 300 ppp — "
                            "vignettes de 0,3 cm : moins de 1 cm, peu lisibles imprimées"));
  // The other kinds hand over to their tile source as before, for a poster too.
  ChooseKind(1);
  EXPECT_EQ(ApplyText(), QStringLiteral("Choisir un dossier contenant des images"));
  EXPECT_TRUE(Settings().MakesPoster());
  ChooseKind(0);
  EXPECT_EQ(ApplyText(), QStringLiteral("Créer le poster"));

  // Back under 9500 pixels, a mosaic again.
  TypeLength("PrintWidthBox", QStringLiteral("60"));
  // The height is still 150 cm, but the print's shorter side limits the picture: 60 cm bring the
  // longer side back to 9449 pixels.
  EXPECT_EQ(ApplyText(), QStringLiteral("Créer la mosaïque"));
  EXPECT_FALSE(Settings().MakesPoster());

  // Off, the poster's count gives way to the main window's bound, the user's tile size kept.
  TypeLength("PrintWidthBox", QStringLiteral("100"));
  ASSERT_TRUE(Settings().MakesPoster());
  TickPrint(false);
  EXPECT_FALSE(Settings().MakesPoster());
  EXPECT_EQ(ApplyText(), QStringLiteral("Créer la mosaïque"));
  // 393 tiles of 40 would be 15720 pixels, so the count is cut to 9500 div 40 = 237 while the size
  // stays at 40.
  ExpectBox("SpinEdit1", 237, 237);
  ExpectBox("SpinEdit2", 40, 40);
}

// Stores the print choices from one window and reads them in another. What is derived is worked
// out anew there, since the second window fits a square and not the open picture.
TEST_F(MosaicSettingsTest, PrintSettingsRememberedBetweenRuns) {
  ChooseKind(0);
  TickPrint(true);
  // The unit is chosen before the sides are typed, so 20 and 30.5 are inches; chosen afterwards,
  // it would convert them.
  Choose("PrintUnitBox", 1);
  TypeLength("PrintWidthBox", QStringLiteral("20"));
  TypeLength("PrintHeightBox", QStringLiteral("30.5"));
  Type("PrintDpiBox", QStringLiteral("150"));
  // The size now follows the count, which frees the count box for the 90 typed next.
  Choose("PrintDerivesBox", 1);
  Type("SpinEdit1", QStringLiteral("90"));
  // Stores the values explicitly, before the second window reads them in its constructor.
  Settings().SaveSettings();

  MosaicSettingsWindow next(program_->Adapter(), program_->Main().Host(), Dialogs{});
  EXPECT_TRUE(Find<QGroupBox>(next, "PrintGroup")->isChecked());
  EXPECT_EQ(Find<QComboBox>(next, "PrintUnitBox")->currentIndex(), 1);
  EXPECT_DOUBLE_EQ(Find<QDoubleSpinBox>(next, "PrintWidthBox")->value(), 20.0);
  EXPECT_DOUBLE_EQ(Find<QDoubleSpinBox>(next, "PrintHeightBox")->value(), 30.5);
  EXPECT_EQ(Find<QComboBox>(next, "PrintDerivesBox")->currentIndex(), 1);
  EXPECT_EQ(next.Settings().Dpi, 150);
  EXPECT_EQ(next.Settings().TileCount, 90);
  // Before any picture the window fits a square to the print: 3000 of the 3000 x 4575 pixels.
  EXPECT_EQ(next.Settings().TileSize, 33);
  EXPECT_EQ(Find<QLabel>(next, "PrintFactsLabel")->text(),
            French("Mosaïque : 2_970 × 2_970 px — 19,8 × 19,8 po à 150 ppp — vignettes de 0,22 "
                   "po : moins de 1 cm, peu lisibles imprimées"));
}

// The kind stays chosen when a picture is opened, so that Apply makes the mosaic of the new
// picture; without a kind Apply stays disabled, whatever job ended meanwhile.
TEST_F(MosaicSettingsTest, TheKindStaysForTheNextPictureAndApplyWaitsForOne) {
  Click("btnFilters");
  auto* filters = Find<QComboBox>(program_->Filters(), "ComboBox1");
  // Down picks an entry so that the filter really runs; the end of that job is what could wrongly
  // enable Apply in the mosaic window.
  QTest::keyClick(filters, Qt::Key_Down);
  QTest::mouseClick(Find<QPushButton>(program_->Filters(), "Button1"), Qt::LeftButton);
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  Click("btnMosaique");
  EXPECT_FALSE(ApplyEnabled()) << "no kind chosen yet";

  ChooseKind(0);
  Type("SpinEdit1", QStringLiteral("20"));
  Type("SpinEdit2", QStringLiteral("20"));
  Open(Write(Gradient(30, 60), QStringLiteral("upright.png")));
  EXPECT_EQ(Find<QComboBox>(Settings(), "ComboBox1")->currentIndex(), 0);
  // The count goes along the longer side, so the label turns from horizontal to vertical with the
  // upright picture.
  EXPECT_EQ(Find<QLabel>(Settings(), "Label1")->text(),
            QStringLiteral("Nombre d'images verticales"));
  EXPECT_TRUE(ApplyEnabled());
  EXPECT_EQ(ApplyText(), QStringLiteral("Créer la mosaïque"));
  Apply();
  // Checked before the size, so that a failed job shows its own message instead of a wrong width.
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  // 20 tiles along the 60-pixel side and half as many along the 30-pixel one, without margins: 10
  // x 20 = 200 by 20 x 20 = 400.
  EXPECT_EQ(Working().PictureWidth(), 200) << "10 x 20 tiles of 20 pixels";
  EXPECT_EQ(Working().PictureHeight(), 400);
}

// The box sits below the facts line, inside its parent, and can be ticked before a kind is chosen.
TEST_F(MosaicSettingsTest, ShownPictureBoxExtendsTheWindowDownwards) {
  auto* box = Find<QCheckBox>(Settings(), "ShownPictureBox");
  EXPECT_EQ(box->text(), QStringLiteral("Mosaïque de l'image affichée"));
  EXPECT_FALSE(box->isChecked());
  EXPECT_TRUE(box->isEnabled()) << "before any kind: it concerns the next mosaic whatever it is";
  EXPECT_GT(box->geometry().top(), Find(Settings(), "PrintFactsLabel")->geometry().bottom());
  EXPECT_EQ(box->geometry().left(), 8);
  EXPECT_LE(box->geometry().bottom(), box->parentWidget()->height());
  // 8 + 250 + 8: the earlier controls' width with the same border on both sides, so the page grew
  // downwards and not sideways.
  EXPECT_EQ(box->parentWidget()->width(), 266);
}

// Builds a program of its own, without the fixture, because the language has to be in place before
// the windows make their texts.
TEST(PrintFactsTest, InEnglishWithEnglishFigures) {
  // Declared before the program, so it is made first and destroyed last; the program's texts have
  // it for their whole life.
  const Translations english(QLocale(QLocale::English, QLocale::UnitedKingdom));
  ASSERT_TRUE(english.English());
  ProgramOptions options;
  // No waiting on the splash screen, and a callback that does nothing, so that ending the program
  // cannot end the test run.
  options.splash_interval_ms = 0;
  options.end_program = [] {};
  Program program(options);
  // No picture yet: a square of 80 x 80 tiles of 40 pixels.
  EXPECT_EQ(Find<QLabel>(program.MosaicSettings(), "PrintFactsLabel")->text(),
            QString::fromUtf8("Mosaic: 3,200 × 3,200 px — 27.1 × 27.1 cm at 300 dpi — tiles of "
                              "0.3 cm: under 1 cm, hard to make out in print"));
  EXPECT_EQ(Find<QGroupBox>(program.MosaicSettings(), "PrintGroup")->title(),
            QStringLiteral("Print size"));
}

}  // namespace
}  // namespace tesserine
