// What a user of any desktop picture tool expects: a dropped file opens, a file named on the
// command line opens at start, the title names the file, dialogs come above the tool windows,
// and the window and the mosaic settings are as they were left at the last run.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>

#include "app/about_window.h"
#include "app/dialogs.h"
#include "app/error_text.h"
#include "app/filter_window.h"
#include "app/folder_source_window.h"
#include "app/spin_edit.h"
#include "app/web_search_window.h"
#include "imaging/error.h"
#include "program_fixture.h"
#include "test_images.h"

namespace tesserine {
namespace {

using testing_images::Gradient;

// The fixture adds a simulated file drop to the program, folder and error list it gets from
// ProgramTest. Tests that need a second run destroy program_ and build a Program of their own,
// since start-up options only act at construction.
class DesktopHabitsTest : public ProgramTest {
 protected:
  // Drops `data` on the main window as a file manager would; true when the drag was accepted.
  bool Drop(const QMimeData& data) {
    const QPoint at = Main().View().geometry().center();
    // Both events are sent straight to the main window and handled before sendEvent returns, so
    // their accepted flags can be read at once. Qt creates them ignored; only a handler that
    // accepts them changes that.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&Main(), &enter);
    // A desktop sends no drop after a refused drag, so the drop event is not sent here either.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&Main(), &drop);
    return drop.isAccepted();
  }
};

TEST_F(DesktopHabitsTest, ADroppedPictureFileOpensAndNamesTheWindow) {
  const Image picture = Gradient(50, 40);
  const QString path = Write(picture, QStringLiteral("dropped.png"));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  ASSERT_TRUE(Drop(data));
  // The drop may be answered before the picture is loaded, so the test waits for the document to
  // fill.
  ASSERT_TRUE(WaitFor([&] { return !Working().Empty(); }));
  EXPECT_EQ(Working().Picture().Base(), picture);
  EXPECT_EQ(Main().windowTitle(), QStringLiteral("dropped.png - TESSERINE"));
  EXPECT_TRUE(Button("btnMosaique")->isEnabled());

  // Text, an address or two files at once are refused.
  QMimeData text;
  text.setText(QStringLiteral("hello"));
  EXPECT_FALSE(Drop(text));
  QMimeData remote;
  // The address ends in .png so that its suffix cannot be the reason for the refusal: it is
  // refused because it is not a local file.
  remote.setUrls({QUrl(QStringLiteral("https://example.org/a.png"))});
  EXPECT_FALSE(Drop(remote));
  QMimeData two;
  // The same valid picture is given twice, which leaves the number of files as the only ground for
  // refusal.
  two.setUrls({QUrl::fromLocalFile(path), QUrl::fromLocalFile(path)});
  EXPECT_FALSE(Drop(two));

  // A dropped file that is no picture is reported in French and changes nothing.
  const QString notes = folder_.filePath(QStringLiteral("notes.txt"));
  // Opening for writing creates an empty file, and the temporary QFile closes it at the end of the
  // statement.
  QFile(notes).open(QIODevice::WriteOnly);
  QMimeData wrong;
  wrong.setUrls({QUrl::fromLocalFile(notes)});
  // The drag is accepted because it carries one local file; the content is only found wrong when
  // the file is loaded.
  ASSERT_TRUE(Drop(wrong));
  ASSERT_TRUE(WaitFor([&] { return !errors_.isEmpty(); }));
  // Taking the first message also shows that the refused drops above reported nothing, as an
  // earlier message would stand here instead.
  EXPECT_EQ(errors_.front(),
            QStringLiteral("Le format du fichier « notes.txt » n'est pas pris en charge."));
  EXPECT_EQ(Working().Picture().Base(), picture);
}

TEST_F(DesktopHabitsTest, ErrorsAreWordedInFrenchFromTheirKind) {
  struct Case {
    Error error;
    const char* text;
  };
  // The arguments follow the message: a path or site first, then the numbers the sentence needs. A
  // path is cut to its file name, so /home/u/photo.jpg reads « photo.jpg », while a site address
  // stays whole. An error without a kind shows its own message with a full stop added, and a
  // cancellation gives an empty text.
  const Case cases[] = {
      {Error(ErrorKind::kTruncatedFile, "the JPEG data is truncated", {"/home/u/photo.jpg"}),
       "Le fichier « photo.jpg » est incomplet : l'image s'arrête avant sa fin."},
      {Error(ErrorKind::kPictureTooLarge, "too large", {"/tmp/big.png", "90000", "80000"}),
       "L'image « big.png » est trop grande (90000 x 80000 pixels)."},
      {Error(ErrorKind::kDiskFull, "No space left on device", {"/media/usb/mosaic.jpg"}),
       "Le disque est plein : le fichier « mosaic.jpg » n'a pas été enregistré."},
      {Error(ErrorKind::kRateLimited, "429", {"https://photos.example.org", "60"}),
       "Le site https://photos.example.org refuse pour l'instant les demandes ; réessayez dans "
       "60 secondes."},
      {Error("something without a kind"), "something without a kind."},
      {Cancelled(), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorText(c.error), QString::fromUtf8(c.text)) << c.error.what();
  }
}

TEST_F(DesktopHabitsTest, AFileOnTheCommandLineOpensOnceTheMainWindowShows) {
  const Image picture = Gradient(30, 20);
  const QString path = Write(picture, QStringLiteral("argument.png"));
  // The fixture's program goes first, so that two programs never run side by side.
  program_.reset();
  ProgramOptions options;
  // Errors are collected instead of shown, since a modal box would hold up the test until someone
  // closed it.
  options.dialogs.ShowError = [this](QWidget*, const QString& message) { errors_ << message; };
  options.splash_interval_ms = 0;
  options.end_program = [] {};
  options.open_at_start = path;
  Program program(options);
  // The window can be visible before the picture is in, so both conditions are awaited together.
  ASSERT_TRUE(WaitFor([&] { return program.Main().isVisible() && !program.Doc().Empty(); }));
  EXPECT_EQ(program.Doc().Picture().Base(), picture);
  EXPECT_EQ(program.Main().windowTitle(), QStringLiteral("argument.png - TESSERINE"));
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(DesktopHabitsTest, DialogsStayAboveTheToolWindows) {
  Click("btnAbout");
  QWidget& about = program_->About();
  ASSERT_TRUE(about.isVisible());
  ASSERT_TRUE(about.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // The about window must be active before the error box opens, because the box is expected to
  // take the active window as its parent, not the one passed to ShowError.
  about.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&about));

  // The program's own error box, as the desktop shows it, looked at while it is up.
  bool checked = false;
  // ShowError blocks in the box's own event loop, so the check is queued beforehand and runs
  // inside that loop. Accepting the box ends the loop and lets ShowError return.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(box->parentWidget(), &about) << "parented to the window the user is in";
    checked = true;
    box->accept();
  });
  DesktopDialogs().ShowError(&Main(), QStringLiteral("Erreur."));
  // Without this, a callback that never ran, or stopped at its null check, would leave the box
  // unexamined.
  EXPECT_TRUE(checked);
}

