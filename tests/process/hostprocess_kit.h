#pragma once
// build/bin/tarvex as a child process for the host's process tests, a Qt client for the
// tests the Windows build runs too, and the login of the kit's raw client (rawclient.h);
// modsim comes from the kit too (modsimchild.h). Every wait has a deadline.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "positionreport.h"
#include "qt_loopback.h"
#ifndef _WIN32
#include "modsimchild.h"
#include "rawclient.h"
#endif

namespace hostprocess {

inline QString BuildDir() {
  const QByteArray dir = qgetenv("PROJECT_BUILD_DIR");
  return dir.isEmpty() ? QStringLiteral("build") : QString::fromLocal8Bit(dir);
}

using testsupport::FreePort;

using namespace std::chrono_literals;
#ifndef _WIN32
using testsupport::IsDriveLeft;
using testsupport::IsDriveRight;
using testsupport::IsMotorOff;
using testsupport::ModSimChild;
using testsupport::WrittenValue;
#endif

// tarvex with a configuration file of its own; its log (standard error) is kept.
class Host {
 public:
  // `inChild` runs in the child before tarvex starts (a resource limit, say; POSIX only).
  Host(const QString& iniPath, const std::string& iniText,
       const std::function<void()>& inChild = {}) {
#ifndef _WIN32
    if (inChild) process_.setChildProcessModifier(inChild);
#else
    Q_ASSERT(!inChild);
#endif
    std::ofstream(iniPath.toStdString(), std::ios::binary) << iniText;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARVEX_INI", iniPath);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process_.setProcessEnvironment(env);
    process_.setProgram(BuildDir() + "/bin/tarvex");
    process_.setReadChannel(QProcess::StandardError);  // the log
    process_.start();
  }
  ~Host() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(2000);
    }
  }
  // Waits until the log holds `text`.
  bool WaitLog(const QString& text, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    for (;;) {
      log_ += QString::fromLatin1(process_.readAllStandardError());
      if (log_.contains(text)) return true;
      if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) return false;
      process_.waitForReadyRead(50);
    }
  }
  // The log so far: what arrives within a short while, however busily the host logs.
  QString Log() {
    QDeadlineTimer deadline(500);
    while (!deadline.hasExpired() && process_.waitForReadyRead(20)) {
    }
    log_ += QString::fromLatin1(process_.readAllStandardError());
    return log_;
  }
  QProcess& process() { return process_; }
  qint64 Pid() const { return process_.processId(); }
  // How often `text` occurs in the log so far.
  int LogCount(const QString& text) { return int(Log().count(text)); }

 private:
  QProcess process_;
  QString log_;
};

// A client of the host on Qt's socket, for the tests that the Windows build runs too;
// everything it receives is kept in order.
class Client {
 public:
  // Connects, retrying while the host is still starting up.
  bool Connect(int port, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
      socket_.connectToHost(QHostAddress::LocalHost, quint16(port));
      if (socket_.waitForConnected(1000)) return true;
      socket_.abort();
      QThread::msleep(50);
    }
    return false;
  }
  void Send(const QByteArray& text) {
    socket_.write(text);
    socket_.waitForBytesWritten(1000);
  }
  // Waits until what was received satisfies `done`.
  bool WaitUntil(const std::function<bool(const QByteArray&)>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    for (;;) {
      received_ += socket_.readAll();
      if (done(received_)) return true;
      if (deadline.hasExpired()) return false;
      socket_.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 50)));
    }
  }
  bool WaitContains(const QByteArray& text, int ms = 5000) {
    return WaitUntil([&](const QByteArray& r) { return r.contains(text); }, ms);
  }
  bool Login(const QByteArray& password) {
    Send(password);
    const bool ok = WaitContains("ok, Zugang erlaubt");
    Drain();
    return ok;
  }
  QByteArray& Received() { return received_; }
  // Forgets everything received so far, also what is still on its way for `settleMs`.
  void Drain(int settleMs = 50) {
    while (socket_.waitForReadyRead(settleMs)) socket_.readAll();
    socket_.readAll();
    received_.clear();
  }

 private:
  QTcpSocket socket_;
  QByteArray received_;
};

#ifndef _WIN32  // the raw peers, modsim and /proc are POSIX; the rest serves Windows too
using testsupport::RawClient;

// Sends the password and waits for the grant; what came with it is drained.
inline bool LogIn(RawClient& client, std::string_view password) {
  const bool sent = client.Send(password);
  const bool ok = sent && client.WaitContains("ok, Zugang erlaubt");
  client.Drain();
  return ok;
}

// A "Key:  value" figure of /proc/PID/status, in its unit (kB for VmRSS); -1 if missing.
inline long long ProcStatus(qint64 pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return std::atoll(line.c_str() + key.size() + 1);
  return -1;
}

// user+system CPU seconds of a process, from /proc/PID/stat.
inline double CpuSeconds(qint64 pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(all.substr(close + 2));
  std::string field;
  long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::atoll(field.c_str());
  return double(ticks) / double(::sysconf(_SC_CLK_TCK));
}
#endif  // !_WIN32

using testsupport::LastReport;

}  // namespace hostprocess
