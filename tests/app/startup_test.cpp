// Start-up: the splash window, then the main window; the tool windows' style and places; what
// closing a window does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QTimer>

#include "app/about_window.h"
#include "app/filter_window.h"
#include "app/folder_source_window.h"
#include "app/web_search_window.h"
#include "program_fixture.h"

namespace tesserine {
namespace {

// Starts the program, or one of its windows alone, and checks what shows, where, in what style,
// and what ends the event loop. The tests that need the whole program build it from QuietOptions,
// which turns an error box into a test failure and sets how long the splash window stays. It
// leaves `end_program` unset, so closing the main window takes the program's own way out. RunLoop
// then tells the two outcomes apart by exit code: the program's own, or 42 when the time ran out.
ProgramOptions QuietOptions(int splash_ms) {
  ProgramOptions options;
  options.dialogs.ShowError = [](QWidget*, const QString& message) {
    ADD_FAILURE() << message.toStdString();
  };
  options.splash_interval_ms = splash_ms;
  return options;
}

TEST(StartupTest, SplashThenMainWindowNeverBoth) {
  Program program(QuietOptions(50));
  SplashWindow& splash = program.Splash();
  MainWindow& main = program.Main();
  // No events are processed before WaitFor below, so the splash timer cannot fire during these
  // checks, however slow the machine.
  EXPECT_TRUE(splash.isVisible());
  EXPECT_FALSE(main.isVisible());
  for (QWidget* tool : std::initializer_list<QWidget*>{
           &program.Filters(), &program.MosaicSettings(), &program.About(), &program.FolderSource(),
           &program.WebSearch()}) {
    EXPECT_FALSE(tool->isVisible());
  }
  EXPECT_EQ(splash.size(), QSize(365, 365));
  EXPECT_TRUE(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(splash.testAttribute(Qt::WA_TranslucentBackground));
  // One step of an opacity kept in a byte is 1/255, about 0.0039, so the tolerance allows for
  // rounding by one step but not by two.
  EXPECT_NEAR(splash.windowOpacity(), 250.0 / 255.0, 0.005);
  EXPECT_EQ(splash.windowTitle(), QStringLiteral("TESSERINE"));

  // The 1 ms timer samples both windows while WaitFor runs the event loop, and `|=` keeps a single
  // overlap until the check at the end.
  bool both = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout,
                   [&] { both |= splash.isVisible() && main.isVisible(); });
  watch.start(1);
  ASSERT_TRUE(WaitFor([&] { return main.isVisible(); }));
  EXPECT_FALSE(splash.isVisible());
  EXPECT_FALSE(both);
  EXPECT_EQ(main.windowTitle(), QStringLiteral("TESSERINE"));
  EXPECT_EQ(main.pos(), QPoint(2, 2));
}

TEST(StartupTest, TheWindowsUseTheTahomaBuiltIntoTheProgram) {
  SetProgramFont();
  // QFontInfo reports the font actually found, not the one asked for, so a substitute for Tahoma
  // would show here.
  const QFontInfo font(QApplication::font());
  EXPECT_EQ(font.family(), QStringLiteral("Tahoma"));
  EXPECT_EQ(font.pixelSize(), 11);
}

TEST(StartupTest, SplashWaitsThreeSecondsByDefault) {
  SplashWindow splash;
  // Reading the interval checks the default without waiting for it.
  EXPECT_EQ(Find<QTimer>(splash, "splashTimer")->interval(), 3000);
  const QPixmap logo = Find<QLabel>(splash, "logoImage")->pixmap();
  EXPECT_EQ(logo.size(), QSize(365, 365));
  // The magenta key outside the rounded corners is see-through.
  const QImage picture = logo.toImage();
  EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
  // The middle of the 365 pixel logo: 365 / 2 rounds down to 182.
  EXPECT_EQ(qAlpha(picture.pixel(182, 182)), 255);
}

TEST(StartupTest, ToolWindowsShareOneStyle) {
  Program program(QuietOptions(0));
  // The mosaic settings window is placed beside the main window instead, over which it shows the
  // mosaic's preview.
  struct Case {
    QWidget* window;
    const char* caption;
    QSize size;
    // Turned off for the mosaic settings window alone, which still goes through the style checks
    // and the move below.
    bool centred_on_splash = true;
  };
  for (const Case& c :
       {Case{&program.Filters(), "Filtres graphiques", {266, 66}},
        Case{&program.MosaicSettings(), "Mosaïque d'images", {266, 875}, false},
        Case{&program.About(), "A propos de", {365, 473}},
        Case{&program.FolderSource(), "Choix du dossier des mosaïques", {550, 311}},
        Case{&program.WebSearch(),
             "Rechercher sur internet les mosaïques",
             {550, 290 + WebSearchWindow::kProviderRow + WebSearchWindow::kStateRow}}}) {
    EXPECT_EQ(c.window->windowTitle(), QString::fromUtf8(c.caption));
    EXPECT_EQ(c.window->size(), c.size) << c.caption;
    EXPECT_NEAR(c.window->windowOpacity(), 200.0 / 255.0, 0.005) << c.caption;
    // windowType() leaves out the hint flags, so equality holds although the window also stays on
    // top.
    EXPECT_EQ(c.window->windowType(), Qt::Tool) << c.caption;
    EXPECT_TRUE(c.window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << c.caption;

    // Centred on the splash window at its first showing, then where the user left it.
    c.window->show();
    const QRect splash = program.Splash().frameGeometry();
    // Within the rounding of halves and the frame the platform adds once the window is shown.
    const QPoint off = c.window->frameGeometry().center() - splash.center();
    if (c.centred_on_splash) {
      EXPECT_LE(std::abs(off.x()), 3) << c.caption;
      EXPECT_LE(std::abs(off.y()), 3) << c.caption;
    }
    // The shift is far beyond the 3 pixels allowed above, so a window centred again at its second
    // showing would fail. The place is read back after the move, in case the platform adjusted it.
    c.window->move(c.window->pos() + QPoint(-37, 23));
    const QPoint left_at = c.window->pos();
    c.window->close();
    EXPECT_FALSE(c.window->isVisible());
    c.window->show();
    EXPECT_EQ(c.window->pos(), left_at) << c.caption;
    c.window->hide();
  }
}

TEST(StartupTest, AboutWindowShowsLogoVersionAndHidesOnOk) {
  AboutWindow about;
  about.show();
  EXPECT_EQ(Find<QLabel>(about, "Label2")->text(),
            QStringLiteral("Version " TESSERINE_VERSION " fr"));
  EXPECT_FALSE(Find<QLabel>(about, "Label1")->text().isEmpty());
  EXPECT_EQ(Find<QLabel>(about, "logoImage")->geometry(), QRect(0, 0, 365, 365));
  auto* ok = Find<QPushButton>(about, "Button1");
  EXPECT_EQ(ok->text(), QStringLiteral("OK"));
  // Margins of 8 around a button 25 high at the bottom of the 365 x 473 window: top 440, width 365
  // - 2 * 8 = 349.
  EXPECT_EQ(ok->geometry(), QRect(8, 473 - 8 - 25, 349, 25));
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_FALSE(about.isVisible());
}

// Runs the event loop with `act` first; returns the loop's exit code, 42 when nothing ended it
// within the time allowed.
int RunLoop(const std::function<void()>& act, int allowed_ms) {
  // The zero timer holds `act` back until exec() runs, since a request to quit made before that
  // would be lost.
  QTimer::singleShot(0, act);
  QTimer::singleShot(allowed_ms, [] { QCoreApplication::exit(42); });
  return QCoreApplication::exec();
}

TEST(StartupTest, ClosingAToolWindowKeepsTheProgramRunning) {
  Program program(QuietOptions(0));
  ASSERT_TRUE(WaitFor([&] { return program.Main().isVisible(); }));
  const int code = RunLoop(
      [&] {
        program.About().show();
        program.About().close();
        program.MosaicSettings().show();
        program.MosaicSettings().close();
      },
      300);
  // Here 42 is the success: the loop lasted the full 300 ms.
  EXPECT_EQ(code, 42);
  EXPECT_FALSE(program.About().isVisible());
  EXPECT_TRUE(program.Main().isVisible());
}

TEST(StartupTest, ClosingTheMainWindowEndsTheProgram) {
  Program program(QuietOptions(0));
  ASSERT_TRUE(WaitFor([&] { return program.Main().isVisible(); }));
  // Left open on purpose: a tool window still showing must not keep the program alive.
  program.About().show();
  const int code = RunLoop([&] { program.Main().close(); }, 5000);
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace tesserine