// A tool window shown from another window is the active one, with the keyboard in its first
// control, so that it can be used without the mouse; shown again, it is so again, and shown while
// it is up behind the main window, it comes back to the front.
TEST_F(DesktopHabitsTest, AToolWindowShownIsActiveWithTheFocusInItsFirstControl) {
  // The mosaic button that three of the cases click is enabled once a picture is open.
  Open(Write(Gradient(64, 48), QStringLiteral("picture.png")));
  struct Case {
    const char* what;
    std::function<void()> show;
    QWidget* window;
    const char* control;
  };
  const Case cases[] = {
      {"filters", [this] { Click("btnFilters"); }, &program_->Filters(), "ComboBox1"},
      {"settings", [this] { Click("btnMosaique"); }, &Settings(), "ComboBox1"},
      {"about", [this] { Click("btnAbout"); }, &program_->About(), "Button1"},
      {"folder source",
       [this] {
         // The source windows are reached through the settings: applying kind 1 brings up the
         // folder source, and kind 2 the web search.
         Click("btnMosaique");
         ChooseKind(1);
         Apply();
       },
       &program_->FolderSource(), "DirectoryListBox1"},
      {"web search",
       [this] {
         Click("btnMosaique");
         ChooseKind(2);
         Apply();
       },
       &program_->WebSearch(), "Edit1"},
  };
  const char* const showings[] = {"first showing", "shown again", "shown while up"};
  for (const Case& c : cases) {
    for (const char* showing : showings) {
      SCOPED_TRACE(std::string(c.what) + ", " + showing);
      // Comparing pointers is enough here, as showing is copied from this same array. The first
      // two passes start from a hidden window; the third leaves it up from the second.
      if (showing != showings[2]) c.window->hide();
      // The main window takes the activation first, so that the tool window cannot pass by still
      // being active from the previous pass.
      Main().activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&Main()));
      c.show();
      ASSERT_TRUE(c.window->isVisible());
      // Activation comes through the window system and may lag behind the call, so it is awaited
      // before the focus is checked.
      ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == c.window; }));
      QWidget* control = Find(*c.window, c.control);
      ASSERT_NE(control, nullptr);
      EXPECT_TRUE(control->hasFocus())
          << "the focus is in "
          << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                          : std::string("nothing"));
    }
  }
}

