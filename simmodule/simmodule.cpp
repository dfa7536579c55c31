/*
 * Simulates a module whose latch drives a shaft and whose converter reads the shaft's angle. No
 * thread moves the shaft: calls that need its position first bring it from updated_ to the clock's
 * present time with AdvanceLocked, then read or change the state. IoControl decodes a request and
 * hands it to ReadLocked or WriteLocked, while the setters move the shaft or bring on faults. One
 * mutex guards the shared state, and the methods ending in Locked expect it to be held.
 */
#include "simmodule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "inttext.h"
#include "simphysics.h"

using namespace simphysics;

namespace {

constexpr std::uint32_t kIoControlCode = 4;
constexpr std::uint8_t kOpRead = 0x14;
constexpr std::uint8_t kOpWrite = 0x15;
// Port 0 can only be read; port 1 is written and can be read back.
constexpr std::uint8_t kConverterPort = 0;
constexpr std::uint8_t kLatchPort = 1;

// The angle the potentiometer's track gives for the shaft's `angle`: a half sine of
// `bow` degrees over the travel, so both ends stay where they are.
double PotentiometerAngle(double angle, double bow) {
  // The sine is zero at both ends of the travel and 1 in the middle, so a bow of 2 reads 2 degrees
  // too high there.
  if (bow == 0.0) return angle;
  const double held = std::clamp(bow, -kMaxPotentiometerBow, kMaxPotentiometerBow);
  return angle + held * std::sin(angle * 3.14159265358979323846 / kFullTravel);
}

}  // namespace

SimModule::SimModule(std::shared_ptr<const Clock> clock, SimModuleConfig config)
    : clock_(clock ? std::move(clock) : std::make_shared<SteadyClock>()),
      config_(config),
      angle_(ClampAngle(config.startAngle)),
      updated_(clock_->Now()) {}

// Whatever changes the motion must call this first, or the time already passed would be reckoned
// with the new state. It is const because reading the angle also needs it.
void SimModule::AdvanceLocked(std::chrono::nanoseconds now) const {
  if (now <= updated_) return;
  if (config_.habits.Any()) return AdvanceRotatorLocked(now);
  const double speed = blocked_ ? 0.0 : std::max(0.0, config_.degreesPerSecond);
  if (const int drive = DriveDirection(latch_); drive != 0) {
    // With drive 1 and 3 degrees a second, 2 s add 6 degrees; ClampAngle then limits the result.
    angle_ = ClampAngle(angle_ + drive * speed * Seconds(now - updated_));
  } else if (coastDirection_ != 0) {
    // Only the part before coastUntil_ counts: if the last update is 2 s old and the run-on ended
    // after 0.5 s, the shaft moves for 0.5 s.
    const auto coastEnd = std::min(now, coastUntil_);
    if (coastEnd > updated_) {
      angle_ = ClampAngle(angle_ + coastDirection_ * speed * Seconds(coastEnd - updated_));
    }
    // Running on ends with its time or against an end stop.
    if (now >= coastUntil_ || angle_ <= 0.0 || angle_ >= kFullTravel) coastDirection_ = 0;
  }
  updated_ = now;
}

bool SimModule::IoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                          std::uint32_t outSize) {
  // A request is exactly four bytes: opcode, port, value and a zero.
  if (code != kIoControlCode || in == nullptr || inSize != 4) return false;
  std::uint8_t block[4];
  std::memcpy(block, in, 4);
  const std::uint8_t opcode = block[0], port = block[1], value = block[2];
  if (block[3] != 0) return false;

  std::lock_guard lock(mutex_);
  if (!answering_ || !pluggedIn_) return false;
  const auto now = clock_->Now();
  // Done before the request is carried out, so a read sees the angle of this moment and a write
  // ends the old drive's stretch here.
  AdvanceLocked(now);
  if (opcode == kOpRead) {
    // The value is returned in the second answer byte, so a shorter answer has no room for it.
    if (value != 0 || out == nullptr || outSize < 2) return false;
    return ReadLocked(port, static_cast<std::uint8_t*>(out), outSize);
  }
  if (opcode == kOpWrite) {
    if (outSize > 0 && out == nullptr) return false;
    if (!WriteLocked(port, value, now)) return false;
    if (outSize > 0) std::memset(out, 0, outSize);
    return true;
  }
  return false;
}

bool SimModule::ReadLocked(std::uint8_t port, std::uint8_t* answer,
                           std::uint32_t answerSize) const {
  std::uint8_t value;
  if (port == kConverterPort) {
    value = ConverterLocked();
  } else if (port == kLatchPort) {
    value = latch_;
  } else {
    return false;
  }
  std::memset(answer, 0, answerSize);
  answer[1] = value;
  return true;
}

