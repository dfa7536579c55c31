#pragma once
// A simulated USB I/O module with a motor on it: a small physical model, not canned
// answers. Port 1 is an 8-bit latch (read back as written); its bit 3 alone drives the
// shaft towards higher angles, bit 1 alone towards lower ones, both or neither leave it
// undriven. The shaft has a finite speed, runs on briefly after the drive stops and
// rests against end stops at 0 and 360 degrees. Port 0 is the converter, wired so that
// the host's default settings (invertADC on, 360 degrees per 255 counts) read the angle:
// raw byte = 255 - round(angle * 255 / 360).
// The model advances from its clock at each request, so it needs no thread of its own.
// All members are safe to call from several threads.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clock.h"
#include "simmoduleconfig.h"


struct PortWrite {
  std::chrono::nanoseconds time;  // on the module's clock
  std::uint8_t value;
  double shaftSpeed = 0.0;  // degrees per second (+: up) of the shaft when the write came
};

class SimModule {
 public:
  // Uses a steady clock when `clock` is null.
  explicit SimModule(std::shared_ptr<const Clock> clock = nullptr, SimModuleConfig config = {});

  // The driver side: one 4-byte command block (opcode, port, value, 0) with control
  // code 4. A read answers 2 bytes with the port value in byte 1; a write answers a cleared
  // buffer. False when the module does not answer or the request is malformed.
  bool IoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize);

  // Fault injection: a module that does not answer fails every request.
  void SetAnswering(bool answering);
  bool Answering() const;
  // An unplugged module fails every request, and a driver cannot open it until it is
  // plugged in again (the drivers that had it open have lost it).
  void SetPluggedIn(bool pluggedIn);
  bool PluggedIn() const;
  // More faults of a worn or jammed drive, each off at creation:
  // a blocked shaft is driven but does not turn (nor run on);
  void SetBlocked(bool blocked);
  // a noisy converter adds to every reading an offset of up to +-counts (0: none), from a
  // fixed-seed generator, so a run repeats; held within 0..255 counts;
  void SetConverterNoise(int counts);
  // a stuck converter keeps answering the reading it gave when it stuck, whatever the
  // shaft does (false: it follows the shaft again).
  void SetReadingStuck(bool stuck);

  void SetShaftAngle(double degrees);  // also stops any coasting
  double ShaftAngle() const;           // the angle now
  // Degrees per second the shaft turns now, + up, - down, 0 at rest.
  double ShaftSpeed() const;
  // Changes the rotator's habits from now on (modsim's lag, coast and backlash lines).
  void SetHabits(SimRotatorHabits habits);
  SimRotatorHabits Habits() const;
  std::uint8_t Latch() const;          // port 1 as last written
  std::vector<PortWrite> Port1Writes() const;  // every accepted write to port 1, in order
  void ClearPort1Writes();
  std::vector<PortWrite> TakePort1Writes();  // the record so far, which it then clears
  // One line, all read at one instant: "angle=A latch=0xHH drive=D answering=0|1" and
  // then each fault that is on, where `withDrive` false leaves out the drive (modsim's
  // "state" answer).
  std::string StateText(bool withDrive = true) const;
  std::string FaultText() const;  // " blocked=1 noise=N stuck=1" for the faults on, or ""

  const Clock& clock() const { return *clock_; }

 private:
  // Brings the shaft up to the clock's time. Needs mutex_ held.
  void AdvanceLocked(std::chrono::nanoseconds now) const;
  // The same with a rotator's habits on (simrotator.cpp), and what a write to the latch
  // does to them; each needs mutex_ held.
  void AdvanceRotatorLocked(std::chrono::nanoseconds now) const;
  void CoastRotatorLocked(std::chrono::nanoseconds from, std::chrono::nanoseconds to) const;
  void RotatorDriveChangedLocked(int before, int after, std::chrono::nanoseconds now);
  double ShaftSpeedLocked(std::chrono::nanoseconds now) const;
  double SpeedLocked() const;  // the driven speed, 0 when blocked
  bool ReadLocked(std::uint8_t port, std::uint8_t* answer, std::uint32_t answerSize) const;
  bool WriteLocked(std::uint8_t port, std::uint8_t value, std::chrono::nanoseconds now);

  std::shared_ptr<const Clock> clock_;
  SimModuleConfig config_;
  mutable std::mutex mutex_;
  // The shaft state, brought up to date lazily (hence mutable for the const readers).
  mutable double angle_;
  mutable std::chrono::nanoseconds updated_;
  mutable int coastDirection_ = 0;  // +1 / -1 while running on after the drive stopped
  mutable std::chrono::nanoseconds coastUntil_{0};
  std::uint8_t ConverterLocked() const;  // the raw reading now; needs mutex_ held
  std::string FaultTextLocked() const;

  // A rotator's habits: when the drive came on, the gear play taken up towards up
  // (0..backlash; below 0: not yet engaged), the coast's speed and start.
  std::chrono::nanoseconds driveSince_{0};
  mutable double play_ = -1.0;
  double coastSpeed_ = 0.0;
  std::chrono::nanoseconds coastStart_{0};

  std::uint8_t latch_ = 0x00;
  bool answering_ = true;
  bool pluggedIn_ = true;
  bool blocked_ = false;
  int noise_ = 0;
  mutable std::uint32_t noiseState_ = 12345;  // the noise generator's state
  bool stuck_ = false;
  std::uint8_t stuckReading_ = 0;
  std::vector<PortWrite> writes_;
};