TEST_F(DesktopHabitsTest, SettingsAndPlacementAreRememberedBetweenRuns) {
  Settings().show();
  ChooseKind(0);
  Type("SpinEdit1", QStringLiteral("33"));
  Type("SpinEdit2", QStringLiteral("25"));
  QTest::mouseClick(Find<QAbstractButton>(Settings(), "RadioButton2"), Qt::LeftButton);
  Main().setGeometry(100, 120, 800, 500);
  Main().close();
  // The first run has to be over before the second program reads what was remembered. The test
  // main clears the settings only when a test starts, so they survive from one program to the next
  // here.
  program_.reset();

  ProgramOptions options;
  options.splash_interval_ms = 0;
  options.end_program = [] {};
  Program again(options);
  ASSERT_TRUE(WaitFor([&] { return again.Main().isVisible(); }));
  EXPECT_EQ(Find<SpinEdit>(again.MosaicSettings(), "SpinEdit1")->Value(), 33);
  EXPECT_EQ(Find<SpinEdit>(again.MosaicSettings(), "SpinEdit2")->Value(), 25);
  EXPECT_TRUE(Find<QAbstractButton>(again.MosaicSettings(), "RadioButton2")->isChecked());
  EXPECT_EQ(again.Main().size(), QSize(800, 500));
}

TEST(TranslationTest, AnEnglishSystemGetsEnglishTextsOthersTheFrenchOnes) {
  struct Case {
    QLocale locale;
    const char* hint;
    const char* settings_title;
  };
  // German stands for every language without its own texts and gets the French ones.
  for (const Case& c :
       {Case{QLocale(QLocale::English, QLocale::UnitedKingdom), "Open a picture", "Photo mosaic"},
        Case{QLocale(QLocale::French, QLocale::France), "Charger une image", "Mosaïque d'images"},
        Case{QLocale(QLocale::German, QLocale::Germany), "Charger une image",
             "Mosaïque d'images"}}) {
    // The translations must be in place before the Program is built, as its windows take their
    // texts then. Being declared first, they also outlive it within each turn of the loop.
    const Translations translations(c.locale);
    EXPECT_EQ(translations.English(), c.locale.language() == QLocale::English);
    ProgramOptions options;
    options.splash_interval_ms = 0;
    options.end_program = [] {};
    Program program(options);
    EXPECT_EQ(Find(program.Main(), "btnOpen")->toolTip(), QString::fromUtf8(c.hint));
    EXPECT_EQ(program.MosaicSettings().windowTitle(), QString::fromUtf8(c.settings_title));
  }
}

}  // namespace
}  // namespace tesserine
