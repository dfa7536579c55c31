#pragma once
// A TMotorForm in-process on the embedded simulated module, with its configuration in a
// temporary directory and a free loopback port, and raw QTcpSocket peers to talk to it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hostmain.h"
#include "inifile.h"
#include "inifile_testing.h"
#include "inttext.h"
#include "logpane.h"
#include "motinter.h"
#include "motinter_testing.h"
#include "noticeevent.h"
#include "processguard.h"
#include "simdriver.h"
#include "simmodule.h"
#include "usb.h"
#include "qt_loopback.h"

namespace hosttest {

inline constexpr const char* kPassword = "geheim";

using host::TMotorForm;
using testsupport::FreePort;
using testsupport::WaitUntil;

// A raw client: collects every byte the host sends, in order.
class Peer {
 public:
  explicit Peer(int port, const QHostAddress& address = QHostAddress::LocalHost) {
    QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { received_ += socket_.readAll(); });
    QObject::connect(&socket_, &QTcpSocket::disconnected, [this] { closed_ = true; });
    socket_.connectToHost(address, quint16(port));
  }
  bool WaitConnected() {
    return WaitUntil([this] { return socket_.state() == QAbstractSocket::ConnectedState; });
  }
  void Send(const QByteArray& text) {
    socket_.write(text);
    socket_.flush();
  }
  // Waits until everything received so far equals `text`.
  bool WaitFor(const QByteArray& text, int ms = 5000) {
    return WaitUntil([&] { return received_ == text; }, ms);
  }
  // Waits until `text` occurs in what was received.
  bool WaitContains(const QByteArray& text, int ms = 5000) {
    return WaitUntil([&] { return received_.contains(text); }, ms);
  }
  bool WaitClosed() {
    return WaitUntil([this] { return closed_; });
  }
  QByteArray& Received() { return received_; }
  void Clear() { received_.clear(); }
  void Close() { socket_.disconnectFromHost(); }

 private:
  QTcpSocket socket_;
  QByteArray received_;
  bool closed_ = false;
};

// Records every notice posted to the window before the window's own handler sees it
// (the filter installed last on the application runs first).
class NoticeSpy : public QObject {
 public:
  NoticeSpy() { qApp->installEventFilter(this); }
  ~NoticeSpy() override { qApp->removeEventFilter(this); }
  std::vector<motinter::MotorNotice> notices;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == NoticeEvent::kType)
      notices.push_back(static_cast<NoticeEvent*>(event)->notice());
    return false;
  }
};

class HostWindowTest : public ::testing::Test {
 protected:
  HostWindowTest() {
    guard_.Resets([] {
      SetIniReplaceFailsForTesting(false);
      motinter::ResetMotorSettings();
      InstallEmbeddedSimModule(nullptr);
    });
  }

  void SetUp() override {
    module_ = std::make_shared<SimModule>();
    InstallEmbeddedSimModule(module_);
    ASSERT_TRUE(dir_.isValid());
    port_ = FreePort();
    ASSERT_NE(port_, 0);
  }

  std::string IniPath() const { return dir_.filePath("tarvex.ini").toStdString(); }

  // The configuration: port, password and the simulated module, plus `extra` lines
  // (full sections, e.g. "[MOTOR]\nWithPulses=0\n").
  std::string IniText(const std::string& device = "sim", const std::string& extra = "") const {
    return "[IP]\nPORT=" + std::to_string(port_) + "\nPassword=" + kPassword +
           "\n[USB]\nDevice=" + device + "\n" + extra;
  }

  void WriteIni(const std::string& text) {
    std::ofstream out(IniPath(), std::ios::binary | std::ios::trunc);
    out << text;
  }

  std::string ReadIni() const {
    std::ifstream in(IniPath(), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  // Starts the host and lets the start-up's position notice arrive.
  TMotorForm& StartHost(const std::string& iniText) {
    WriteIni(iniText);
    window_ = std::make_unique<TMotorForm>(IniPath());
    window_->show();
    QCoreApplication::processEvents();
    return *window_;
  }
  TMotorForm& StartHost() {
    TMotorForm& window = StartHost(IniText());
    EXPECT_TRUE(WaitUntil([&] { return !Field("eIst")->text().isEmpty(); }));
    return window;
  }

  // A peer that is connected and logged in, with its received bytes cleared.
  std::unique_ptr<Peer> LoggedInPeer() {
    auto peer = std::make_unique<Peer>(port_);
    EXPECT_TRUE(peer->WaitConnected());
    peer->Send(kPassword);
    EXPECT_TRUE(peer->WaitFor("ok, Zugang erlaubt"));
    peer->Clear();
    return peer;
  }

  template <typename T = QWidget>
  T* Child(const char* name) const {
    return window_->findChild<T*>(QString::fromLatin1(name));
  }
  QLineEdit* Field(const char* name) const { return Child<QLineEdit>(name); }
  QAction* Item(const char* name) const { return Child<QAction>(name); }
  QStringList LogLines() const { return window_->Log()->Lines(); }
  QString LastLogLine() const {
    const QStringList lines = LogLines();
    return lines.isEmpty() ? QString("<empty log>") : lines.last();
  }

  // The error boxes the window has open (they do not block).
  std::vector<QMessageBox*> OpenErrorBoxes() const {
    std::vector<QMessageBox*> boxes;
    for (QMessageBox* box : window_->findChildren<QMessageBox*>())
      if (box->isVisible()) boxes.push_back(box);
    return boxes;
  }

  // Declared before the window: the window shuts the motor down itself before the reset.
  testsupport::ProcessGuard guard_;
  QTemporaryDir dir_;
  int port_ = 0;
  std::shared_ptr<SimModule> module_;
  std::unique_ptr<TMotorForm> window_;
};

}  // namespace hosttest
