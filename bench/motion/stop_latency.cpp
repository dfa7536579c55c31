// Stop latency: from StopMotion() during a real move (Run 50 ms, Stop 50 ms) to the
// motor-off write that the simulated module records. Target: median under 1 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "motinter.h"
#include "simdriver.h"
#include "simmodule.h"
#include "usb.h"

namespace {

using namespace std::chrono;

nanoseconds Now() { return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()); }

class NullSink : public motinter::MotionObserver {
 public:
  void PostNotice(motinter::MotorNotice) override {}
};

}  // namespace

int main() {
  constexpr int kRounds = 30;
  constexpr double kTargetMs = 1.0;
  NullSink sink;
  auto sim = std::make_shared<SimModule>();  // steady clock, as the loop's waits
  InstallEmbeddedSimModule(sim);
  motinter::Run = 50;
  motinter::Stop = 50;
  motinter::checklimits = false;
  if (!motinter::InitMotor(&sink, {"sim"})) {
    std::fprintf(stderr, "cannot open the simulated module\n");
    return 1;
  }

  std::vector<double> toOff, toReturn;
  for (int i = 0; i < kRounds; ++i) {
    sim->ClearPort1Writes();
    motinter::StartMove(i % 2 ? 1000 : -1000);
    // Spread the stops over the run and the pause of a pass (a pass lasts 100 ms).
    std::this_thread::sleep_for(milliseconds(120 + (i * 37) % 100));
    const nanoseconds stopAt = Now();
    motinter::StopMotion();
    const nanoseconds returnedAt = Now();
    double offMs = -1;
    for (const PortWrite& w : sim->Port1Writes()) {
      if (w.time >= stopAt && (w.value & 0x0A) == 0x0A) {
        offMs = duration<double, std::milli>(w.time - stopAt).count();
        break;
      }
    }
    if (offMs < 0) {
      std::fprintf(stderr, "round %d: no motor-off write after the stop\n", i);
      return 1;
    }
    toOff.push_back(offMs);
    toReturn.push_back(duration<double, std::milli>(returnedAt - stopAt).count());
  }
  motinter::CloseMotor();

  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double medianOff = median(toOff);
  std::printf("stop latency, %d stops during moves with Run=50 ms, Stop=50 ms\n", kRounds);
  std::printf("  StopMotion -> motor-off write: median %.3f ms, max %.3f ms (target: median < %.1f ms)\n",
              medianOff, *std::max_element(toOff.begin(), toOff.end()), kTargetMs);
  std::printf("  StopMotion -> return:          median %.3f ms, max %.3f ms\n", median(toReturn),
              *std::max_element(toReturn.begin(), toReturn.end()));
  std::printf("  %s\n", medianOff < kTargetMs ? "PASS" : "FAIL");
  return medianOff < kTargetMs ? 0 : 1;
}