std::uint8_t SimModule::ConverterLocked() const {
  if (stuck_) return stuckReading_;
  const double reading = PotentiometerAngle(angle_, config_.potentiometerBow);
  // The scale runs downwards: angle 0 gives 255 and full travel 0. Without bow, a fifth of the
  // travel is 51 counts, so 204.
  int value = 255 - RoundEven(reading * 255.0 / kFullTravel);
  if (noise_ > 0) {
    noiseState_ = noiseState_ * 1664525u + 1013904223u;  // a plain LCG; its top bits are good
    // For noise 2 the span is 5; the remainder 0 to 4 less 2 gives -2 to 2.
    const int span = 2 * noise_ + 1;
    value += static_cast<int>((noiseState_ >> 16) % static_cast<std::uint32_t>(span)) - noise_;
  }
  // Noise can push the value out of range: unclamped, 257 would turn into 1 in the cast.
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

bool SimModule::WriteLocked(std::uint8_t port, std::uint8_t value, std::chrono::nanoseconds now) {
  if (port != kLatchPort) return false;  // the converter is an input; other ports do not exist
  const int before = DriveDirection(latch_);
  const int after = DriveDirection(value);
  // Taken before the drive state changes below, so the record holds the speed at the moment of the
  // write.
  const double speed = ShaftSpeedLocked(now);
  if (config_.habits.Any()) {
    RotatorDriveChangedLocked(before, after, now);
  } else if (after != 0) {
    coastDirection_ = 0;
  } else if (before != 0) {
    coastDirection_ = before;
    coastUntil_ = now + config_.runOn;
  }
  latch_ = value;
  writes_.push_back({now, value, speed});
  return true;
}

void SimModule::SetAnswering(bool answering) {
  std::lock_guard lock(mutex_);
  answering_ = answering;
}

bool SimModule::Answering() const {
  std::lock_guard lock(mutex_);
  return answering_;
}

void SimModule::SetPluggedIn(bool pluggedIn) {
  std::lock_guard lock(mutex_);
  pluggedIn_ = pluggedIn;
}

bool SimModule::PluggedIn() const {
  std::lock_guard lock(mutex_);
  return pluggedIn_;
}

void SimModule::SetBlocked(bool blocked) {
  std::lock_guard lock(mutex_);
  AdvanceLocked(clock_->Now());  // the shaft turned freely up to now
  blocked_ = blocked;
  // Ends the run-on for good, so freeing the shaft later does not resume it.
  if (blocked) coastDirection_ = 0;
}

void SimModule::SetConverterNoise(int counts) {
  std::lock_guard lock(mutex_);
  noise_ = std::clamp(counts, 0, 255);
}

void SimModule::SetReadingStuck(bool stuck) {
  std::lock_guard lock(mutex_);
  // Only the change to stuck takes a reading; a repeated call keeps the frozen value.
  if (stuck && !stuck_) {
    AdvanceLocked(clock_->Now());
    stuckReading_ = ConverterLocked();
  }
  stuck_ = stuck;
}

std::string SimModule::FaultText() const {
  std::lock_guard lock(mutex_);
  return FaultTextLocked();
}

// Separate from FaultText so that StateText, which already holds the mutex, can use it without
// locking again.
std::string SimModule::FaultTextLocked() const {
  std::string text;
  if (blocked_) text += " blocked=1";
  if (noise_ > 0) text += " noise=" + std::to_string(noise_);
  if (stuck_) text += " stuck=1";
  return text;
}

void SimModule::SetShaftAngle(double degrees) {
  std::lock_guard lock(mutex_);
  // Also brings updated_ to now; otherwise the time before this call would move the shaft on from
  // its new angle.
  AdvanceLocked(clock_->Now());
  angle_ = ClampAngle(degrees);
  coastDirection_ = 0;
}

double SimModule::ShaftAngle() const {
  std::lock_guard lock(mutex_);
  AdvanceLocked(clock_->Now());
  return angle_;
}

std::uint8_t SimModule::Latch() const {
  std::lock_guard lock(mutex_);
  return latch_;
}

std::vector<PortWrite> SimModule::Port1Writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

void SimModule::ClearPort1Writes() {
  std::lock_guard lock(mutex_);
  writes_.clear();
}

// Copying and clearing happen under one lock, so no write can slip in between and be lost, as it
// could with Port1Writes followed by ClearPort1Writes.
std::vector<PortWrite> SimModule::TakePort1Writes() {
  std::lock_guard lock(mutex_);
  std::vector<PortWrite> taken;
  taken.swap(writes_);
  return taken;
}

std::string SimModule::StateText(bool withDrive) const {
  std::lock_guard lock(mutex_);
  AdvanceLocked(clock_->Now());
  const int drive = DriveDirection(latch_);
  // A live drive is named ahead of any run-on; "coasting" appears only with the drive off.
  const char* driveText = drive > 0 ? "up" : drive < 0 ? "down" : coastDirection_ != 0 ? "coasting" : "off";
  char text[96];
  std::snprintf(text, sizeof text, "angle=%.1f latch=0x%02X%s%s answering=%d", angle_, latch_,
                withDrive ? " drive=" : "", withDrive ? driveText : "", answering_ ? 1 : 0);
  return text + FaultTextLocked();
}
