// Stall latency: from the moment the simulated shaft is blocked while driven (the model's
// clock) to the motor-off write that ends the move, with StallTime = 300 ms and
// Run = 50 ms, in real time. Target: every round at most StallTime + Run + 1 ms.
// Beside it, the same blocked moves with the option off, stopped by StopMotion at the
// block + StallTime, show what the loop's own stop path costs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "motinter.h"
#include "motinter_testing.h"
#include "simdriver.h"
#include "simmodule.h"
#include "usb.h"

namespace {

using namespace std::chrono;

class NullSink : public motinter::MotionObserver {
 public:
  void PostNotice(motinter::MotorNotice) override {}
};

constexpr std::int32_t kStallMs = 300, kRunMs = 50;

// The first motor-off write at or after `from`, in ms after it; -1 when there is none.
double OffAfter(const SimModule& sim, nanoseconds from) {
  for (const PortWrite& w : sim.Port1Writes())
    if (w.time >= from && (w.value & 0x0A) == 0x0A)
      return duration<double, std::milli>(w.time - from).count();
  return -1;
}

// One move that drives the shaft up, blocked after `freeMs`; the stall option ends it, or
// (with `stopInstead`) StopMotion at the block + kStallMs. Returns block -> off in ms.
double Round(SimModule& sim, int freeMs, bool stopInstead) {
  motinter::StallTime = stopInstead ? 0 : kStallMs;
  sim.SetBlocked(false);
  sim.SetShaftAngle(60);
  sim.ClearPort1Writes();
  motinter::StartMove(350);
  std::this_thread::sleep_for(milliseconds(freeMs));
  const nanoseconds blockedAt = sim.clock().Now();
  sim.SetBlocked(true);
  if (stopInstead) {
    std::this_thread::sleep_until(steady_clock::time_point(blockedAt + milliseconds(kStallMs)));
    motinter::StopMotion();
  } else if (!motinter::WaitForMotionEnd(seconds(5))) {
    motinter::StopMotion();
    return -1;
  }
  motinter::StopMotion();  // joins the ended thread
  return OffAfter(sim, blockedAt);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  constexpr int kRounds = 20;
  constexpr double kBoundMs = kStallMs + kRunMs + 1.0;
  NullSink sink;
  auto sim = std::make_shared<SimModule>();  // steady clock, as the loop's waits
  InstallEmbeddedSimModule(sim);
  motinter::Run = kRunMs;
  motinter::StallCounts = 2;
  if (!motinter::InitMotor(&sink, {"sim", std::nullopt})) {
    std::fprintf(stderr, "cannot open the simulated module\n");
    return 1;
  }

  std::vector<double> stall, reference;
  for (int i = 0; i < kRounds; ++i) {
    // Spread the block over the phase of a pass (a pass lasts 50 ms).
    const int freeMs = 200 + (i * 17) % 50;
    stall.push_back(Round(*sim, freeMs, false));
    reference.push_back(Round(*sim, freeMs, true));
    if (stall.back() < 0 || reference.back() < 0) {
      std::fprintf(stderr, "round %d: no motor-off write after the block\n", i);
      return 1;
    }
  }
  motinter::CloseMotor();

  const double worst = *std::max_element(stall.begin(), stall.end());
  std::printf("stall latency, %d blocked moves, StallTime=%d ms, Run=%d ms\n", kRounds, kStallMs,
              kRunMs);
  std::printf("  block -> motor-off write (stall option): min %.3f ms, median %.3f ms, max %.3f ms"
              " (target: max <= %.0f ms)\n",
              *std::min_element(stall.begin(), stall.end()), Median(stall), worst, kBoundMs);
  std::printf("  block -> motor-off write (StopMotion at block + %d ms, reference): median %.3f ms,"
              " max %.3f ms\n",
              kStallMs, Median(reference), *std::max_element(reference.begin(), reference.end()));
  const bool pass = worst <= kBoundMs;
  std::printf("  %s\n", pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}
