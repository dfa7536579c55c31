// Poll period: the mean interval between passes of the motion loop with Run = 50 ms over
// 100 passes, in real time. Target: within 1 ms of 50 ms.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include "motinter.h"
#include "motinter_testing.h"
#include "simdriver.h"
#include "simmodule.h"
#include "usb.h"

namespace {

using namespace std::chrono;

// A hundred intervals need 101 pass starts, hence the extra array entry.
constexpr int kIntervals = 100;
steady_clock::time_point passStarts[kIntervals + 1];
std::atomic<int> passes{0};

// Stores the time before raising the count, so a reader that sees n + 1 finds entry n filled. Once
// 101 starts are in, later passes are ignored and cannot write past the array.
void RecordPass() {
  const int n = passes.load();
  if (n <= kIntervals) {
    passStarts[n] = steady_clock::now();
    passes.store(n + 1);
  }
}

class NullSink : public motinter::MotionObserver {
 public:
  void PostNotice(motinter::MotorNotice) override {}
};

}  // namespace

int main() {
  constexpr double kPeriodMs = 50.0, kToleranceMs = 1.0;
  NullSink sink;
  InstallEmbeddedSimModule(std::make_shared<SimModule>());
  motinter::Run = 50;
  // Any pause would add to the interval: with Stop at 50 a pass would last 100 ms.
  motinter::Stop = 0;
  motinter::checklimits = false;  // with a far target the move never ends by itself
  if (!motinter::InitMotor(&sink, {"sim"})) {
    std::fprintf(stderr, "cannot open the simulated module\n");
    return 1;
  }
  motinter::SetMotionPassObserver(&RecordPass);
  motinter::StartMove(100000);
  // The 100 intervals take about 5 s at 50 ms, so 20 s ends only a stuck or very slow run. The
  // coarse sleep does not touch the figures, since RecordPass takes the times.
  const auto deadline = steady_clock::now() + seconds(20);
  while (passes.load() <= kIntervals && steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(10));
  motinter::CloseMotor();
  if (passes.load() <= kIntervals) {
    std::fprintf(stderr, "only %d passes in 20 s\n", passes.load());
    return 1;
  }

  // Printed only; the verdict rests on the mean.
  double worst = 0;
  for (int i = 1; i <= kIntervals; ++i) {
    const double ms = duration<double, std::milli>(passStarts[i] - passStarts[i - 1]).count();
    worst = std::max(worst, std::fabs(ms - kPeriodMs));
  }
  // The first and last starts suffice, as the times between cancel out: intervals of 53 and 47 ms
  // still average 50, though each deviates by 3.
  const double mean =
      duration<double, std::milli>(passStarts[kIntervals] - passStarts[0]).count() / kIntervals;
  const bool ok = std::fabs(mean - kPeriodMs) <= kToleranceMs;
  std::printf("poll period, %d passes with Run=50 ms\n", kIntervals);
  std::printf("  mean interval %.3f ms, largest deviation of one interval %.3f ms "
              "(target: mean within %.1f ms of %.0f ms)\n",
              mean, worst, kToleranceMs, kPeriodMs);
  std::printf("  %s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
