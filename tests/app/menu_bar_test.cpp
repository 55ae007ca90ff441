// The menu bar: its menus and entries, one action for each command shared with the command bar,
// the keys of the commands, and the recent files.
#include <gtest/gtest.h>

#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

#include "app/filter_window.h"
#include "app/status_bar.h"
#include "imaging/zoom.h"
#include "program_fixture.h"
#include "test_images.h"

namespace tesserine {
namespace {

using testing_images::Gradient;

// Fixture for the menu tests, on top of the running program that ProgramTest sets up. Its helpers
// look widgets up by object name in the main window, so renaming a menu there breaks these tests
// even when nothing visible changes.
class MenuBarTest : public ProgramTest {
 protected:
  QMenuBar* Bar() { return Find<QMenuBar>(Main(), "menuBar"); }
  QMenu* Menu(const char* name) { return Find<QMenu>(Main(), name); }
  // A menu's entries as shown, separators left out.
  static QStringList Entries(QMenu* menu) {
    // Texts come back raw, with their mnemonic ampersands, so expected lists must hold them too:
    // "&1 f5.png", not "1 f5.png". A submenu counts as one entry under its title, and greyed
    // entries are listed like the others.
    QStringList texts;
    for (const QAction* action : menu->actions()) {
      if (!action->isSeparator()) texts << action->text();
    }
    return texts;
  }
  // The recent files' menu as the user opens it.
  QMenu* ShownRecentMenu() {
    QMenu* menu = Menu("menuRecent");
    // Emitting the signal by hand refreshes the entries without popping the menu up. Callers read
    // them straight afterwards, so the refill has to happen within the emit, and a list of actions
    // taken earlier should be fetched again.
    emit menu->aboutToShow();
    return menu;
  }
  // Key shortcuts act in the active window, so call this before sending keys to the main window,
  // and again after another window has been shown. A failed ASSERT_TRUE returns from this helper
  // only.
  void ActivateMain() {
    Main().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Main()));
  }
};

TEST_F(MenuBarTest, MenusListTheCommandsAboveTheCommandBar) {
  struct Case {
    const char* menu;
    const char* title;
    QStringList entries;
  };
  const Case cases[] = {
      {"menuFile",
       "&Fichier",
       {"Ouvrir…", "Fichiers récents", "Enregistrer", "Enregistrer sous…", "Quitter"}},
      {"menuEdit", "É&dition", {"Annuler", "Rétablir", "Arrêter"}},
      {"menuPicture", "&Image", {"Appliquer un filtre…", "Créer la mosaïque…"}},
      {"menuView",
       "A&ffichage",
       {"Ajuster la taille de l'image", "Zoomer", "Dézoomer", "Taille réelle"}},
      {"menuHelp", "&Aide", {"Aide en ligne", "A propos de TESSERINE"}},
  };
  const QList<QAction*> menus = Bar()->actions();
  // Stops the test on a different count, since the loop indexes both lists by the same position;
  // that also pins the order of the menus.
  ASSERT_EQ(menus.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(menus[static_cast<qsizetype>(i)]->menu(), Menu(c.menu)) << c.menu;
    EXPECT_EQ(Menu(c.menu)->title(), QString::fromUtf8(c.title));
    EXPECT_EQ(Entries(Menu(c.menu)), c.entries) << c.menu;
  }
  QWidget* bar = Find(Main(), "coolBar");
  EXPECT_EQ(Bar()->geometry().top(), 0);
  EXPECT_GT(Bar()->height(), 0);
  // QRect::bottom() is the last row inside the rectangle, hence the + 1: a menu bar 24 pixels high
  // has its bottom at 23, and the command bar must start at 24.
  EXPECT_EQ(bar->geometry().top(), Bar()->geometry().bottom() + 1);
}

