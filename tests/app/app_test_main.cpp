#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include <QApplication>

#include "app/program.h"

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
  tesserine::SetProgramFont();
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return result;
}
