// The main of every widget test binary: one QApplication for all tests, made
// as the program makes it, on Qt's offscreen platform unless the caller chose
// another one (test listing at build time runs without the test environment,
// and without a display).
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/ui/dialog.h"

int main(int argc, char** argv) {
  rnmap::PrepareToolkit();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
