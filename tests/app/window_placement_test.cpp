// Where the main window goes: its frame, title bar included, over the free area of the screen at
// a first run, and a place remembered from a run on other screens brought back inside these.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include "app/status_bar.h"
#include "program_fixture.h"

namespace tesserine {
namespace {

ProgramOptions QuietOptions() {
  ProgramOptions options;
  options.dialogs.ShowError = [](QWidget*, const QString& message) {
    ADD_FAILURE() << message.toStdString();
  };
  options.splash_interval_ms = 0;
  options.end_program = [] {};
  return options;
}

// The main window of a program started now, once it is on screen.
void ShowMain(Program& program) {
  ASSERT_TRUE(WaitFor([&] { return program.Main().isVisible(); }));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&program.Main()));
  QCoreApplication::processEvents();
}

QRect FreeArea() {
  return QGuiApplication::primaryScreen()->availableGeometry();
}

TEST(WindowPlacementTest, AtAFirstRunTheFrameFillsTheFreeAreaTwoPixelsIn) {
  Program program(QuietOptions());
  ShowMain(program);
  MainWindow& main = program.Main();
  EXPECT_EQ(main.frameGeometry(), FreeArea().adjusted(2, 2, -2, -2));
  // The status bar, with its gauge and zoom, is within the screen.
  const QRect status(main.Status().mapToGlobal(QPoint(0, 0)), main.Status().size());
  EXPECT_TRUE(FreeArea().contains(status)) << status.bottom();
}

// A place saved on a larger screen or on a monitor that is gone is moved and shrunk into the free
// area; one that fits is kept.
TEST(WindowPlacementTest, ARememberedPlaceComesBackInsideTheScreen) {
  const QRect free = FreeArea();
  struct Case {
    QRect saved;
    const char* what;
    bool kept;
  };
  const QSize half = free.size() / 2;
  const Case cases[] = {
      {QRect(QPoint(5000, 4000), half), "on a monitor that is gone", false},
      {QRect(QPoint(-3000, 100), half), "on a monitor left of this one, gone", false},
      {QRect(10, 10, free.width() * 2, free.height() * 2), "larger than the screen", false},
      {QRect(free.bottomRight() - QPoint(100, 100), half), "half out", false},
      {QRect(free.topLeft() + QPoint(free.width() / 8, free.height() / 8), half), "inside", true},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The place a window of an earlier run saved.
      QWidget earlier;
      earlier.setGeometry(c.saved);
      QSettings().setValue(QStringLiteral("window/geometry"), earlier.saveGeometry());
    }
    Program program(QuietOptions());
    ShowMain(program);
    const QRect frame = program.Main().frameGeometry();
    EXPECT_TRUE(free.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    if (c.kept) {
      EXPECT_EQ(program.Main().geometry(), c.saved);
    } else if (c.saved.width() > free.width()) {
      EXPECT_EQ(frame.size(), free.size());
    } else {
      EXPECT_EQ(program.Main().size(), c.saved.size()) << "moved, not shrunk";
    }
  }
}

}  // namespace
}  // namespace tesserine
