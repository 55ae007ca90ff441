#include <gtest/gtest.h>

#include <QApplication>

#include "app/program.h"

int main(int argc, char** argv) {
  // The windows are real but drawn off screen, so the tests need no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  tesserine::SetProgramFont();
  return RUN_ALL_TESTS();
}
