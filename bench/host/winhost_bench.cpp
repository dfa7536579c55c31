// tarvex.exe (the Windows build) under wine against the Linux tarvex, side by side, for
// information (wine is not Windows): start-up to listening on the embedded simulated
// module, and the command round trip of a logged-in client ("X", answered "??"). Run by
// bench/winhost.sh, which makes the wine prefix: winhost_bench WINE TARVEX_EXE.
#include "benchkit.h"

using namespace benchkit;

namespace {

constexpr int kStarts = 5;
constexpr int kRounds = 2000;

struct Figures {
  std::vector<double> startMs, roundUs;
};

// One start of `argv` on a fresh port, its time to listening, then `rounds` round trips.
bool Run(const std::vector<std::string>& argv, const std::string& dir, int rounds, Figures& f) {
  const int port = FreePort();
  WriteFile(dir + "/tarvex.ini", HostIni(port, "sim"));
  const auto start = Clock::now();
  Child host(argv, HostEnv(dir + "/tarvex.ini"));
  Client client;
  const double ms = client.ConnectWithin(port, 30000, start);
  if (ms < 0 || !client.Login("bench")) return false;
  f.startMs.push_back(ms);
  for (int i = 0; i < rounds; ++i) {
    const auto sent = Clock::now();
    client.Send("X");
    if (!client.ReceiveUntil("??")) return false;
    f.roundUs.push_back(Us(Clock::now() - sent));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: winhost_bench WINE TARVEX_EXE\n");
    return 2;
  }
  const std::string dir = TempDir();
  Figures linux, windows;
  // The first start of a wine program on a fresh prefix loads much from disk; not counted.
  Figures warmup;
  if (!Run({argv[1], argv[2]}, dir, 0, warmup)) {
    std::fprintf(stderr, "tarvex.exe did not start under wine\n");
    return 1;
  }
  for (int i = 0; i < kStarts; ++i) {
    // Alternating, so that both see the machine alike; round trips on the last start.
    const int rounds = i == kStarts - 1 ? kRounds : 0;
    if (!Run({BUILD_DIR "/bin/tarvex"}, dir, rounds, linux) ||
        !Run({argv[1], argv[2]}, dir, rounds, windows)) {
      std::fprintf(stderr, "a run failed\n");
      return 1;
    }
  }
  std::printf("start-up to listening (median of %d): tarvex %.0f ms, tarvex.exe under wine %.0f ms"
              " (%.1fx)\n",
              kStarts, Median(linux.startMs), Median(windows.startMs),
              Median(windows.startMs) / Median(linux.startMs));
  std::printf("command round trip (median of %d, p99): tarvex %.0f us (%.0f), tarvex.exe under"
              " wine %.0f us (%.0f) (%.1fx)\n",
              kRounds, Median(linux.roundUs), Percentile(linux.roundUs, 0.99),
              Median(windows.roundUs), Percentile(windows.roundUs, 0.99),
              Median(windows.roundUs) / Median(linux.roundUs));
  std::printf("for information only: wine is not Windows\n");
  return 0;
}
