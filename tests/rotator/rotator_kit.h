#pragma once
// Peers of tarvex's rotator port for the process tests: a raw POSIX client whose every
// receive is one recv call (as a tracking program reads), Hamlib's real rotctl and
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

class RawClient {
 public:
  RawClient() = default;
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  ~RawClient() { Close(); }

  // Connects to 127.0.0.1:port, retrying until `ms` pass (the host may be starting).
  bool Connect(int port, int ms = 5000, int receiveBuffer = 0) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    do {
      Close();
      fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
      if (receiveBuffer > 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(uint16_t(port));
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return true;
      }
      ::usleep(20000);
    } while (Clock::now() < deadline);
    Close();
    return false;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }

  bool Send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
  // One recv of at most `max` bytes within `ms`: the bytes, "" when the peer closed, or
  // nullopt when nothing came.
  std::optional<std::string> ReceiveOnce(std::size_t max, int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return std::nullopt;
    std::string buffer(max, '\0');
    const ssize_t n = ::recv(fd_, buffer.data(), max, 0);
    if (n <= 0) return std::string();
    buffer.resize(std::size_t(n));
    return buffer;
  }
  // Everything that comes until the line has been quiet for `quietMs` after the last
  // byte (or `emptyMs` with none at all); "<closed>" is appended when the peer closed.
  std::string Collect(int quietMs = 40, int emptyMs = 200, int totalMs = 3000) {
    std::string got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(totalMs);
    while (Clock::now() < deadline) {
      const auto part = ReceiveOnce(65536, got.empty() ? emptyMs : quietMs);
      if (!part) break;
      if (part->empty()) return got + "<closed>";
      got += *part;
    }
    return got;
  }
  // Sends `bytes` and collects the reply.
  std::string Exchange(const std::string& bytes) {
    Send(bytes);
    return Collect();
  }

 private:
  int fd_ = -1;
};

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
