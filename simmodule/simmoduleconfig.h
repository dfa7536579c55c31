#pragma once
// The settings a simulated module is made with, apart from the model itself, so that a
// device choice can carry them without its readers seeing the model.
#include <chrono>

struct SimModuleConfig {
  double degreesPerSecond = 40.0;                   // shaft speed while driven
  std::chrono::nanoseconds runOn = std::chrono::milliseconds(25);  // coasting after the drive stops
  double startAngle = 180.0;                        // shaft angle at creation
};
