// Command round trip on loopback: a logged-in client sends "X" and waits for "??".
// The reference is the least a Qt program can do with the same exchange: a minimal
// QTcpServer echo (bench/host/minimal_window) that answers every read with "??". Target:
// tarvex at most 1.1 times that echo, measured in the same run in alternating blocks (the
// median of the ratios of neighbouring blocks' medians), with every process left to the
// scheduler as on a user's machine. A bare TCP echo
// without any event loop runs beside them for information.
#include "benchkit.h"

using namespace benchkit;

namespace {

constexpr int kWarmup = 200;
constexpr int kRounds = 10000;
constexpr int kBlock = 100;

// A plain blocking echo in a child process: each read is answered with "??".
pid_t StartEcho(int port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener, 4) != 0)
    return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int peer = ::accept(listener, nullptr, nullptr);
    NoDelay(peer);
    char buffer[256];
    while (::recv(peer, buffer, sizeof buffer, 0) > 0) ::send(peer, "??", 2, MSG_NOSIGNAL);
    ::_exit(0);
  }
  ::close(listener);
  return pid;
}

// One block of timed rounds, appended to `us`; false when a round failed.
bool Rounds(Client& client, int rounds, std::vector<double>& us) {
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    client.Send("X");
    if (!client.ReceiveUntil("??")) return false;
    us.push_back(Us(Clock::now() - start));
  }
  return true;
}

struct Figures {
  std::vector<double> bare, qt, hosted;
};

// Warm-up, then alternating blocks of the three; false when a round failed.
bool Measure(Client& echo, Client& qt, Client& host, Figures& figures) {
  std::vector<double> ignored;
  bool ok = Rounds(echo, kWarmup, ignored) && Rounds(qt, kWarmup, ignored) &&
            Rounds(host, kWarmup, ignored);
  for (int block = 0; ok && block < kRounds / kBlock; ++block)
    ok = Rounds(echo, kBlock, figures.bare) && Rounds(qt, kBlock, figures.qt) &&
         Rounds(host, kBlock, figures.hosted);
  return ok;
}

// Each tarvex block against the QTcpServer block right before it: where the scheduler
// puts a process for a while weighs on the overall medians, but on both blocks of a pair
// alike.
double MedianBlockRatio(const Figures& f) {
  std::vector<double> ratios;
  for (std::size_t b = 0; b + kBlock <= f.qt.size() && b + kBlock <= f.hosted.size(); b += kBlock) {
    const auto block = [b](const std::vector<double>& v) {
      return Median(std::vector<double>(v.begin() + long(b), v.begin() + long(b + kBlock)));
    };
    ratios.push_back(block(f.hosted) / block(f.qt));
  }
  return Median(ratios);
}

void Print(const Figures& f) {
  const double qt = Median(f.qt);
  std::printf("    QTcpServer echo  median %8.1f  p99 %8.1f  (the reference)\n", qt,
              Percentile(f.qt, 0.99));
  std::printf("    tarvex X -> ??   median %8.1f  p99 %8.1f  (%.2f x the QTcpServer echo)\n",
              Median(f.hosted), Percentile(f.hosted, 0.99), Median(f.hosted) / qt);
  std::printf("    bare TCP echo    median %8.1f  p99 %8.1f  (for information: tarvex %.2f x, "
              "QTcpServer echo %.2f x)\n",
              Median(f.bare), Percentile(f.bare, 0.99), Median(f.hosted) / Median(f.bare),
              qt / Median(f.bare));
}

// One run: the three servers started afresh, so that the scheduler places them anew;
// false when one did not start or a round trip failed.
bool OneRun(Figures& figures) {
  const int echoPort = FreePort();
  const pid_t echo = StartEcho(echoPort);
  Client echoClient;
  if (echo < 0 || !echoClient.Connect(echoPort)) {
    std::printf("echo server did not start\n");
    return false;
  }
  const std::string dir = TempDir();
  const int port = FreePort();
  WriteFile(dir + "/tarvex.ini", HostIni(port, "sim"));
  Child host({BUILD_DIR "/bin/tarvex"}, HostEnv(dir + "/tarvex.ini"));
  Client client;
  const int qtPort = FreePort();
  Child qtEcho({BUILD_DIR "/bench/helpers/minimal_window", std::to_string(qtPort)},
               {"QT_QPA_PLATFORM=offscreen", "QT_NO_GLIB=1"});
  Client qtClient;
  bool ok = true;
  if (client.ConnectWithin(port, 10000, Clock::now()) < 0 || !client.Login("bench")) {
    std::printf("tarvex did not serve a login\n");
    ok = false;
  } else if (qtClient.ConnectWithin(qtPort, 10000, Clock::now()) < 0) {
    std::printf("the minimal Qt program did not listen\n");
    ok = false;
  } else if (!Measure(echoClient, qtClient, client, figures)) {
    std::printf("a round trip failed\n");
    ok = false;
  }
  ::kill(echo, SIGKILL);
  ::waitpid(echo, nullptr, 0);
  host.Kill(SIGTERM);
  ::unlink((dir + "/tarvex.ini").c_str());
  ::rmdir(dir.c_str());
  return ok;
}

}  // namespace

int main() {
  // Where the scheduler puts the processes weighs on a loopback round trip as much as the
  // servers' own work, and it keeps a placement for seconds: the verdict takes the median
  // of five runs, each with the processes started afresh.
  constexpr int kRuns = 5;
  std::printf("command round trip, %d rounds each, in alternating blocks of %d (microseconds),\n"
              "  every process wherever the scheduler puts it, %d runs:\n",
              kRounds, kBlock, kRuns);
  std::vector<double> ratios;
  for (int run = 0; run < kRuns; ++run) {
    Figures figures;
    if (!OneRun(figures)) return 1;
    const double ratio = MedianBlockRatio(figures);
    ratios.push_back(ratio);
    std::printf("  run %d:\n", run + 1);
    Print(figures);
    std::printf("    tarvex / QTcpServer echo: median of the block ratios %.2f, "
                "ratio of the overall medians %.2f\n",
                ratio, Median(figures.hosted) / Median(figures.qt));
  }
  const double ratio = Median(ratios);
  std::printf("  median of the runs' ratios %.2f (target <= 1.1)\n", ratio);
  Verdict("command round trip", ratio <= 1.1);
  return 0;
}
