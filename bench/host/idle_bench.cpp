// Idle cost: tarvex with a logged-in client that sends nothing, over 10 s. Target: under
// 0.5 % of one core. The main thread's context switches over the same time show whether
// anything (a timer, a poll loop) wakes it while nothing moves.
#include <thread>

#include "benchkit.h"

using namespace benchkit;

int main() {
  constexpr int kSeconds = 10;
  const std::string dir = TempDir();
  const int port = FreePort();
  WriteFile(dir + "/tarvex.ini", HostIni(port, "sim"));
  Child host({BUILD_DIR "/bin/tarvex"}, HostEnv(dir + "/tarvex.ini"));
  Client client;
  if (client.ConnectWithin(port, 10000, Clock::now()) < 0 || !client.Login("bench")) {
    std::printf("tarvex did not serve a login\n");
    return 1;
  }
  client.Send("NoChanges");
  client.ReceiveUntil("ok");
  std::this_thread::sleep_for(std::chrono::seconds(1));  // let the start-up settle

  const double cpuBefore = CpuSeconds(host.pid());
  const long long switchesBefore = ThreadSwitches(host.pid());
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
  const double wall = Ms(Clock::now() - start) / 1000.0;
  const double cpu = CpuSeconds(host.pid()) - cpuBefore;
  const long long switches = ThreadSwitches(host.pid()) - switchesBefore;
  host.Kill(SIGTERM);

  const double percent = 100.0 * cpu / wall;
  std::printf("idle host with a logged-in client, %.1f s\n", wall);
  std::printf("  CPU time %.3f s = %.3f %% of one core (target < 0.5 %%; read in %.0f ms ticks)\n",
              cpu, percent, 1000.0 / double(::sysconf(_SC_CLK_TCK)));
  std::printf("  main-thread context switches %lld (%.1f per second)\n", switches, switches / wall);
  Verdict("idle cost", percent < 0.5);
  return 0;
}
