#pragma once
// What one pass of the motion loop decides, apart from any port: from the pass's reading,
// the state and the settings, which way to drive, whether the motor goes off, which
// letter the move shows, whether it ends and whether the position is reported. The loop
// (motinter.cpp) only reads, drives, waits and reports around it.
//
// A new rule of the loop belongs here, as a field of PassInput or PassSettings and a case
// of DecideDrive or DecideEnd: a module whose reading fails ending the move with an owed
// motor-off (PassInput::measured), options for coasting drives (rest detection, a delay
// before reversing, coast compensation: PassSettings, with what they need of the past in
// PassInput), a heading model (north offset, overlap: where `position` is made from the
// reading, before the decision sees it).
#include <cstdint>

namespace motinter {

// One pass's reading and state.
struct PassInput {
  std::int32_t position = 0;    // degrees; kUnreadPosition when the read failed
  std::int32_t previous = 0;    // the previous pass's position (the move's first reading)
  bool measured = true;         // the converter answered; if not, the move ends at once
  std::int32_t target = 0;
  bool stopRequested = false;   // for DecideEnd read again after the drive
  bool halted = false;          // a safety option ends the move
  std::int64_t stops = 0;       // tolerance stops so far in this move
};

// The settings a pass decides by.
struct PassSettings {
  bool checkLimits = true;
  std::int32_t maxRightPos = 360;
  std::int32_t maxLeftPos = 0;
  std::int32_t tolerance = 3;   // fixed for the move when it starts
  std::int32_t minStops = 3;
};

// The directions to drive in, in this order, each unless the motor already drives that
// way (both only with the limits off at a limit position).
struct DriveWish {
  bool right = false;
  bool left = false;
};
DriveWish DecideDrive(const PassInput& in, const PassSettings& settings);

struct PassEnd {
  // Motor-offs to send now: one for a limit, a tolerance stop or a stop, two when a stop
  // meets a tolerance stop that does not end the move.
  int motorOffs = 0;
  char letter = 0;            // the letter to show after them; 0: the one the drive left
  bool countsStop = false;    // a tolerance stop: one more in PassInput::stops
  bool ends = false;          // the move ends after this pass, without a pass report
  bool tellHalt = false;      // the safety option's text goes to the log and the client
  // The reading failed: nobody sees where the shaft is, so the move ends with the motor
  // off (owed until the module answers again), and the log and the client are told why.
  bool tellUnmeasured = false;
  bool report = false;        // report the position (it moved since the previous pass)
};
// `driven`: MotorState after the pass's drive.
PassEnd DecideEnd(const PassInput& in, char driven, const PassSettings& settings);

}  // namespace motinter
