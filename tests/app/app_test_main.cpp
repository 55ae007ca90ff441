#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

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
  // Remembered settings and tile analyses go to a folder of this run, not the user's.
  char home[] = "/tmp/tesserine-app-tests-XXXXXX";
  if (::mkdtemp(home) != nullptr) {
    ::setenv("XDG_CONFIG_HOME", (std::string(home) + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (std::string(home) + "/cache").c_str(), 1);
  }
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
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return result;
}
