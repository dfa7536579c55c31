#pragma once
// Motor drive, position sensing and the motion loop. Plain routines and variables with no
// Qt; every shared word is atomic. The motion thread, its waits and the test seams
// belong to one object inside motinter.cpp that these routines front. At most one motion
// thread runs at a time: a new move, the stop command and shutdown end the running one
// before they touch the motor.
#include <atomic>
#include <cstdint>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "devicechoice.h"
#include "heading.h"
#include "motorsettings.h"
#include "moverecord.h"

namespace motinter {

// ---- Settings (configuration keys, motorsettings.h): the live values the core acts on,
// one atomic word each, set together by ApplySettings. ----
#define MOTION_SETTING_EXTERN(type, name, def, lo, hi, section) extern std::atomic<type> name;
MOTION_SETTINGS(MOTION_SETTING_EXTERN)
#undef MOTION_SETTING_EXTERN

// Takes over every setting of `settings` (with no move running: a move reads some
// settings once, at its start). InitMotor derives the scale from them afterwards.
void ApplySettings(const MotorSettings& settings);

namespace defaults {
// What InitMotor derives from the defaults (also the scale that ADCwert=0 keeps).
inline constexpr double DegreesPerCount = double(Winkel) / double(ADCwert);
inline constexpr std::int32_t MaxRightPos = 360;  // MaxRight * DegreesPerCount
inline constexpr std::int32_t MaxLeftPos = 0;     // MaxLeft * DegreesPerCount
static_assert(MaxRightPos == MaxRight * Winkel / ADCwert &&
                  MaxLeftPos == MaxLeft * Winkel / ADCwert,
              "the derived defaults follow from the settings' defaults");
}  // namespace defaults

// The move record's name for a move that a logged-in client started.
inline constexpr std::string_view kClientSource = "client";

// The position a pass of the motion loop counts when port 0 cannot be read, and so the
// one the final report of the move that this ends carries: the middle of the travel at
// the default scale (0..360 degrees), at neither limit. It is made up, never a reading.
inline constexpr std::int32_t kUnreadPosition = 180;

// ---- Safety options (StallTime, StallCounts, MoveTimeLimit, StopOnDisconnect), each off
// by default; read once per move, held within their ranges. Each ends a move as a stop
// does (motor off, final letter 'S') and says why in the log.
// Stall: the motor has been driven for StallTime ms (pulse pauses do not count) and the
// reading has moved less than StallCounts converter counts since (0: off). MoveTimeLimit:
// a move still running after that many ms ends (0: off). StopOnDisconnect: see
// LoggedInClientLeft.

// The heading options ([HEADING], [ROTATOR] Range) that InitMotor builds the heading model
// from; with no move running. Their defaults keep every position as Winkel/ADCwert makes it.
void SetHeadingOptions(const heading::HeadingOptions& options);
// The heading model of the settings InitMotor last derived: the one place that turns a
// converter count into a shaft position (ReadPosition, the motion loop, the limits) and a
// shaft position into the rotator port's range. Any thread; a move keeps the one it began with.
std::shared_ptr<const heading::HeadingModel> Heading();

// ---- Derived by InitMotor. ----
extern std::atomic<double> DegreesPerCount;
extern std::atomic<std::int32_t> MaxRightPos;
extern std::atomic<std::int32_t> MaxLeftPos;
extern std::atomic<bool> DevicePresent;

// ---- Shared with the window's thread. ----
extern std::atomic<std::int32_t> Target;
extern std::atomic<char> MotorState;  // 'S' 'R' 'L' 'r' 'l' 'B'
extern std::atomic<bool> StopRequest;

// A notice for the host window, sent from any thread. Each notice owns its text.
struct MotorNotice {
  char letter = 'S';  // state letter; '?' position query, 'M' no device, 'A' reply text
  std::string text;   // "#position,target" or a reply; empty for 'M'
  std::int32_t target = 0;  // 'M' only: the target of the move not made
  char direction = 0;       // 'M' only: 'R' when the target is above 128, else 'L'
};

// The one way up from the motion core to the host window: its notices, its lines for the
// log and the summary of every ended move. None of them may block.
class MotionObserver {
 public:
  virtual ~MotionObserver() = default;
  // A notice, from any thread.
  virtual void PostNotice(MotorNotice notice) = 0;
  // A line for the host's log (8-bit German texts, like the rest), from any thread: the
  // module's loss and return, a motor that could not be switched off, a move that a
  // safety option or a failed reading ended. With `toClient` a logged-in client receives the text as it
  // receives the host's other texts.
  virtual void HostText(const std::string& /*text*/, bool /*toClient*/) {}
  // What a move did (the move record), on the motion thread after its final notice and,
  // in real time, once the shaft has rested (or the next move, a stop or shutdown came).
  virtual void MoveEnded(MoveSummary /*summary*/) {}
};
// The observer; null: everything is dropped. InitMotor sets it. It is read on every pass
// of a move (on the motion thread), by the module watch's keeper and by StartMove and
// ReportPosition (on the caller's), so it must outlive its last use: before it is
// destroyed, end the motion (CloseMotor, which joins the motion thread and the keeper),
// then set NotifyWindow back to null, both on the thread that runs the commands.
extern std::atomic<MotionObserver*> NotifyWindow;

// Hands a line to the observer's HostText.
void PostHostText(const std::string& text, bool toClient);

// Opens the device (usb), sets NotifyWindow, derives the scale and limit positions
// (whether or not the device opened). Returns DevicePresent.
bool InitMotor(MotionObserver* window, const DeviceChoice& device = {});
// Position in degrees from port 0; delivered even when the read failed (from the zero
// byte the failed read leaves). The motion loop takes kUnreadPosition instead.
bool ReadPosition(std::int32_t& position);
// The converter's reading after invertADC, which ReadPosition turns into degrees (the
// calibration takes its points from it); true when the module answered.
bool ReadConverterCounts(std::uint8_t& counts);
// What ReadPosition delivers when the read fails, without asking the device.
std::int32_t FailedReadPosition();
// The drive: each reads port 1, writes the pattern of its setting over the drive bits and
// sets MotorState ('S', 'R', 'L'; the letter is set whether or not the write succeeded,
// and left as it was when port 1 cannot be read). Called by the motion loop on the motion
// thread, and with no move running by the stop (ExecuteCommand, the rotator port), by
// CloseMotor and by the module watch's keeper (MotorOff, to retry an owed off).
bool MotorOff();
bool MotorRight();
bool MotorLeft();
// Ends any move, then runs a new one on its own thread; without a device posts 'M'.
// `source` names who started it in the move record ("client", "window", "rotator").
void StartMove(std::int32_t target, std::string_view source = kClientSource);
// Ends the running move, if any, and waits for its thread.
void StopMotion();
// Moves started and stops of the stop commands so far: a source that follows a pass
// (sharedmoves.h) tells by it whether the last move was its own.
std::uint64_t MovesMade();
void CountStop();  // a stop command ends whatever pass a source was following
// True from StartMove until the move's thread has ended, pulse pauses included (where
// MotorState shows 'S' though the move runs on).
bool MoveRunning();
// Where the shaft came to rest after the last move, as its rest watch saw it (the reading
// unchanged for SettleTime); none while a move runs, before it rested, or when the wait
// for it was cut short.
std::optional<std::int32_t> RestingPosition();
// The tolerance around its target that a move started now would stop within (degrees).
std::int32_t StoppingTolerance();
void SetPulsePause(std::int32_t n);  // Stop := n * 5 ms when WithPulses
void ReportPosition(std::int32_t position, std::int32_t target, char state);
// StopMotion, MotorOff, CloseMotorDevice. A motor-off that fails is retried (the device
// reopened when it went away) for at most kShutdownOffRetryMs; then the log says that
// the motor may still be running.
void CloseMotor();
inline constexpr std::int32_t kShutdownOffRetryMs = 3000;
// The logged-in client has gone. With StopOnDisconnect on, a running move ends as on a
// stop, whoever started it: once the client has gone nobody watches from afar, and
// the host's own operator can start a move again with one click. Does not wait.
void LoggedInClientLeft();

// The motion clock's time: the manual clock's when one is set, else the steady clock's.
std::chrono::nanoseconds MotionNow();
bool MotionClockIsManual();

// A plain sleep of `ms` (bounded to 0..kMaxWaitMs) on the motion clock; not cut short
// by a stop request. On a manual clock it advances the clock at once.
void MotionSleep(std::int32_t ms);
}  // namespace motinter
