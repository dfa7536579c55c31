// Moves on a typical antenna rotator (the simulated module at 6 deg/s with a 300 ms start
// lag, a 1.5 s coast and 1 degree of gear play): a fixed set of 20 moves, small and large
// in both directions, as the client's N command starts them, and a replayed satellite pass,
// a target every second through the rotator port's own backend as a tracker sends it.
//
// Everything runs on one virtual clock shared by the motion loop and the simulated module,
// so the figures are the shaft's own times and repeat exactly; real time only bounds the
// run. Per run: the final error read after the coast (the host's reading once the shaft
// rests, not the move's final report), time to done (the move ended and the shaft at rest)
// as a ratio of the shaft's own limit (lag + distance / speed + coast), reversals, those
// while the shaft still turned, and the motor starts of the pass.
//
// The run with every option off is the reference; the run with the options on (OptionsOn)
// goes beside it, and its verdict against the targets is printed last.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "motinter.h"
#include "motinter_testing.h"
#include "motorrotator.h"
#include "simdriver.h"
#include "simmodule.h"

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// The typical rotator of the README.
constexpr double kSpeed = 6.0;
constexpr auto kLag = 300ms;
constexpr auto kCoast = 1500ms;
constexpr double kBacklash = 1.0;
constexpr double kStart = 180.0;

// The fixed moves, each from where the one before came to rest.
constexpr int kMoves[] = {190, 175, 240, 236, 100, 104, 300, 20, 25, 180,
                          183, 90, 60, 330, 320, 200, 198, 10, 350, 180};

// The pass: azimuth from 90 to 210 degrees in ten minutes, slow at the horizons and at
// most 1 deg/s overhead, as a low satellite crosses the sky.
constexpr int kPassSeconds = 600;
double PassAzimuth(double second) { return 150.0 + 60.0 * std::tanh((second - 300.0) / 60.0); }

