// The main of every widget test binary: one QApplication for all tests, made
// as the program makes it, on Qt's offscreen platform unless the caller chose
// another one (test listing at build time runs without the test environment,
// and without a display). The dialogs speak Japanese whatever the machine's
// locale, as the tests read their texts; a test of the English face installs
// it itself. Settings go to a directory of their own, never the user's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>

#include "platform/ui/dialog.h"

int main(int argc, char** argv) {
  rnmap::PrepareToolkit();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  rnmap::InstallTranslations(QLocale(QLocale::Japanese, QLocale::Japan));
  return RUN_ALL_TESTS();
}
