// Command round trip on loopback: a logged-in client sends "X" and waits for "??".
// Measured against a bare TCP echo that answers the same sizes (1 byte in, 2 out) in
// the same run. Target: median at most 1.5 times the echo's.
#include "benchkit.h"

using namespace benchkit;

namespace {

constexpr int kWarmup = 200;
constexpr int kRounds = 2000;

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
    char buffer[256];
    while (::recv(peer, buffer, sizeof buffer, 0) > 0) ::send(peer, "??", 2, MSG_NOSIGNAL);
    ::_exit(0);
  }
  ::close(listener);
  return pid;
}

std::vector<double> Rounds(Client& client) {
  for (int i = 0; i < kWarmup; ++i) {
    client.Send("X");
    if (!client.ReceiveUntil("??")) return {};
  }
  std::vector<double> us;
  us.reserve(kRounds);
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    client.Send("X");
    if (!client.ReceiveUntil("??")) return {};
    us.push_back(Us(Clock::now() - start));
  }
  return us;
}

}  // namespace

int main() {
  const int echoPort = FreePort();
  const pid_t echo = StartEcho(echoPort);
  Client echoClient;
  if (echo < 0 || !echoClient.Connect(echoPort)) {
    std::printf("echo server did not start\n");
    return 1;
  }
  const std::vector<double> bare = Rounds(echoClient);
  ::kill(echo, SIGKILL);
  ::waitpid(echo, nullptr, 0);

  const std::string dir = TempDir();
  const int port = FreePort();
  WriteFile(dir + "/tarvex.ini", HostIni(port, "sim"));
  Child host({BUILD_DIR "/bin/tarvex"}, HostEnv(dir + "/tarvex.ini"));
  Client client;
  if (client.ConnectWithin(port, 10000, Clock::now()) < 0 || !client.Login("bench")) {
    std::printf("tarvex did not serve a login\n");
    return 1;
  }
  const std::vector<double> hosted = Rounds(client);
  host.Kill(SIGTERM);
  if (bare.empty() || hosted.empty()) {
    std::printf("a round trip failed\n");
    return 1;
  }

  const double ratio = Median(hosted) / Median(bare);
  std::printf("command round trip, %d rounds (microseconds)\n", kRounds);
  std::printf("  bare TCP echo    median %8.1f  p99 %8.1f\n", Median(bare), Percentile(bare, 0.99));
  std::printf("  tarvex X -> ??   median %8.1f  p99 %8.1f\n", Median(hosted),
              Percentile(hosted, 0.99));
  std::printf("  ratio of medians %.2f (target <= 1.5)\n", ratio);
  Verdict("command round trip", ratio <= 1.5);
  return 0;
}
