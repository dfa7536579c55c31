#pragma once
// Small helpers of the Qt tests: a bounded wait that keeps the event loop turning, and a
// loopback port nobody listens on.
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTest>
#include <functional>
#include <random>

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

// A port nobody listens on right now (0 when none could be found). It is drawn below the
// system's range of ephemeral ports (32768 and up on Linux), where the local ends of other
// tests' outgoing connections (a flood opens thousands) could take it before the program
// under test binds it.
inline int FreePort() {
  static std::mt19937 draw(std::random_device{}());
  std::uniform_int_distribution<int> below(20000, 32767);
  for (int attempt = 0; attempt < 200; ++attempt) {
    QTcpServer probe;
    const int port = below(draw);
    if (probe.listen(QHostAddress::Any, quint16(port))) return port;
  }
  return 0;
}

}  // namespace testsupport
