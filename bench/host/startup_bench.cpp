// Start-up to listening and peak memory (VmHWM) of tarvex on the embedded simulated
// module, each against a minimal Qt widgets program with a window and a listening server,
// measured in the same run. Target: each at most 1.3 times the minimal program's median.
#include <thread>

#include "benchkit.h"

using namespace benchkit;

namespace {

constexpr int kRuns = 10;

struct Figures {
  std::vector<double> startMs;
  std::vector<double> peakKb;
};

bool Measure(const std::vector<std::string>& argv, const std::vector<std::string>& env, int port,
             Figures& figures) {
  const auto start = Clock::now();
  Child child(argv, env);
  Client client;
  const double ms = client.ConnectWithin(port, 10000, start);
  if (ms < 0) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // whatever start-up still does
  figures.startMs.push_back(ms);
  figures.peakKb.push_back(double(StatusField(child.pid(), "VmHWM")));
  child.Kill(SIGKILL);
  return true;
}

}  // namespace

int main() {
  const std::string dir = TempDir();
  Figures host, minimal;
  for (int i = 0; i < kRuns; ++i) {
    const int port = FreePort();
    WriteFile(dir + "/tarvex.ini", HostIni(port, "sim"));
    if (!Measure({BUILD_DIR "/bin/tarvex"}, HostEnv(dir + "/tarvex.ini"), port, host)) {
      std::printf("tarvex did not listen\n");
      return 1;
    }
    const int basePort = FreePort();
    if (!Measure({BUILD_DIR "/bench/helpers/minimal_window", std::to_string(basePort)},
                 {"QT_QPA_PLATFORM=offscreen"}, basePort, minimal)) {
      std::printf("the minimal program did not listen\n");
      return 1;
    }
  }
  const double startRatio = Median(host.startMs) / Median(minimal.startMs);
  const double memoryRatio = Median(host.peakKb) / Median(minimal.peakKb);
  std::printf("start-up to listening, %d runs each (medians)\n", kRuns);
  std::printf("  minimal Qt program %7.1f ms   tarvex %7.1f ms   ratio %.2f (target <= 1.3)\n",
              Median(minimal.startMs), Median(host.startMs), startRatio);
  std::printf("peak memory (VmHWM)\n");
  std::printf("  minimal Qt program %7.0f kB   tarvex %7.0f kB   ratio %.2f (target <= 1.3)\n",
              Median(minimal.peakKb), Median(host.peakKb), memoryRatio);
  Verdict("start-up to listening", startRatio <= 1.3);
  Verdict("peak memory", memoryRatio <= 1.3);
  return 0;
}