double Seconds(nanoseconds d) { return duration<double>(d).count(); }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
double Max(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// One run's settings beyond the motion core's defaults.
struct RunOptions {
  const char* name;
  void (*apply)();  // sets the options after the reset; null: every option off
};

// The targets of the run with the options on; the reference run is printed beside them.
constexpr double kTimeRatioTarget = 1.15;
constexpr int kDeadbandForTarget = 3;

// The run with the options on, as the README suggests them for such a rotator: the end at
// rest, a reversal delay, coast compensation learned from the last five motor-offs (4
// degrees until then) and the tracking deadband.
void OptionsOn() {
  motinter::EndAtRest = true;
  motinter::ReverseDelay = 500;
  motinter::CoastAngle = 4;
  motinter::CoastLearn = 5;
  motinter::Deadband = kDeadbandForTarget;
}

const RunOptions kRuns[] = {{"options off", nullptr}, {"options on", &OptionsOn}};

// Counts what the drive did from the module's record of port-1 writes. A reversal is a
// drive against the one before it within a move (or, in the pass, within the pass).
struct DriveCount {
  int starts = 0, reversals = 0, reversalsTurning = 0;
  int last = 0;       // the drive of the last write
  int lastOn = 0;     // the last direction driven
  void Add(const std::vector<PortWrite>& writes) {
    for (const PortWrite& w : writes) {
      const int drive = (w.value & 0x0A) == 0x08 ? +1 : (w.value & 0x0A) == 0x02 ? -1 : 0;
      if (drive != 0 && drive != last) {
        ++starts;
        if (lastOn != 0 && drive != lastOn) {
          ++reversals;
          if (w.shaftSpeed * drive < 0) ++reversalsTurning;
        }
        lastOn = drive;
      }
      last = drive;
    }
  }
  void NewMove() { last = lastOn = 0; }
};

// The motion thread, held at the start of each pass until the benchmark lets it run one
// more (so that the pass's targets come at their own virtual times); a stop request lets
// it go at once, so StartMove from the benchmark's thread never waits for it.
std::mutex StepMutex;
std::condition_variable StepWake;
bool Parked = false;
bool Go = false;
bool Holding = false;

void HoldAtPass() {
  std::unique_lock<std::mutex> lock(StepMutex);
  if (!Holding) return;
  Parked = true;
  StepWake.notify_all();
  while (!Go && !motinter::StopRequest.load()) StepWake.wait_for(lock, 1ms);
  Go = false;
  Parked = false;
}

class NullSink : public motinter::MotionObserver {
 public:
  void PostNotice(motinter::MotorNotice) override {}
};

class Bench {
 public:
  explicit Bench(const RunOptions& options) : clock_(std::make_shared<ManualClock>()) {
    motinter::ResetMotorSettings();
    SimModuleConfig config{kSpeed, 25ms, kStart, SimRotatorHabits{kLag, kCoast, kBacklash}};
    sim_ = std::make_shared<SimModule>(clock_, config);
    InstallEmbeddedSimModule(sim_);
    motinter::SetMotionClock(clock_);
    motinter::MoveTimeLimit = 120000;  // a move that hunts for ever ends all the same
    if (options.apply) options.apply();
    ok_ = motinter::InitMotor(&sink_, {"sim"});
  }
  ~Bench() {
    motinter::CloseMotor();
    motinter::ResetMotorSettings();
    InstallEmbeddedSimModule(nullptr);
  }
  bool ok() const { return ok_; }

  // Lets virtual time pass until the move has ended and the shaft rests; false when real
  // time ran out first. `endedTurning`: the move ended while the shaft still turned (its
  // final report was not where it came to rest).
  bool UntilDone(bool* endedTurning = nullptr) {
    const auto deadline = steady_clock::now() + 60s;
    while (motinter::MoveRunning()) {
      if (steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(100us);
    }
    // Only the motion thread moved the clock, so the shaft is as it was at the move's end.
    if (endedTurning) *endedTurning = sim_->ShaftSpeed() != 0.0;
    while (sim_->ShaftSpeed() != 0.0) clock_->Advance(10ms);
    return true;
  }

  // Runs the motion thread pass by pass (virtual time moving by its waits), or the clock
  // alone while no move runs, up to `until`.
  bool RunUntil(nanoseconds until) {
    const auto deadline = steady_clock::now() + 60s;
    while (clock_->Now() < until) {
      if (steady_clock::now() > deadline) return false;
      std::unique_lock<std::mutex> lock(StepMutex);
      if (Parked && !Go) {
        Go = true;
        StepWake.notify_all();
        continue;
      }
      if (!motinter::MoveRunning()) {
        clock_->Advance(std::min<nanoseconds>(10ms, until - clock_->Now()));
        continue;
      }
      StepWake.wait_for(lock, 1ms);
    }
    return true;
  }

  std::int32_t Reading() {
    std::int32_t position = 0;
    motinter::ReadPosition(position);
    return position;
  }

  std::shared_ptr<ManualClock> clock_;
  std::shared_ptr<SimModule> sim_;
  NullSink sink_;
  bool ok_ = false;
};

struct MovesResult {
  std::vector<double> errors, ratios;
  DriveCount drive;
  int timeLimited = 0;
  int endedTurning = 0;
  bool ok = true;
};

MovesResult RunMoves(const RunOptions& options) {
  MovesResult result;
  Bench bench(options);
  if (!bench.ok()) return {{}, {}, {}, 0, 0, false};
  for (const int target : kMoves) {
    const double from = bench.sim_->ShaftAngle();
    bench.sim_->ClearPort1Writes();
    const auto start = bench.clock_->Now();
    motinter::StartMove(target);
    bool turning = false;
    if (!bench.UntilDone(&turning)) return {{}, {}, {}, 0, 0, false};
    result.endedTurning += turning;
    const double taken = Seconds(bench.clock_->Now() - start);
    const double limit = Seconds(kLag) + std::abs(target - from) / kSpeed + Seconds(kCoast);
    result.errors.push_back(std::abs(bench.Reading() - target));
    result.ratios.push_back(taken / limit);
    if (motinter::MotorState.load() == 'S') ++result.timeLimited;
    result.drive.NewMove();
    result.drive.Add(bench.sim_->TakePort1Writes());
  }
  return result;
}

struct PassResult {
  std::vector<double> trackingErrors;  // the reading against the satellite, each second
  double finalError = 0;
  DriveCount drive;
  bool ok = true;
};

PassResult RunPass(const RunOptions& options) {
  PassResult result;
  Bench bench(options);
  if (!bench.ok()) return {{}, 0, {}, false};
  // The tracker points the antenna at the rising satellite before the pass.
  bench.sim_->SetShaftAngle(std::round(PassAzimuth(0)));
  rotator::MotorRotator port(rotator::RotatorSettings{});
  {
    std::lock_guard<std::mutex> lock(StepMutex);
    Holding = true;
  }
  motinter::SetMotionPassObserver(&HoldAtPass);
  const auto origin = bench.clock_->Now();
  bench.sim_->ClearPort1Writes();
  bool ok = true;
  for (int second = 0; ok && second <= kPassSeconds; ++second) {
    ok = bench.RunUntil(origin + seconds(second));
    if (!ok) break;
    result.trackingErrors.push_back(std::abs(bench.Reading() - PassAzimuth(second)));
    port.SetPosition(PassAzimuth(second), 30.0);
  }
  {
    std::lock_guard<std::mutex> lock(StepMutex);
    Holding = false;
    Go = true;
  }
  StepWake.notify_all();
  motinter::SetMotionPassObserver(nullptr);
  ok = ok && bench.UntilDone();
  result.finalError = std::abs(bench.Reading() - std::round(PassAzimuth(kPassSeconds)));
  result.drive.Add(bench.sim_->TakePort1Writes());
  result.ok = ok;
  return result;
}

}  // namespace

int main() {
  std::printf("typical rotator: %.0f deg/s, %lld ms start lag, %lld ms coast (%.1f deg), %.0f deg "
              "gear play; virtual clock\n",
              kSpeed, static_cast<long long>(kLag.count()),
              static_cast<long long>(kCoast.count()), kSpeed * Seconds(kCoast) / 2, kBacklash);
  std::printf("%-12s | 20 moves: error deg  time/limit   revers- while   ended | pass: tracking "
              "err  final  motor  revers- while\n", "run");
  std::printf("%-12s |           median max median max   als     turning turning | median max  "
              "    error  starts als     turning\n", "");
  bool ok = true;
  MovesResult onMoves;
  PassResult onPass;
  for (const RunOptions& options : kRuns) {
    const MovesResult moves = RunMoves(options);
    const PassResult pass = RunPass(options);
    if (!moves.ok || !pass.ok) {
      std::printf("%-12s | the run did not finish in time\n", options.name);
      ok = false;
      continue;
    }
    if (options.apply == &OptionsOn) onMoves = moves, onPass = pass;
    std::printf("%-12s |           %5.1f %4.1f %5.2f %5.2f %4d %7d %7d   | %5.1f %5.1f     %5.1f "
                "%5d %5d %7d\n",
                options.name, Median(moves.errors), Max(moves.errors), Median(moves.ratios),
                Max(moves.ratios), moves.drive.reversals, moves.drive.reversalsTurning,
                moves.endedTurning,
                Median(pass.trackingErrors), Max(pass.trackingErrors), pass.finalError,
                pass.drive.starts, pass.drive.reversals, pass.drive.reversalsTurning);
    if (moves.timeLimited > 0)
      std::printf("%-12s   %d of the moves ended by the 120 s time limit\n", "",
                  moves.timeLimited);
  }
  const double swept = PassAzimuth(kPassSeconds) - PassAzimuth(0);
  const int startsTarget =
      static_cast<int>(std::ceil(swept / kDeadbandForTarget)) + 2;
  std::printf("targets with the options on: no reversal while the shaft turns; every move at "
              "rest within the stopping tolerance (%d deg); median time/limit <= %.2f; motor "
              "starts in the pass <= %d (deadband %d deg)\n",
              motinter::defaults::MaxBremsWeg, kTimeRatioTarget, startsTarget, kDeadbandForTarget);
  if (!ok) return 1;
  const auto verdict = [](bool met) { return met ? "met" : "NOT MET"; };
  const bool noReversalTurning =
      onMoves.drive.reversalsTurning == 0 && onPass.drive.reversalsTurning == 0;
  const bool atRestInTolerance =
      Max(onMoves.errors) <= motinter::defaults::MaxBremsWeg && onMoves.timeLimited == 0;
  const bool timeMet = Median(onMoves.ratios) <= kTimeRatioTarget;
  const bool startsMet = onPass.drive.starts <= startsTarget;
  std::printf("options on: reversals while turning %d (%s); max error at rest %.1f deg (%s); "
              "median time/limit %.2f (%s); pass motor starts %d of at most %d (%s)\n",
              onMoves.drive.reversalsTurning + onPass.drive.reversalsTurning,
              verdict(noReversalTurning), Max(onMoves.errors), verdict(atRestInTolerance),
              Median(onMoves.ratios), verdict(timeMet), onPass.drive.starts, startsTarget,
              verdict(startsMet));
  return noReversalTurning && atRestInTolerance && timeMet && startsMet ? 0 : 1;
}
