#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>

#include "platform/qt/QtMainDispatcher.h"

// Window tests run without a display unless QT_QPA_PLATFORM names a platform (xcb under
// xvfb-run, for instance).
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setlocale(LC_ALL, "C.UTF-8");
  TQtMainDispatcher dispatcher;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
