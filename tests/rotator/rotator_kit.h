#pragma once
// Peers of tarvex's rotator port for the process tests: the raw client of the kit (each
// of its ReceiveOnce is one recv call, as a tracking program reads), Hamlib's real rotctl and
// rotctld as child processes, and a count of a process's listening sockets. Every wait
// has a deadline; every child is ended by its owner's destructor.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <chrono>
#include <optional>
#include <set>
#include <string>

#include "hostprocess_kit.h"

namespace rotatortest {

using Clock = std::chrono::steady_clock;

using testsupport::RawClient;

struct ProgramResult {
  int exitCode = -1;  // -1: did not finish in time (it was killed)
  std::string output;  // stdout and stderr together
};

// Runs a program to its end, at most `ms`.
inline ProgramResult Run(const QString& program, const QStringList& args, int ms = 10000) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, args);
  ProgramResult result;
  if (!process.waitForStarted(5000)) return result;
  if (!process.waitForFinished(ms)) {
    process.kill();
    process.waitForFinished(2000);
    result.output = process.readAll().toStdString();
    return result;
  }
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.output = process.readAll().toStdString();
  return result;
}

// Hamlib's real client: rotctl -m 2 -r 127.0.0.1:PORT COMMAND...
inline ProgramResult Rotctl(int port, const QStringList& command) {
  return Run(QStringLiteral("rotctl"),
             QStringList{"-m", "2", "-r", QStringLiteral("127.0.0.1:%1").arg(port)} + command);
}

// Hamlib's daemon on the dummy rotator, the protocol's own implementation.
class Rotctld {
 public:
  explicit Rotctld(int port) : port_(port) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("rotctld"),
                   {"-m", "1", "-T", "127.0.0.1", "-t", QString::number(port)});
  }
  ~Rotctld() {
    process_.kill();
    process_.waitForFinished(2000);
  }
  bool WaitListening() {
    RawClient probe;
    return process_.waitForStarted(5000) && probe.Connect(port_);
  }

 private:
  int port_;
  QProcess process_;
};

// The socket inodes of the TCP sockets that listen in /proc/net/tcp and tcp6.
inline std::set<std::string> ListeningInodes() {
  std::set<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly)) continue;
    file.readLine();  // the heading
    while (!file.atEnd()) {
      const QStringList f = QString::fromLatin1(file.readLine()).simplified().split(' ');
      if (f.size() > 9 && f[3] == "0A") inodes.insert(f[9].toStdString());
    }
  }
  return inodes;
}

// How many TCP sockets process `pid` listens on (a socket held by two of its descriptors
// counts once).
inline int ListeningSocketsOf(qint64 pid) {
  const std::set<std::string> listening = ListeningInodes();
  const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
  std::set<std::string> held;
  for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
    char target[128] = {};
    const QByteArray path = fds.filePath(fd).toLocal8Bit();
    if (::readlink(path.constData(), target, sizeof target - 1) <= 0) continue;
    const auto m = QRegularExpression(R"(^socket:\[(\d+)\]$)").match(QString::fromLatin1(target));
    if (m.hasMatch() && listening.count(m.captured(1).toStdString()))
      held.insert(m.captured(1).toStdString());
  }
  return int(held.size());
}

// A reply with its numbers, the rotator's name and its type masked, for comparing the
// shape of two servers' replies.
inline std::string Masked(const std::string& reply) {
  QString text = QString::fromLatin1(reply.data(), qsizetype(reply.size()));
  text.replace(QRegularExpression(R"(-?\d+(\.\d+)?)"), "#");
  text.replace(QRegularExpression(R"(rot_type=\w+)"), "rot_type=*");
  text.replace("Dummy rotator", "<info>").replace("tarvex", "<info>");
  return text.toStdString();
}

}  // namespace rotatortest
