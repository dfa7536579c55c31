#pragma once
// The rotator port's settings ([ROTATOR] in tarvex.ini) with their defaults.
#include <cstdint>
#include <string>

namespace rotator {

struct RotatorSettings {
  std::int32_t port = 0;                // 0: no rotator port at all
  std::string address = "127.0.0.1";    // the protocol has no password: loopback unless told
  std::int32_t parkAzimuth = 0;         // degrees; K/\park drives here
};

}  // namespace rotator
