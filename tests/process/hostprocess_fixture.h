#pragma once
// What the process tests of tarvex set up alike: a private directory, a free port for the
// host's clients, its configuration file, modsim on a socket in that directory and tarvex
// itself. Each test's own fixture adds its clients.
#include <charconv>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostprocess_kit.h"

namespace hostprocess {

class HostProcessFixture : public ::testing::Test {
 protected:
  static constexpr const char* kPassword = "geheim";

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    port_ = FreePort();
    ASSERT_NE(port_, 0);
  }

  std::string SocketPath() const { return dir_.filePath("m.sock").toStdString(); }

  // tarvex.ini with the client port, `passwordLine` and the module `device`.
  std::string HostIni(const std::string& device,
                      const std::string& passwordLine = std::string("Password=") + kPassword) const {
    return "[IP]\nPORT=" + std::to_string(port_) + "\n" + passwordLine + "\n[USB]\nDevice=" +
           device + "\n";
  }

#ifndef _WIN32  // modsim serves a Unix-domain socket
  // modsim on the directory's socket, once it listens.
  void StartModSim(double speed = 40.0) {
    char number[32];
    const auto written = std::to_chars(number, number + sizeof number, speed);
    modsim_ = std::make_unique<ModSimChild>(std::vector<std::string>{
        "--socket", SocketPath(), "--speed", std::string(number, written.ptr)});
    ASSERT_TRUE(modsim_->WaitListening());
  }
#endif

  // tarvex with `ini` as its file, once it has loaded the module's driver.
  void StartHost(const std::string& ini, const std::function<void()>& inChild = {}) {
    host_ = std::make_unique<Host>(dir_.filePath("tarvex.ini"), ini, inChild);
    ASSERT_TRUE(host_->WaitLog("ok, Motortreiber geladen")) << host_->Log().toStdString();
  }

#ifndef _WIN32
  // modsim, then tarvex on it (`extraIni` appended to its file), once modsim has seen it
  // connect.
  void StartHostOnModSim(double speed = 40.0, const std::string& extraIni = "") {
    ASSERT_NO_FATAL_FAILURE(StartModSim(speed));
    ASSERT_NO_FATAL_FAILURE(StartHost(HostIni("unix:" + SocketPath()) + extraIni));
    ASSERT_TRUE(modsim_->WaitLine([](const std::string& l) { return l == "connected"; }));
  }
#endif

  QTemporaryDir dir_;
  int port_ = 0;
#ifndef _WIN32
  std::unique_ptr<ModSimChild> modsim_;
#endif
  std::unique_ptr<Host> host_;
};

}  // namespace hostprocess