// The button and the menu entry of a command are one action: one text in the menu, the designed
// hint on the button, enabled together.
TEST_F(MenuBarTest, ButtonsAndMenuEntriesShareTheirAction) {
  struct Case {
    const char* button;
    const char* action;
    const char* menu;
    const char* menu_text;
    const char* hint;
    bool enabled_at_start;
  };
  const Case cases[] = {
      {"btnOpen", "actionOpen", "menuFile", "Ouvrir…", "Charger une image", true},
      {"btnSave", "actionSave", "menuFile", "Enregistrer", "Sauver la mosaïque", false},
      {"btnFilters", "actionFilters", "menuPicture", "Appliquer un filtre…", "Appliquer un filtre",
       false},
      {"btnMosaique", "actionMosaic", "menuPicture", "Créer la mosaïque…", "Créer la mosaïque",
       false},
      {"btnUndo", "actionUndo", "menuEdit", "Annuler", "Annuler la dernière action", false},
      {"btnFit", "actionFit", "menuView", "Ajuster la taille de l'image",
       "Ajuster la taille de l'image", false},
      {"btnAbout", "actionAbout", "menuHelp", "A propos de TESSERINE", "A propos de TESSERINE",
       true},
      {"btnHelp", "actionHelp", "menuHelp", "Aide en ligne", "Aide en ligne", true},
  };
  for (const Case& c : cases) {
    auto* button = Find<QToolButton>(Main(), c.button);
    QAction* action = Action(c.action);
    // Compares pointers, not texts: two actions that merely look alike would fail, as their
    // enabled states could drift apart.
    EXPECT_EQ(button->defaultAction(), action) << c.button;
    EXPECT_TRUE(Menu(c.menu)->actions().contains(action)) << c.action;
    EXPECT_EQ(action->text(), QString::fromUtf8(c.menu_text));
    EXPECT_EQ(button->toolTip(), QString::fromUtf8(c.hint)) << c.button;
    EXPECT_EQ(button->isEnabled(), c.enabled_at_start) << c.button;
    EXPECT_EQ(action->isEnabled(), c.enabled_at_start) << c.action;
  }
  // Has no button in the table above, so its state before a picture is open is checked on its own.
  EXPECT_FALSE(Action("actionSaveAs")->isEnabled());
  Open(Write(Gradient(40, 30), QStringLiteral("a.png")));
  for (const char* name : {"actionSave", "actionSaveAs", "actionFilters", "actionMosaic",
                           "actionFit", "actionZoomIn", "actionZoomOut", "actionActualSize"}) {
    EXPECT_TRUE(Action(name)->isEnabled()) << name;
  }
  EXPECT_TRUE(Button("btnSave")->isEnabled());
}

// As the buttons' hover texts, a menu entry under the mouse tells what it does in panel 0.
TEST_F(MenuBarTest, AMenuEntryUnderTheMouseTellsWhatItDoes) {
  Open(Write(Gradient(40, 30), QStringLiteral("a.png")));
  QMenu* file = Menu("menuFile");
  // A real click on the title in the bar, whose menuAction() is the action shown there. The wait
  // that follows matters because the mouse can only hover over an entry once the menu is on the
  // screen.
  QTest::mouseClick(Bar(), Qt::LeftButton, {}, Bar()->actionGeometry(file->menuAction()).center());
  ASSERT_TRUE(WaitFor([&] { return file->isVisible(); }));
  QTest::mouseMove(file, file->actionGeometry(Action("actionSaveAs")).center());
  EXPECT_TRUE(WaitFor([&] {
    return Main().Status().PanelText(0) ==
           QStringLiteral("Enregistrez votre image sous un autre nom");
  })) << Main().Status().PanelText(0).toStdString();
  // An open popup menu grabs mouse and keyboard, so it is closed before the fixture is torn down.
  file->hide();
}

