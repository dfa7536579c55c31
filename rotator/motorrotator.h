#pragma once
// The rotator protocol's commands as moves of the motion core: the same StartMove, stop
// (sharedmoves.h) and ReadPosition that the host's own commands use, on the window's thread,
// so a move started here is the one move the host runs, with the same notices.
//
// Elevation: the shaft turns in azimuth only. A target's elevation is accepted and
// ignored within 0..90, so that a tracking program with the usual elevation range stays
// engaged; outside it the target is refused. Positions report elevation 0.
#include <functional>
#include <string>

#include "rotatorbackend.h"
#include "rotatorsettings.h"
#include "sharedmoves.h"

namespace rotator {

class MotorRotator : public RotatorBackend {
 public:
  explicit MotorRotator(const RotatorSettings& settings) : parkAzimuth_(settings.parkAzimuth) {}

  // Called with a short text ("Goto 90", "Stopp", ...) for each command that starts or
  // stops a move; a resent target of the running move, or of a move that ended there
  // with the shaft still there, starts nothing and says nothing, and so does a target
  // within [ROTATOR] Deadband of the running target or of the shaft at rest (P only).
  void SetActionObserver(std::function<void(const std::string&)> observer) {
    observer_ = std::move(observer);
  }

  // In the range that [ROTATOR] Range gives (heading.h): the shaft position itself, or its
  // heading in 0..359 or -179..180. Absent or silent module: kIoError, never a made-up
  // angle. Without a module no move is started (so no notice is posted: a client
  // resending its target cannot fill the log).
  int GetPosition(std::int32_t& azimuth) override;
  // Azimuth rounded to whole degrees (ties to even), within the range: MaxLeftPos..
  // MaxRightPos, or a heading whose shaft position this connection's pass picks.
  int SetPosition(double azimuth, double elevation) override;
  // Ends the move and switches the motor off; kIoError when the module did not take it.
  int Stop() override;
  int Park() override;
  // kMoveLeft/kMoveRight drive to that travel limit; the speed is not used (the drive is
  // on or off); other directions are refused.
  int Move(std::int32_t direction, std::int32_t speed) override;
  std::string Info() override { return "tarvex"; }
  // The drive's direction while the motor runs; "" while it is off.
  std::string Status() override;
  AzimuthLimits Limits() override;

 private:
  bool ResendChangesNothing(std::int32_t target);
  bool DeadbandHolds(std::int32_t target);
  // `tracked`: a tracker's target, which the deadband may hold (not the park command's).
  int Goto(std::int32_t azimuth, const std::string& action, bool tracked = false);
  void Tell(const std::string& action) {
    if (observer_) observer_(action);
  }

  std::int32_t parkAzimuth_;
  motinter::TargetSource source_;  // this connection's pass
  std::function<void(const std::string&)> observer_;
};

}  // namespace rotator
