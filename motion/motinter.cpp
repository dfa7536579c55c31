#include "motinter.h"
#include "motinter_testing.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "inttext.h"
#include "modulewatch.h"
#include "moveguard.h"
#include "parkwhenidle.h"
#include "passdecision.h"
#include "protocol.h"
#include "moverecord.h"
#include "rotatoroptions.h"
#include "usb.h"

namespace motinter {

#define MOTION_SETTING_DEFINE(type, name, def, lo, hi, section) \
  std::atomic<type> name{defaults::name};
MOTION_SETTINGS(MOTION_SETTING_DEFINE)
#undef MOTION_SETTING_DEFINE

std::atomic<double> DegreesPerCount{defaults::DegreesPerCount};
std::atomic<std::int32_t> MaxRightPos{defaults::MaxRightPos};
std::atomic<std::int32_t> MaxLeftPos{defaults::MaxLeftPos};
std::atomic<bool> DevicePresent{false};

std::atomic<std::int32_t> Target{0};
std::atomic<char> MotorState{'S'};
std::atomic<bool> StopRequest{false};
std::atomic<MotionObserver*> NotifyWindow{nullptr};

namespace {

// The heading model and the options it is built from; InitMotor replaces the model.
std::mutex headingMutex;
heading::HeadingOptions headingOptions;
std::shared_ptr<const heading::HeadingModel> headingModel =
    std::make_shared<const heading::HeadingModel>();
std::atomic<std::uint64_t> movesMade{0};

constexpr std::uint8_t kDriveMask = 0xF5;  // keeps every bit but the drive bits 1 and 3

// RestingPosition's value; kNotResting: none.
constexpr std::int64_t kNotResting = INT64_MIN;

// What tests and benchmarks put into the loop (motinter_testing.h); a move takes a copy
// when it starts, so a change reaches the next move.
struct MotionSeams {
  std::shared_ptr<ManualClock> clock;  // null: real time
  void (*passObserver)() = nullptr;    // called at the start of every pass
  bool threadCreationFails = false;
};

// `ended`: called once the move is over (its final notice posted), before the wait for
// the shaft's rest that completes its record.
void RunMove(const MotionSeams& seams, const std::function<void()>& ended);

// The motion layer's one thread and what its waits and its callers share. One move at a
// time runs on the thread it owns; the window's thread starts and stops it. A move still
// running when the program ends is stopped and joined, never left to terminate it.
class MotionCore {
 public:
  ~MotionCore() { Stop(); }

  // Runs a move on the core's thread (the caller has ended the previous one and cleared
  // StopRequest); false when no thread could be made.
  bool Start() {
    const MotionSeams seams = Seams();
    SetActive(true);
    try {
      if (seams.threadCreationFails)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      thread_ = std::thread([this, seams] { Body(seams); });
    } catch (const std::system_error&) {
      SetActive(false);
      return false;
    }
    return true;
  }

  // Sets StopRequest under the waits' lock, so that a wait cannot miss it, and wakes them.
  void RequestStop() {
    {
      std::lock_guard<std::mutex> lock(waitMutex_);
      StopRequest.store(true);
    }
    wake_.notify_all();
  }

  // Ends the running move, if any, and joins its thread.
  void Stop() {
    if (!thread_.joinable()) return;
    RequestStop();
    thread_.join();
  }

  // A move runs (its final notice is not out yet).
  bool Running() {
    std::lock_guard<std::mutex> lock(waitMutex_);
    return moving_;
  }

  bool WaitForEnd(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(waitMutex_);
    return wake_.wait_for(lock, timeout, [this] { return !active_; });
  }

  // The motion thread's wait: until `deadline` or a stop request.
  void WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(waitMutex_);
    wake_.wait_until(lock, deadline, [] { return StopRequest.load(); });
  }

  MotionSeams Seams() {
    std::lock_guard<std::mutex> lock(seamsMutex_);
    return seams_;
  }
  template <typename Change>
  void ChangeSeams(Change change) {
    std::lock_guard<std::mutex> lock(seamsMutex_);
    change(seams_);
  }

  void SetActive(bool active) {
    std::lock_guard<std::mutex> lock(waitMutex_);
    active_ = moving_ = active;
  }

  // What the rotator options keep across moves: the motion thread's alone (and that of
  // MotionLoop and a reset, with no motion thread running).
  RotatorOptions& Options() { return options_; }
  // Where the shaft rested after the last move (RestingPosition): written by the motion
  // thread, cleared by StartMove and read by the rotator port on the window's thread.
  std::atomic<std::int64_t>& RestingAt() { return restingAt_; }