TEST_F(MenuBarTest, KeysReachTheirCommandsAndNoKeyIsTakenTwice) {
  struct Case {
    const char* action;
    const char* keys;
  };
  for (const Case& c : {Case{"actionOpen", "Ctrl+O"}, Case{"actionSave", "Ctrl+S"},
                        Case{"actionSaveAs", "Ctrl+Shift+S"}, Case{"actionQuit", "Ctrl+Q"},
                        Case{"actionUndo", "Ctrl+Z"}, Case{"actionRedo", "Ctrl+Shift+Z"},
                        Case{"actionStop", "Esc"}, Case{"actionFilters", "Ctrl+F"},
                        Case{"actionMosaic", "Ctrl+M"}, Case{"actionFit", "Ctrl+0"},
                        Case{"actionZoomIn", "Ctrl++"}, Case{"actionZoomOut", "Ctrl+-"},
                        Case{"actionActualSize", "Ctrl+1"}, Case{"actionHelp", "F1"}}) {
    EXPECT_EQ(Action(c.action)->shortcut(), QKeySequence(QString::fromLatin1(c.keys))) << c.action;
  }
  QList<QKeySequence> taken;
  // Goes through every key of every action, not just the first. Qt treats a key shared by two
  // enabled actions as ambiguous and triggers neither. A command on both a button and a menu is a
  // single object here, so it isn't counted twice.
  for (const QAction* action : Main().findChildren<QAction*>()) {
    for (const QKeySequence& keys : action->shortcuts()) {
      EXPECT_FALSE(taken.contains(keys)) << keys.toString().toStdString() << " twice";
      taken << keys;
    }
  }

  Open(Write(Gradient(400, 300), QStringLiteral("a.png")));
  ActivateMain();
  QTest::keyClick(&Main(), Qt::Key_1, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(Main().View().ZoomPercent(), 100);
  QTest::keyClick(&Main(), Qt::Key_0, Qt::ControlModifier);
  // The viewport's size as if no scroll bars were shown, so the expected zoom doesn't depend on
  // whether the 100 per cent view had them.
  const QSize view = Main().View().maximumViewportSize();
  EXPECT_DOUBLE_EQ(Main().View().ZoomPercent(), *FitZoom(400, 300, view.width(), view.height()));
  QTest::keyClick(&Main(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(program_->Filters().isVisible());
  ActivateMain();
  // Sent while the filter window is still open, so that the key is also seen to replace that
  // window with the settings window.
  QTest::keyClick(&Main(), Qt::Key_M, Qt::ControlModifier);
  EXPECT_TRUE(Settings().isVisible());
  EXPECT_FALSE(program_->Filters().isVisible());
  ActivateMain();
  QTest::keyClick(&Main(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(end_requests_, 1);
  EXPECT_FALSE(Main().isVisible());
}

TEST_F(MenuBarTest, RecentFilesAreTheLastTenOpenedOrSavedNewestFirst) {
  QStringList paths;
  for (int i = 0; i < 12; ++i) {
    // Each file gets its own width, 20 + i, so that the width of the open picture tells later
    // which file an entry opened.
    paths << Write(Gradient(20 + i, 20), QStringLiteral("f%1.png").arg(i));
    Open(paths.back());
  }
  // Saving must add to the list as well. The ampersand in the name has to be doubled in the menu
  // text, where a single one would mark a mnemonic.
  Save(folder_.filePath(QStringLiteral("saved & kept.png")));
  Open(paths[5]);  // again: moved first, not listed twice
  QStringList expected = {QStringLiteral("&1 f5.png"), QStringLiteral("&2 saved && kept.png")};
  // Numbers 3 to 10 go to f11 down to f3 without f5, which is already first: f6 is 8, f4 is 9 and
  // f3 is 10. f0, f1 and f2 have dropped out. The tenth entry is written "1&0" so that its key is
  // 0.
  for (int i = 11, n = 3; i >= 3; --i) {
    if (i == 5) continue;
    expected << (n < 10 ? QStringLiteral("&%1 f%2.png").arg(n).arg(i)
                        : QStringLiteral("1&0 f%1.png").arg(i));
    ++n;
  }
  expected << QStringLiteral("Effacer la liste");
  EXPECT_EQ(Entries(ShownRecentMenu()), expected);

  // A file gone is greyed; another entry opens its file.
  ASSERT_TRUE(QFile::remove(paths[11]));
  QList<QAction*> entries = ShownRecentMenu()->actions();
  // Order is f5, saved, f11, f10, so index 2 is the removed file and index 3 is f10, 30 pixels
  // wide.
  EXPECT_FALSE(entries[2]->isEnabled()) << entries[2]->text().toStdString();
  EXPECT_TRUE(entries[3]->isEnabled());
  entries[3]->trigger();
  ASSERT_TRUE(WaitFor([&] { return Working().PictureWidth() == 20 + 10; }));
  EXPECT_EQ(Entries(ShownRecentMenu()).front(), QStringLiteral("&1 f10.png"));

  // Remembered between runs, and cleared.
  program_.reset();
  ProgramOptions options;
  options.splash_interval_ms = 0;
  options.end_program = [] {};
  Program again(options);
  // ShownRecentMenu() looks in the fixture's program, which has been destroyed by now, so the menu
  // is found and refreshed by hand in the new one.
  QMenu* menu = Find<QMenu>(again.Main(), "menuRecent");
  emit menu->aboutToShow();
  // Ten files and the clearing entry. The removed f11 still takes a place, and reopening f10 only
  // moved it to the front.
  EXPECT_EQ(Entries(menu).size(), 11);
  Find<QAction>(again.Main(), "actionClearRecent")->trigger();
  emit menu->aboutToShow();
  EXPECT_EQ(Entries(menu), QStringList{QStringLiteral("Effacer la liste")});
  EXPECT_FALSE(Find<QAction>(again.Main(), "actionClearRecent")->isEnabled());
}

}  // namespace
}  // namespace tesserine
