// Report latency: from a change of the simulated shaft (modsim's "angle N") to the
// position report reaching a logged-in client with running reports on. The shaft is held
// still (modsim at a negligible speed) while a move drives towards a far target, so every
// report comes from one change. Target: at most the poll period (Run, 50 ms) + 2 ms.
#include <random>
#include <thread>

#include "benchkit.h"

using namespace benchkit;

int main() {
  constexpr int kChanges = 40;
  constexpr double kPollMs = 50;
  HostOnModsim setup;
  if (!setup.Start({"--speed", "0.000001", "--angle", "180"})) return 1;
  Child& modsim = *setup.modsim;
  Child& host = *setup.host;
  Client& client = setup.client;
  client.Send("SendChanges");
  client.ReceiveUntil("ok");
  client.Send("N300");
  std::string got;
  if (!client.ReceiveContaining("ok Goto 300", 2000, got)) {
    std::printf("the move did not start\n");
    return 1;
  }
  client.Discard(200);

  std::mt19937 random(7);
  std::uniform_int_distribution<int> phase(0, int(kPollMs) - 1);
  std::vector<double> ms;
  for (int i = 0; i < kChanges; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + phase(random)));
    const auto start = Clock::now();
    modsim.WriteLine(i % 2 ? "angle 200" : "angle 230");
    if (!client.ReceiveContaining("#", 1000, got)) {
      std::printf("no report after change %d\n", i);
      return 1;
    }
    ms.push_back(Ms(Clock::now() - start));
    modsim.WaitLine("ok angle");
  }
  client.Send("S");
  host.Kill(SIGTERM);

  const double limit = kPollMs + 2;
  std::printf("report latency, %d shaft changes (milliseconds)\n", kChanges);
  std::printf("  median %6.2f  p90 %6.2f  max %6.2f (target <= poll period %.0f + 2 = %.0f)\n",
              Median(ms), Percentile(ms, 0.9), Max(ms), kPollMs, limit);
  Verdict("report latency", Max(ms) <= limit);
  return 0;
}
