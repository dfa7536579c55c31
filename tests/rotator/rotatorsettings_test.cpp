// [ROTATOR] in tarvex.ini: off unless asked for, loopback unless told otherwise.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "hostconfig.h"

namespace rotatortest {
namespace {

// Each test hands a piece of ini text to Read, which puts it in a temporary file, lets a
// HostConfig interpret that file against a QuietView and returns the rotator settings to compare.
// QuietView gives fixed answers and drops what it is told, except for the port, so no window is
// needed.
class QuietView : public HostConfigView {
 public:
  void WriteLn(const std::string&) override {}
  int ServerPort() const override { return port; }
  void SetServerPort(int p) override { port = p; }
  bool SendChangesChecked() const override { return false; }
  void SetSendChangesChecked(bool) override {}
  void SetInvertAdcChecked(bool) override {}
  void SetInvertDirChecked(bool) override {}
  void SetMotorSettings(const motinter::MotorSettings&) override {}
  std::optional<std::string> AskPassword() override { return std::nullopt; }
  void ShowError(const std::string&) override {}
  int port = 1025;
};

rotator::RotatorSettings Read(const std::string& text) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("tarvex.ini").toStdString();
  // The stream is a temporary: it is flushed and closed at the end of this statement, before
  // HostConfig gets the path.
  std::ofstream(path, std::ios::binary) << "[IP]\nPassword=x\n" << text;
  HostConfig config(path);
  QuietView view;
  config.InterpretIni(view);  // no [MOTOR] keys: the motor settings keep their defaults
  return config.Rotator();
}

TEST(RotatorSettingsTest, OffAndOnLoopbackByDefault) {
  const rotator::RotatorSettings s = Read("");
  EXPECT_EQ(s.port, 0);
  EXPECT_EQ(s.address, "127.0.0.1");
  EXPECT_EQ(s.parkAzimuth, 0);
}

TEST(RotatorSettingsTest, KeysAreReadCaseBlind) {
  // $5A is hexadecimal, 5 * 16 + 10 = 90.
  const rotator::RotatorSettings s = Read("[rotator]\nport=4533\nADDRESS=0.0.0.0\nParkAzimuth=$5A\n");
  EXPECT_EQ(s.port, 4533);
  EXPECT_EQ(s.address, "0.0.0.0");
  EXPECT_EQ(s.parkAzimuth, 90);
}

TEST(RotatorSettingsTest, ABadNumberKeepsTheDefault) {
  // 4533x begins with a usable number, but the value counts as a whole, so the port stays 0.
  const rotator::RotatorSettings s = Read("[ROTATOR]\nPort=4533x\nParkAzimuth=north\n");
  EXPECT_EQ(s.port, 0);
  EXPECT_EQ(s.parkAzimuth, 0);
}

}  // namespace
}  // namespace rotatortest
