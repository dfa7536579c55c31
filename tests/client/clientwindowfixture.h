#pragma once
// What the tests of a client window in-process against a scripted host on loopback share:
// a home of their own with no session bus, the window's pelmora.ini, its start with the
// connect dialog answered, and a wait for a text from the host to be taken in. Include in
// exactly one file of a test program (it includes isolatedhome.h).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "clientmain.h"
#include "clienttestkit.h"
#include "isolatedhome.h"
#include "logpane.h"
#include "qt_loopback.h"

using client::TMotorForm;

// No credential storage is reachable in these tests: the session bus points nowhere.
inline const bool kClientWindowIsolated = [] {
  IsolatedHome();
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelmora-test-bus");
  return true;
}();

struct IniOptions {
  QByteArray password = "pw";
  int timeout = 0;
  QByteArray server = "127.0.0.1";
  int sendChanges = 1;
  int port = -1;  // -1: the scripted host's port
};

class ClientWindowFixture : public ::testing::Test {
 protected:
  ScriptedHost host;
  std::unique_ptr<TempIni> ini;
  std::unique_ptr<TMotorForm> form;
  std::unique_ptr<DialogAnswerer> answerer;
  std::optional<int> exitCode;
  std::function<void(TMotorForm&)> onBuilt;  // runs between building the window and FormCreate

  QByteArray IniText(const IniOptions& o) {
    return "[IP]\nPORT=" + QByteArray::number(o.port < 0 ? host.Port() : o.port) +
           "\nPassword=" + o.password + "\nServername=" + o.server +
           "\nTimeout=" + QByteArray::number(o.timeout) +
           "\n[MOTOR]\nSendchanges=" + QByteArray::number(o.sendChanges) + "\n";
  }

  // Starts a client; the connect dialog is confirmed with the offered name unless
  // `answer` says otherwise.
  void Start(const QByteArray& iniText,
             std::function<std::optional<QString>(const SeenDialog&)> answer = {},
             bool ownExit = false) {
    if (!ini) ini = std::make_unique<TempIni>(iniText);
    answerer = std::make_unique<DialogAnswerer>();
    if (answer)
      answerer->answer = std::move(answer);
    else
      answerer->answer = [](const SeenDialog& d) { return std::optional<QString>(d.text); };
    form = std::make_unique<TMotorForm>();
    if (!ownExit) form->SetExitFunction([this](int code) { exitCode = code; });
    if (onBuilt) onBuilt(*form);
    form->FormCreate();
    form->show();
  }

  // Waits for `text` from the host to have been taken in (the client logs every read).
  bool Deliver(const QByteArray& text) {
    host.Send(text);
    return testsupport::WaitUntil([&] {
      const QStringList lines = form->Log()->Lines();
      return !lines.isEmpty() && lines.last() == QString::fromLatin1(text);
    });
  }
};
