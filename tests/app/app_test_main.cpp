#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "app/program.h"

namespace {

// Every test starts as a first run: nothing remembered from an earlier test.
class ForgetSettings : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { QSettings().clear(); }
};

}  // namespace

int main(int argc, char** argv) {
  // The windows are real but drawn off screen, so the tests need no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setOrganizationName(QStringLiteral("tesserine-tests"));
  QApplication::setApplicationName(QStringLiteral("tesserine-tests"));
  // What the program remembers between runs goes to a folder of this run, never the user's.
  const QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetSettings);
  tesserine::SetProgramFont();
  return RUN_ALL_TESTS();
}
