// Command round trip on loopback: a logged-in client sends "X" and waits for "??".
// Measured against a bare TCP echo that answers the same sizes (1 byte in, 2 out) in
// the same run. Target: median at most 1.5 times the echo's. All three servers get the
// same conditions: the same client code, TCP_NODELAY on both ends, alternating blocks,
// and (where the machine has two CPUs for it) the same CPU, apart from the client's.
#include "benchkit.h"

using namespace benchkit;

namespace {

constexpr int kWarmup = 200;
constexpr int kRounds = 4000;
constexpr int kBlock = 100;

// A plain blocking echo in a child process: each read is answered with "??".
pid_t StartEcho(int port, int cpu) {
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
    if (cpu >= 0) PinToCpu(cpu);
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

void Print(const Figures& f) {
  const double bare = Median(f.bare);
  std::printf("    bare TCP echo    median %8.1f  p99 %8.1f\n", bare, Percentile(f.bare, 0.99));
  std::printf(
      "    Qt event loop    median %8.1f  p99 %8.1f  (%.2f x the bare echo; for comparison)\n",
      Median(f.qt), Percentile(f.qt, 0.99), Median(f.qt) / bare);
  std::printf("    tarvex X -> ??   median %8.1f  p99 %8.1f  (%.2f x the bare echo)\n",
              Median(f.hosted), Percentile(f.hosted, 0.99), Median(f.hosted) / bare);
}

// Lets the scheduler place these processes' main threads (0: this one) anywhere again.
bool UnpinAll(const std::vector<pid_t>& pids) {
  cpu_set_t all;
  CPU_ZERO(&all);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &all);
  for (pid_t pid : pids)
    if (::sched_setaffinity(pid, sizeof all, &all) != 0) return false;
  return true;
}

}  // namespace

int main() {
  const CpuPair cpus = TwoCpus();
  if (cpus.client >= 0) PinToCpu(cpus.client);
  const int echoPort = FreePort();
  const pid_t echo = StartEcho(echoPort, cpus.servers);
  Client echoClient;
  if (echo < 0 || !echoClient.Connect(echoPort)) {
    std::printf("echo server did not start\n");
    return 1;
  }

  const std::string dir = TempDir();
  const int port = FreePort();
  WriteFile(dir + "/tarvex.ini", HostIni(port, "sim"));
  Child host({BUILD_DIR "/bin/tarvex"}, HostEnv(dir + "/tarvex.ini"), false, false, cpus.servers);
  Client client;
  if (client.ConnectWithin(port, 10000, Clock::now()) < 0 || !client.Login("bench")) {
    std::printf("tarvex did not serve a login\n");
    return 1;
  }

  // For comparison only: the same exchange with a bare Qt event loop (no window logic).
  const int qtPort = FreePort();
  Child qtEcho({BUILD_DIR "/bench/helpers/minimal_window", std::to_string(qtPort)},
               {"QT_QPA_PLATFORM=offscreen", "QT_NO_GLIB=1"}, false, false, cpus.servers);
  Client qtClient;
  if (qtClient.ConnectWithin(qtPort, 10000, Clock::now()) < 0) {
    std::printf("the minimal Qt program did not listen\n");
    return 1;
  }

  // Blocks of the three alternate, so that whatever else the machine does weighs on all.
  Figures pinned;
  const bool ok = Measure(echoClient, qtClient, client, pinned);
  // The same again with the scheduler free to place each process, for information only:
  // there its placement, not the servers' work, decides much of the figure.
  Figures free;
  bool freeOk = false;
  if (ok && cpus.client >= 0 && UnpinAll({0, echo, host.pid(), qtEcho.pid()}))
    freeOk = Measure(echoClient, qtClient, client, free);
  ::kill(echo, SIGKILL);
  ::waitpid(echo, nullptr, 0);
  host.Kill(SIGTERM);
  if (!ok) {
    std::printf("a round trip failed\n");
    return 1;
  }

  std::printf("command round trip, %d rounds each, in alternating blocks of %d (microseconds)\n",
              kRounds, kBlock);
  if (cpus.client >= 0)
    std::printf("  client on CPU %d, the three servers on CPU %d:\n", cpus.client, cpus.servers);
  else
    std::printf("  client and servers wherever the scheduler puts them (one CPU allowed):\n");
  Print(pinned);
  if (freeOk) {
    std::printf("  for information, every process wherever the scheduler puts it:\n");
    Print(free);
  }
  const double ratio = Median(pinned.hosted) / Median(pinned.bare);
  std::printf("  ratio of medians %.2f (target <= 1.5)\n", ratio);
  if (freeOk) {
    // Said out loud: left to the scheduler, even the bare Qt loop may miss the target.
    std::printf("  ratio of medians left to the scheduler %.2f (Qt loop alone %.2f)\n",
                Median(free.hosted) / Median(free.bare), Median(free.qt) / Median(free.bare));
  }
  Verdict("command round trip (fixed CPUs)", ratio <= 1.5);
  return 0;
}
