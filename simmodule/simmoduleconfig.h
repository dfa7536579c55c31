#pragma once
// The settings a simulated module is made with, apart from the model itself, so that a
// device choice can carry them without its readers seeing the model.
#include <chrono>

// What makes a real antenna rotator harder to stop on target than the small motor;
// each is off at its default, and with all off the model is exactly the small motor's.
struct SimRotatorHabits {
  // The drive on, the shaft does not turn for this long (a motor building up torque);
  // meanwhile a shaft still coasting coasts on.
  std::chrono::nanoseconds startLag{0};
  // Above 0: after the drive stops the shaft slows down evenly from its speed to rest over
  // this time (covering speed * coast / 2), instead of running on at full speed for runOn.
  std::chrono::nanoseconds coast{0};
  // Degrees of gear play: on a reversal the motor takes it up before the shaft turns.
  double backlash = 0.0;

  bool Any() const { return startLag.count() > 0 || coast.count() > 0 || backlash > 0.0; }
};

struct SimModuleConfig {
  double degreesPerSecond = 40.0;                   // shaft speed while driven
  std::chrono::nanoseconds runOn = std::chrono::milliseconds(25);  // coasting after the drive stops
  double startAngle = 180.0;                        // shaft angle at creation
  SimRotatorHabits habits{};                        // a real rotator's lag, coast, backlash
  // A potentiometer that is not linear: its reading bows away from the shaft angle by up
  // to this many degrees in the middle of the travel and meets it at both ends (0: linear;
  // held within -kMaxPotentiometerBow..kMaxPotentiometerBow, where it still rises with the
  // angle).
  double potentiometerBow = 0.0;
};
inline constexpr double kMaxPotentiometerBow = 90.0;
