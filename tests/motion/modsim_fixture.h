#pragma once
// The motion core on the modsim process through "unix:PATH", on real threads and time: a
// private directory, modsim on a socket there (with the test's own options), and the
// motor opened on it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "modsimchild.h"
#include "motion_fixture.h"
#include "tempdir.h"

namespace motiontest {

class ModSimMotionTest : public MotionTest {
 protected:
  // `name`: the directory's; `options`: modsim's own, after its socket.
  ModSimMotionTest(const char* name, std::vector<std::string> options)
      : dir_(name), socket_(dir_.File("module.sock")), modsim_(Arguments(socket_, options)) {}

  void SetUp() override {
    MotionTest::SetUp();
    using testsupport::ModSimProgram;
    ASSERT_NE(std::getenv("PROJECT_BUILD_DIR"), nullptr) << "PROJECT_BUILD_DIR is not set";
    ASSERT_EQ(access(ModSimProgram().c_str(), X_OK), 0) << ModSimProgram() << " is not built";
    ASSERT_TRUE(dir_.ok());
    ASSERT_TRUE(modsim_.started());
    ASSERT_EQ(modsim_.WaitForLine("listening"), "listening " + socket_);
    ASSERT_TRUE(motinter::InitMotor(&sink, {"unix:" + socket_}));
  }

  testsupport::TempDir dir_;
  std::string socket_;
  testsupport::ModSimChild modsim_;

 private:
  static std::vector<std::string> Arguments(const std::string& socket,
                                            std::vector<std::string> options) {
    options.insert(options.begin(), {"--socket", socket});
    return options;
  }
};

}  // namespace motiontest
