// What TLS costs a session with tarvex on loopback, beside plain TCP in the same run:
// tarvex processes on the simulated module, with [TLS] On=1 and without, each left to the
// scheduler; one client program times both kinds in alternating blocks.
//   login: from connecting (and, over TLS, the whole handshake) until "ok, Zugang erlaubt"
//          arrived; a fresh connection each time. Target <= 1.5 x plain. Measured twice:
//          with the password as written into tarvex.ini (a compare of two SHA-256 digests)
//          and as remembered from the start-up prompt (a PBKDF2 derivation per attempt).
//   round trip: a logged-in client sends "X" and waits for "??". Target <= 1.3 x plain.
// The verdicts take the median of the ratios of neighbouring blocks' medians.
#include <QCoreApplication>
#include <QSslSocket>
#include <QTcpSocket>
#include <cstdio>
#include <functional>
#include <memory>

#include "benchkit.h"
#include "passwordcheck.h"

using namespace benchkit;

namespace {

constexpr int kLoginBlock = 20;
constexpr int kLoginBlocks = 5;
constexpr int kDigestLoginBlock = 4;  // each login costs a PBKDF2 derivation in the host
constexpr int kDigestLoginBlocks = 6;
constexpr int kTripBlock = 100;
constexpr int kTripBlocks = 50;

// Reads until what came ends with `suffix` (5 s at most).
bool ReadUntil(QTcpSocket& socket, const QByteArray& suffix) {
  QByteArray got;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!got.endsWith(suffix)) {
    if (Clock::now() > deadline) return false;
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(1000)) continue;
    got += socket.readAll();
  }
  return true;
}

std::unique_ptr<QTcpSocket> Connect(int port, bool tls) {
  if (!tls) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket->waitForConnected(5000)) return nullptr;
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return socket;
  }
  auto socket = std::make_unique<QSslSocket>();
  socket->setPeerVerifyMode(QSslSocket::VerifyNone);  // the client's pin check costs nothing here
  socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(port));
  if (!socket->waitForEncrypted(5000)) return nullptr;
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  return socket;
}

// One login on a fresh connection, in microseconds; < 0 when it failed.
double OneLogin(int port, bool tls) {
  const auto start = Clock::now();
  auto socket = Connect(port, tls);
  if (!socket) return -1;
  socket->write("bench");
  socket->flush();
  if (!ReadUntil(*socket, "ok, Zugang erlaubt")) return -1;
  const double us = Us(Clock::now() - start);
  socket->abort();
  return us;
}

double OneTrip(QTcpSocket& socket) {
  const auto start = Clock::now();
  socket.write("X");
  socket.flush();
  if (!ReadUntil(socket, "??")) return -1;
  return Us(Clock::now() - start);
}

struct Pair {
  std::vector<double> plain, tls;
};

// `blocks` alternating blocks of `size` from each; false when one failed.
bool Alternate(int blocks, int size, const std::function<double(bool)>& one, Pair& out) {
  for (int b = 0; b < blocks; ++b)
    for (bool tls : {false, true})
      for (int i = 0; i < size; ++i) {
        const double us = one(tls);
        if (us < 0) return false;
        (tls ? out.tls : out.plain).push_back(us);
      }
  return true;
}

double MedianBlockRatio(const Pair& p, int size) {
  std::vector<double> ratios;
  for (std::size_t b = 0; b + size <= p.plain.size() && b + size <= p.tls.size(); b += size) {
    const auto block = [b, size](const std::vector<double>& v) {
      return Median(std::vector<double>(v.begin() + long(b), v.begin() + long(b + size)));
    };
    ratios.push_back(block(p.tls) / block(p.plain));
  }
  return Median(ratios);
}

// A tarvex on the simulated module with `passwordLines` in [IP] (and [TLS] On=1 when
// `tls`), once it listens; its directory goes when the benchmark ends.
std::unique_ptr<Child> StartHost(int port, const std::string& passwordLines, bool tls) {
  const std::string ini = TempDir() + "/tarvex.ini";
  WriteFile(ini, "[IP]\nPORT=" + std::to_string(port) + "\n" + passwordLines +
                     "[USB]\nDevice=sim\n" + (tls ? "[TLS]\nOn=1\n" : ""));
  auto host = std::make_unique<Child>(std::vector<std::string>{BUILD_DIR "/bin/tarvex"}, HostEnv(ini));
  if (Client().ConnectWithin(port, 10000, Clock::now()) < 0) return nullptr;
  return host;
}

