// GoogleTest main for tests that need a QApplication; offscreen unless told otherwise.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Without XDG_RUNTIME_DIR Qt makes /tmp/runtime-$USER and leaves it there. This program,
  // and the programs its tests start, get one that goes when it ends.
  std::optional<QTemporaryDir> runtimeDir;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    runtimeDir.emplace();
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir->path()));
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