 private:
  void Body(const MotionSeams& seams) {
    // The move is over for everyone once its final notice is out; the wait for the rest
    // that its record gets afterwards is cut short by the next move, a stop or shutdown.
    RunMove(seams, [this] {
      modulewatch::MoveEnded();
      std::lock_guard<std::mutex> lock(waitMutex_);
      moving_ = false;
    });
    SetActive(false);
    wake_.notify_all();
  }

  // Guards the waits of the motion thread so that a stop request cannot slip in between a
  // wait's check of StopRequest and its going to sleep.
  std::mutex waitMutex_;
  std::condition_variable wake_;
  bool active_ = false;  // guarded by waitMutex_: a move's body is running
  bool moving_ = false;  // guarded by waitMutex_: the move itself, before its record's wait
  std::thread thread_;   // the current or last motion thread; the window's thread's alone
  std::mutex seamsMutex_;
  MotionSeams seams_;
  RotatorOptions options_;
  std::atomic<std::int64_t> restingAt_{kNotResting};
};

MotionCore Core;

std::shared_ptr<ManualClock> CurrentMotionClock() { return Core.Seams().clock; }

std::int32_t BoundedWaitMs(std::int32_t ms) { return std::clamp(ms, 0, kMaxWaitMs); }

// The schedule of one move's waits. In real time each wait ends at an absolute deadline
// (the previous one plus its length), so the poll period does not drift by the time a
// pass takes; a stop request cuts any wait short. On a manual clock a wait advances the
// clock by its length at once, or returns at once when a stop is requested.
class WaitSchedule {
 public:
  explicit WaitSchedule(std::shared_ptr<ManualClock> clock)
      : clock_(std::move(clock)), deadline_(std::chrono::steady_clock::now()) {}