bool Logins(int plainPort, int tlsPort, int blocks, int size, Pair& out) {
  const auto login = [&](bool tls) { return OneLogin(tls ? tlsPort : plainPort, tls); };
  Pair warm;
  return Alternate(1, 1, login, warm) && Alternate(blocks, size, login, out);
}

void Print(const char* what, const Pair& p, int size, double target) {
  const double ratio = MedianBlockRatio(p, size);
  std::printf("  %-22s plain median %8.1f us  p99 %8.1f | TLS median %8.1f us  p99 %8.1f | "
              "TLS / plain %.2f (target <= %.1f)\n",
              what, Median(p.plain), Percentile(p.plain, 0.99), Median(p.tls),
              Percentile(p.tls, 0.99), ratio, target);
}


// One run with fresh processes, so that the scheduler places them anew: logins with the
// password as given, then round trips; false when something failed.
bool OneRun(Pair& logins, Pair& trips) {
  const int plainPort = FreePort(), tlsPort = FreePort();
  const auto plainHost = StartHost(plainPort, "Password=bench\n", false);
  const auto tlsHost = StartHost(tlsPort, "Password=bench\n", true);
  if (!plainHost || !tlsHost) return false;
  if (!Logins(plainPort, tlsPort, kLoginBlocks, kLoginBlock, logins)) return false;
  auto plainClient = Connect(plainPort, false);
  auto tlsClient = Connect(tlsPort, true);
  if (!plainClient || !tlsClient) return false;
  for (QTcpSocket* s : {plainClient.get(), tlsClient.get()}) {
    s->write("bench");
    s->flush();
    if (!ReadUntil(*s, "ok, Zugang erlaubt")) return false;
  }
  Pair warm;
  const auto trip = [&](bool tls) { return OneTrip(tls ? *tlsClient : *plainClient); };
  return Alternate(1, kTripBlock, trip, warm) && Alternate(kTripBlocks, kTripBlock, trip, trips);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Where the scheduler puts the processes weighs on a loopback round trip as much as the
  // work measured, and it keeps a placement for seconds: the verdicts take the median of
  // five runs' ratios.
  constexpr int kRuns = 5;
  std::printf("a session with tarvex on loopback, TLS beside plain TCP, alternating blocks, "
              "%d runs:\n", kRuns);
  std::vector<double> loginRatios, tripRatios;
  for (int run = 0; run < kRuns; ++run) {
    Pair logins, trips;
    if (!OneRun(logins, trips)) {
      std::printf("FAILED: tarvex did not serve a login or a round trip\n");
      return 1;
    }
    std::printf(" run %d:\n", run + 1);
    Print("login, password given", logins, kLoginBlock, 1.5);
    Print("round trip", trips, kTripBlock, 1.3);
    loginRatios.push_back(MedianBlockRatio(logins, kLoginBlock));
    tripRatios.push_back(MedianBlockRatio(trips, kTripBlock));
  }
  // The password remembered from the prompt: each attempt costs the host a PBKDF2
  // derivation, which the handshake is then measured against.
  const int plainPort = FreePort(), tlsPort = FreePort();
  const std::string remembered =
      "Password=*\nPasswordDigest=" + PasswordCheck::Remember("bench").Stored() + "\n";
  const auto plainHost = StartHost(plainPort, remembered, false);
  const auto tlsHost = StartHost(tlsPort, remembered, true);
  Pair digestLogins;
  if (!plainHost || !tlsHost ||
      !Logins(plainPort, tlsPort, kDigestLoginBlocks, kDigestLoginBlock, digestLogins)) {
    std::printf("FAILED: a login failed\n");
    return 1;
  }
  Print("login, remembered", digestLogins, kDigestLoginBlock, 1.5);
  const double login = Median(loginRatios), trip = Median(tripRatios);
  std::printf("  median of the runs' ratios: login %.2f, round trip %.2f\n", login, trip);
  Verdict("login over TLS, password as given in the file", login <= 1.5);
  Verdict("login over TLS, password remembered (prompt)",
          MedianBlockRatio(digestLogins, kDigestLoginBlock) <= 1.5);
  Verdict("command round trip over TLS", trip <= 1.3);
  return 0;
}
