#pragma once
// Small helpers of the Qt tests: a bounded wait that keeps the event loop turning, and a
// loopback port nobody listens on.
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTest>
#include <functional>

namespace testsupport {

// Runs the event loop until `done` holds or `ms` have passed; returns `done()`.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(2);
  }
  return true;
}

// A port nobody listens on right now (0 when none could be found).
inline int FreePort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::Any, 0)) return 0;
  const int port = probe.serverPort();
  probe.close();
  return port;
}

}  // namespace testsupport
