#pragma once
// The settings a simulated module is made with, apart from the model itself, so that a
// device choice can carry them without its readers seeing the model.
#include <chrono>

struct SimModuleConfig {
  double degreesPerSecond = 40.0;                   // shaft speed while driven
  std::chrono::nanoseconds runOn = std::chrono::milliseconds(25);  // coasting after the drive stops
  double startAngle = 180.0;                        // shaft angle at creation
  // A potentiometer that is not linear: its reading bows away from the shaft angle by up
  // to this many degrees in the middle of the travel and meets it at both ends (0: linear;
  // held within -kMaxPotentiometerBow..kMaxPotentiometerBow, where it still rises with the
  // angle).
  double potentiometerBow = 0.0;
};
inline constexpr double kMaxPotentiometerBow = 90.0;