  void Wait(std::int32_t ms) {
    const auto length = std::chrono::milliseconds(BoundedWaitMs(ms));
    if (clock_) {
      if (!StopRequest.load()) clock_->Advance(length);
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    deadline_ += length;
    // After an overrun of more than one wait (a stalled port request, say) start afresh
    // rather than running the missed waits back to back.
    if (deadline_ + length < now) deadline_ = now + length;
    Core.WaitUntil(deadline_);
  }

 private:
  std::shared_ptr<ManualClock> clock_;
  std::chrono::steady_clock::time_point deadline_;
};

// Tolerance around the target, fixed for a move by the pulse pause at its start.
std::int32_t ToleranceFor(std::int32_t pulsePause) {
  if (pulsePause == 0) return MaxBremsWeg.load();
  if (pulsePause == 10) return 2;
  return 1;
}

// The converter's reading on port 0, turned round when invertADC is set (0 when the read
// failed, before turning); true when the module answered.
bool ReadConverter(std::uint8_t& counts) {
  std::uint8_t value = 0;
  const bool ok = ReadDevicePort(0, value);
  modulewatch::NoteRequest(ok);
  counts = invertADC.load() ? static_cast<std::uint8_t>(255 - value) : value;
  return ok;
}

// Reads port 1, merges `pattern` over the drive bits, writes it back and sets `letter`.
// Nothing happens when port 1 cannot be read; the letter is set whatever the write returned.
bool Drive(std::uint8_t pattern, char letter) {
  std::uint8_t value = 0;
  const bool read = ReadDevicePort(1, value);
  modulewatch::NoteRequest(read);
  if (!read) return false;
  const bool written = WriteDevicePort(1, static_cast<std::uint8_t>((value & kDriveMask) | pattern));
  modulewatch::NoteRequest(written);
  MotorState.store(letter);
  return written;
}

bool Driving(char state) { return state == 'R' || state == 'L'; }

const std::string kUnmeasuredText = "Motor aus: Modul antwortet nicht - Fahrt beendet";

// After a move, how long the core waits at most for the shaft to come to rest, so that
// its record gets the position at rest and the coast after the last motor-off.
constexpr std::int32_t kRestWatchLimitMs = 15000;

// One move, from its set-up to its final notice; the caller has cleared StopRequest.
void RunMove(const MotionSeams& seams, const std::function<void()>& ended) {
  // A motor-off still owed since the module stopped answering goes out before this move
  // drives: the first write to a module that answers again is an off.
  if (modulewatch::OffPending()) MotorOff();
  MotorState.store('S');
  std::int64_t stops = 0;  // wider than MinStops, so that it cannot overflow before the end
  const std::int32_t period = Run.load();
  // The model the move began with makes every position it reads (InitMotor replaces it
  // only with no move running).
  const std::shared_ptr<const heading::HeadingModel> model = Heading();
  std::int32_t previous = 0;
  ReadPosition(previous);
  const std::int32_t tolerance = ToleranceFor(Stop.load());
  // One clock for the whole move: its waits, its record and its safety watch.
  const std::shared_ptr<ManualClock> clock = seams.clock;
  const auto now = [&clock] { return NowOn(clock.get()); };
  MoveCounter counter(clock);
  WaitSchedule schedule(clock);
  MoveGuard guard(now());
  RotatorOptions& options = Core.Options();
  if (options.Settings() != RotatorOptionSettings::Live())
    options = RotatorOptions(RotatorOptionSettings::Live());  // learned coasts start afresh
  const bool rotatorOptions = options.Settings().On();
  const auto noteReading = [&](std::int32_t position) {
    if (const auto coast = options.Reading(now(), position)) counter.Coast(*coast);
  };

  std::int32_t current = kUnreadPosition;
  for (;;) {
    if (seams.passObserver != nullptr) seams.passObserver();
    modulewatch::ReopenIfDue();
    std::uint8_t counts = 0;
    PassInput in;
    in.measured = ReadConverter(counts);
    in.position = current = in.measured ? model->Position(counts) : kUnreadPosition;
    in.previous = previous;
    if (in.measured) noteReading(current);
    // Set when a safety option ends the move: it then ends as on a stop request.
    const std::string halt = guard.Check(now(), in.measured, counts);
    in.halted = !halt.empty();
    in.stopRequested = StopRequest.load();
    in.target = Target.load();
    in.stops = stops;
    in.state = MotorState.load();
    if (rotatorOptions) options.Prepare(now(), in);
    PassSettings settings{checklimits.load(), MaxRightPos.load(), MaxLeftPos.load(),
                          tolerance, MinStops.load()};
    settings.rotatorOptions = rotatorOptions;
    settings.endAtRest = options.Settings().endAtRest;

    const DriveWish wish = DecideDrive(in, settings);
    if (wish.off) MotorOff();
    if (wish.right && MotorState.load() != 'R' && MotorRight()) counter.Started('R');
    if (wish.left && MotorState.load() != 'L' && MotorLeft()) counter.Started('L');
    const char driven = MotorState.load();
    counter.Pass(driven);

    in.stopRequested = StopRequest.load();  // a request during the drive ends this pass
    in.held = wish.held;
    const PassEnd end = DecideEnd(in, driven, settings);
    for (int i = 0; i < end.motorOffs; ++i) MotorOff();
    if (end.letter != 0) MotorState.store(end.letter);
    options.Drive(now(), MotorState.load(), current);
    if (end.countsStop) ++stops;
    if (end.tellHalt) PostHostText(halt, true);
    if (end.tellUnmeasured) PostHostText(kUnmeasuredText, true);
    if (end.ends) break;

    if (end.report && NotifyWindow.load() != nullptr)
      ReportPosition(current, Target.load(), MotorState.load());

    const bool driving = Driving(MotorState.load());
    const auto waitStart = now();
    schedule.Wait(period);
    guard.Driven(driving ? now() - waitStart : std::chrono::nanoseconds(0));
    const std::int32_t pulsePause = Stop.load();
    if (pulsePause != 0) {
      MotorOff();
      options.Drive(now(), MotorState.load(), current);
      schedule.Wait(pulsePause);
    }
    previous = current;
  }

  if (NotifyWindow.load() != nullptr) ReportPosition(current, Target.load(), MotorState.load());
  MoveSummary summary = counter.Summary(current, Target.load(), MotorState.load(), stops);
  if (options.AtRest(now())) {
    summary.restPosition = current;
    Core.RestingAt().store(current);
  }
  ended();

  // In real time only: on a manual clock the waits would move the time that tests and
  // benchmarks read once the move has ended. Not while the module is lost or owed an off.
  if (!summary.restPosition && !clock && DevicePresent.load() && !modulewatch::OffPending()) {
    const auto limit = now() + std::chrono::milliseconds(kRestWatchLimitMs);
    const std::int32_t poll = std::max(period, std::int32_t{10});
    while (!StopRequest.load() && now() < limit) {
      std::uint8_t counts = 0;
      if (!ReadConverter(counts)) break;
      const std::int32_t position = model->Position(counts);
      noteReading(position);
      if (options.AtRest(now())) {
        summary.restPosition = position;
        Core.RestingAt().store(position);
        break;
      }
      schedule.Wait(poll);
    }
  }
  // Also when the move ended with the shaft already at rest: its coast was measured then.
  summary.coast = counter.MeasuredCoast();
  counter.Finish(std::move(summary));
}

}  // namespace

void ApplySettings(const MotorSettings& settings) {
#define MOTION_SETTING_APPLY(type, name, def, lo, hi, section) name.store(settings.name);
  MOTION_SETTINGS(MOTION_SETTING_APPLY)
#undef MOTION_SETTING_APPLY
}

bool MoveRunning() { return Core.Running(); }

std::optional<std::int32_t> RestingPosition() {
  const std::int64_t at = Core.RestingAt().load();
  if (at == kNotResting) return std::nullopt;
  return static_cast<std::int32_t>(at);
}

std::int32_t StoppingTolerance() { return ToleranceFor(Stop.load()); }

bool InitMotor(MotionObserver* window, const DeviceChoice& device) {
  modulewatch::End();
  DevicePresent.store(OpenMotorDevice(device));
  if (DevicePresent.load()) modulewatch::Begin();
  NotifyWindow.store(window);
  const std::int32_t degrees = Winkel.load();
  const std::int32_t counts = ADCwert.load();
  // ADCwert 0 would divide by zero; the default scale keeps positions in the usual
  // 0..360 range instead of infinities that no limit or tolerance test could handle.
  const double scale = counts == 0 ? defaults::DegreesPerCount
                                   : static_cast<double>(degrees) / static_cast<double>(counts);
  DegreesPerCount.store(scale);
  std::shared_ptr<const heading::HeadingModel> model;
  {
    std::lock_guard<std::mutex> lock(headingMutex);
    // Without heading options the model's limits are RoundEven(MaxRight * scale) and
    // RoundEven(MaxLeft * scale), as they always were.
    model = std::make_shared<const heading::HeadingModel>(heading::HeadingModel::Make(
        {degrees, counts, MaxLeft.load(), MaxRight.load()}, headingOptions));
    headingModel = model;
  }
  MaxRightPos.store(model->RightLimit());
  MaxLeftPos.store(model->LeftLimit());
  movesMade.fetch_add(1);  // a pass followed under the old setting is over
  return DevicePresent.load();
}

void SetHeadingOptions(const heading::HeadingOptions& options) {
  std::lock_guard<std::mutex> lock(headingMutex);
  headingOptions = options;
}

std::shared_ptr<const heading::HeadingModel> Heading() {
  std::lock_guard<std::mutex> lock(headingMutex);
  return headingModel;
}

bool ReadConverterCounts(std::uint8_t& counts) { return ReadConverter(counts); }

bool ReadPosition(std::int32_t& position) {
  std::uint8_t counts = 0;
  const bool ok = ReadConverter(counts);
  position = Heading()->Position(counts);
  return ok;
}

std::int32_t FailedReadPosition() { return Heading()->Position(invertADC.load() ? 255 : 0); }

bool MotorOff() {
  const bool done = Drive(MOTOR_OFF.load(), 'S');
  modulewatch::NoteMotorOff(done);
  return done;
}

bool MotorRight() {
  const bool done = Drive(invertDir.load() ? MOTOR_Left.load() : MOTOR_Right.load(), 'R');
  if (done) modulewatch::NoteDriveWritten();
  return done;
}

bool MotorLeft() {
  const bool done = Drive(invertDir.load() ? MOTOR_Right.load() : MOTOR_Left.load(), 'L');
  if (done) modulewatch::NoteDriveWritten();
  return done;
}

void StartMove(std::int32_t target, std::string_view source) {
  movesMade.fetch_add(1);
  Target.store(target);
  if (!DevicePresent.load()) {
    // A move still polling a device that went away ends too: it is told "not done", so it
    // must not drive to the new target once the device is back. (Without a device from
    // the start there is no move to end.)
    StopMotion();
    if (MotionObserver* window = NotifyWindow.load()) {
      MotorNotice notice;
      notice.letter = 'M';
      notice.target = target;
      notice.direction = target > 128 ? 'R' : 'L';
      window->PostNotice(std::move(notice));
    }
    return;
  }
  StopMotion();
  Core.RestingAt().store(kNotResting);
  modulewatch::MoveStarting();  // from here on only the move writes the motor's port
  // Cleared here, before the thread exists, so that a StopMotion right after this call
  // cannot be lost to a thread that clears the request only once it runs.
  StopRequest.store(false);
  LatchMoveSource(source);  // the previous move has ended: the source is this one's alone
  if (!Core.Start()) modulewatch::MoveEnded();  // no thread, no move, no notice
}

void StopMotion() { Core.Stop(); }

std::uint64_t MovesMade() { return movesMade.load(); }

void CountStop() { movesMade.fetch_add(1); }

void SetPulsePause(std::int32_t n) {
  if (!WithPulses.load()) return;
  // Saturated rather than overflowing; the loop bounds the pause it waits anyway.
  const std::int64_t ms = static_cast<std::int64_t>(n) * 5;
  Stop.store(static_cast<std::int32_t>(
      std::clamp<std::int64_t>(ms, INT32_MIN, INT32_MAX)));
}

void ReportPosition(std::int32_t position, std::int32_t target, char state) {
  MotionObserver* window = NotifyWindow.load();
  if (window == nullptr) return;
  MotorNotice notice;
  notice.letter = state;
  notice.text = protocol::FormatPositionReport(position, target);
  window->PostNotice(std::move(notice));
}

void CloseMotor() {
  StopMotion();
  modulewatch::SwitchOffBeforeClose(kShutdownOffRetryMs);
  modulewatch::End();
  CloseMotorDevice();
}

void LoggedInClientLeft() {
  if (!StopOnDisconnect.load() || !MoveRunning()) return;
  PostHostText("Motor aus: angemeldeter Client hat w\xE4hrend der Fahrt die Verbindung getrennt",
               true);
  Core.RequestStop();
}

void PostHostText(const std::string& text, bool toClient) {
  if (MotionObserver* observer = NotifyWindow.load()) observer->HostText(text, toClient);
}

int MotionLoop() {
  modulewatch::MoveStarting();
  StopRequest.store(false);
  RunMove(Core.Seams(), [] { modulewatch::MoveEnded(); });
  return 0;
}

std::chrono::nanoseconds MotionNow() { return NowOn(CurrentMotionClock().get()); }

bool MotionClockIsManual() { return CurrentMotionClock() != nullptr; }

void SetMotionClock(std::shared_ptr<ManualClock> clock) {
  Core.ChangeSeams([&clock](MotionSeams& seams) { seams.clock = std::move(clock); });
}

void MotionSleep(std::int32_t ms) {
  const auto length = std::chrono::milliseconds(BoundedWaitMs(ms));
  if (auto clock = CurrentMotionClock()) {
    clock->Advance(length);
    return;
  }
  std::this_thread::sleep_for(length);
}

bool WaitForMotionEnd(std::chrono::milliseconds timeout) { return Core.WaitForEnd(timeout); }

void SetThreadCreationFailsForTesting(bool fails) {
  Core.ChangeSeams([fails](MotionSeams& seams) { seams.threadCreationFails = fails; });
}

double ExpectedCoastForTesting(int direction) { return Core.Options().ExpectedCoast(direction); }

void SetMotionPassObserver(void (*observer)()) {
  Core.ChangeSeams([observer](MotionSeams& seams) { seams.passObserver = observer; });
}

void ResetMotorSettings() {
  StopMotion();
  modulewatch::End();
  if (DeviceHandle.load() != kInvalidDeviceHandle) CloseMotorDevice();
  LatchMoveSource(kClientSource);
  ApplySettings(MotorSettings{});
  DegreesPerCount = defaults::DegreesPerCount;
  MaxRightPos = defaults::MaxRightPos;
  MaxLeftPos = defaults::MaxLeftPos;
  DevicePresent = false;
  {
    std::lock_guard<std::mutex> lock(headingMutex);
    headingOptions = heading::HeadingOptions{};
    headingModel = std::make_shared<const heading::HeadingModel>();
  }
  Target = 0;
  MotorState = 'S';
  StopRequest = false;
  NotifyWindow = nullptr;
  Core.ChangeSeams([](MotionSeams& seams) { seams = MotionSeams{}; });
  Core.Options() = RotatorOptions{};
  Core.RestingAt() = kNotResting;
  ResetIdlePark();
}

}  // namespace motinter
