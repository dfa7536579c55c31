// Port access: the command block, the handle's life, and a device that is not there, on
// every platform (the unix driver's own tests are in usb_socket_test.cpp).
#include "usb.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "portaccess_fixture.h"
#include "simdriver.h"
#include "simmodule.h"

using namespace std::chrono_literals;

namespace {

TEST_F(PortAccess, CommandBlockIsOpcodePortValueAsLittleEndianWord) {
  EXPECT_EQ(CommandBlock(kOpWritePort, 1, 0xAB), 0x00AB0115u);
  EXPECT_EQ(CommandBlock(kOpReadPort, 0, 0), 0x00000014u);
  EXPECT_EQ(CommandBlock(kOpWritePort, 0x0102, 0x00), 0x00010215u);  // high port byte shows
}

class NoModule : public PortAccess, public ::testing::WithParamInterface<std::string> {};

TEST_P(NoModule, OpenFailsAndEveryPortOperationFails) {
  EXPECT_FALSE(OpenMotorDevice({GetParam()}));
  EXPECT_EQ(DeviceHandle.load(), kInvalidDeviceHandle);
  EXPECT_FALSE(WriteDevicePort(1, 0x08));
  std::uint8_t value = 0xEE;
  EXPECT_FALSE(ReadDevicePort(0, value));
  EXPECT_EQ(value, 0);  // a failed read delivers 0
  EXPECT_FALSE(CloseMotorDevice());
}

INSTANTIATE_TEST_SUITE_P(Names, NoModule,
                         ::testing::Values(std::string(kDefaultMotorDevice), "unix:/nonexistent/mod.sock",
                                           "unix:", "", "sim2"));

// A device that does not open says why, in the system's words; an open clears that.
TEST_F(PortAccess, FailedOpenGivesTheSystemsReasonAndASuccessfulOneClearsIt) {
#ifdef _WIN32
  EXPECT_FALSE(OpenMotorDevice({"\\\\.\\NoSuchModule_0"}));
  const std::string why = MotorDeviceOpenError();
  EXPECT_EQ(why.rfind("\\\\.\\NoSuchModule_0: ", 0), 0u) << why;
  EXPECT_NE(why.find("(Fehler 2)"), std::string::npos) << why;  // ERROR_FILE_NOT_FOUND
#else
  EXPECT_FALSE(OpenMotorDevice({"unix:/nonexistent/mod.sock"}));
  EXPECT_EQ(MotorDeviceOpenError(), "unix:/nonexistent/mod.sock: No such file or directory (errno 2)");
  EXPECT_FALSE(OpenMotorDevice({"unix:" + std::string(200, 'x')}));
  EXPECT_NE(MotorDeviceOpenError().find("(errno 36)"), std::string::npos);  // ENAMETOOLONG
#endif
  ASSERT_TRUE(OpenMotorDevice({"sim"}));
  EXPECT_EQ(MotorDeviceOpenError(), "");
  EXPECT_TRUE(CloseMotorDevice());
}

TEST_F(PortAccess, DefaultDeviceNameIsTheModulesDriver) {
  EXPECT_EQ(DeviceChoice{}.name, "\\\\.\\Quentarusb_0");
}

TEST_F(PortAccess, SimSettingsInTheChoiceInstallAFreshEmbeddedModule) {
  const auto before = EmbeddedSimModule();
  ASSERT_TRUE(OpenMotorDevice({"sim", SimModuleConfig{40.0, 0ms, 90.0}}));
  EXPECT_NE(EmbeddedSimModule(), before);
  EXPECT_NEAR(EmbeddedSimModule()->ShaftAngle(), 90.0, 1e-9);
  const auto installed = EmbeddedSimModule();
  ASSERT_TRUE(OpenMotorDevice({"sim"}));  // without settings the module stays
  EXPECT_EQ(EmbeddedSimModule(), installed);
}

TEST(EmbeddedSimModule, IsOneInstanceUntilReplaced) {
  const auto first = EmbeddedSimModule();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(EmbeddedSimModule(), first);
  auto own = std::make_shared<SimModule>();
  InstallEmbeddedSimModule(own);
  EXPECT_EQ(EmbeddedSimModule(), own);
  InstallEmbeddedSimModule(nullptr);
  EXPECT_NE(EmbeddedSimModule(), own);  // a fresh one is made on next use
}

TEST_F(PortAccess, ClosingANeverOpenedDeviceFailsAndLeavesTheHandleInvalid) {
  EXPECT_EQ(DeviceHandle.load(), kInvalidDeviceHandle);
  EXPECT_FALSE(CloseMotorDevice());
  EXPECT_EQ(DeviceHandle.load(), kInvalidDeviceHandle);
}

TEST_F(PortAccess, SimDeviceReachesTheEmbeddedModule) {
  auto clock = std::make_shared<ManualClock>();
  auto module = std::make_shared<SimModule>(clock, SimModuleConfig{40.0, 0ms, 180.0});
  InstallEmbeddedSimModule(module);
  ASSERT_TRUE(OpenMotorDevice({"sim"}));
  EXPECT_NE(DeviceHandle.load(), kInvalidDeviceHandle);

  std::uint8_t raw = 0;
  ASSERT_TRUE(ReadDevicePort(0, raw));
  EXPECT_EQ(raw, 127);
  ASSERT_TRUE(WriteDevicePort(1, 0x08));
  std::uint8_t latch = 0;
  ASSERT_TRUE(ReadDevicePort(1, latch));
  EXPECT_EQ(latch, 0x08);
  clock->Advance(1s);
  ASSERT_TRUE(ReadDevicePort(0, raw));
  EXPECT_EQ(raw, 255 - 156);  // 220 degrees

  module->SetAnswering(false);
  EXPECT_FALSE(WriteDevicePort(1, 0x00));
  EXPECT_FALSE(ReadDevicePort(0, raw));
  module->SetAnswering(true);
  EXPECT_TRUE(WriteDevicePort(1, 0x00));
  ASSERT_EQ(module->Port1Writes().size(), 2u);
}

TEST_F(PortAccess, CloseEndsPortAccessAndASecondCloseFails) {
  ASSERT_TRUE(OpenMotorDevice({"sim"}));
  EXPECT_TRUE(CloseMotorDevice());
  EXPECT_EQ(DeviceHandle.load(), kInvalidDeviceHandle);
  EXPECT_FALSE(WriteDevicePort(1, 0x00));
  std::uint8_t value;
  EXPECT_FALSE(ReadDevicePort(0, value));
  EXPECT_FALSE(CloseMotorDevice());
}

TEST_F(PortAccess, ReopeningGivesAWorkingDevice) {
  ASSERT_TRUE(OpenMotorDevice({"sim"}));
  const auto first = DeviceHandle.load();
  ASSERT_TRUE(CloseMotorDevice());
  ASSERT_TRUE(OpenMotorDevice({"sim"}));
  EXPECT_NE(DeviceHandle.load(), first);  // a stale copy of the old handle reaches nothing
  EXPECT_TRUE(WriteDevicePort(1, 0x00));
}

// Devices that open here: the embedded module everywhere and, on Windows, a device of the
// system (the null device) opened through the real driver, whose handle values the system
// hands out again once they are closed.
std::vector<std::string> OpeningDevices() {
  std::vector<std::string> names{"sim"};
#ifdef _WIN32
  names.push_back("\\\\.\\NUL");
#endif
  return names;
}

class Reopen : public PortAccess, public ::testing::WithParamInterface<std::string> {};

TEST_P(Reopen, EveryOpenGetsAHandleNoEarlierOpenHad) {
  std::set<std::intptr_t> seen;
  for (int round = 0; round < 4; ++round) {
    ASSERT_TRUE(OpenMotorDevice({GetParam()})) << "round " << round;
    const auto handle = DeviceHandle.load();
    EXPECT_NE(handle, kInvalidDeviceHandle);
    EXPECT_TRUE(seen.insert(handle).second) << "handle " << handle << " came back";
    if (round % 2 == 0) {  // else the next open replaces it
      ASSERT_TRUE(CloseMotorDevice());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, Reopen, ::testing::ValuesIn(OpeningDevices()),
                         [](const auto& info) { return info.index == 0 ? "sim" : "system"; });

}  // namespace
