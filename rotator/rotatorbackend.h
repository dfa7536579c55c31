#pragma once
// What the rotator protocol asks of the rotator behind it. Every call answers with one of
// Hamlib's result codes (0 or a negative RIG_E... value), which the protocol sends as
// "RPRT n".
#include <cstdint>
#include <string>

namespace rotator {

// Hamlib's result codes that this port sends.
inline constexpr int kOk = 0;
inline constexpr int kInvalid = -1;        // RIG_EINVAL: bad number, out of range
inline constexpr int kIoError = -6;        // RIG_EIO: the module is absent or does not answer
inline constexpr int kNotAvailable = -11;  // RIG_ENAVAIL: a command this rotator does not offer
inline constexpr int kBusBusy = -14;       // RIG_EBUSBUSY: no room for another connection

// Hamlib's directions of `move`.
inline constexpr int kMoveLeft = 8;
inline constexpr int kMoveRight = 16;

// The elevation a target may carry: it is accepted and ignored (the shaft turns in azimuth
// only). The handshake reports it as the highest elevation, so that clients on Hamlib's
// library pass a tracked satellite's elevation on instead of refusing the target.
inline constexpr double kMaxElevation = 90.0;

struct AzimuthLimits {
  std::int32_t min;  // degrees
  std::int32_t max;
};

class RotatorBackend {
 public:
  virtual ~RotatorBackend() = default;
  // The shaft's azimuth in whole degrees.
  virtual int GetPosition(std::int32_t& azimuth) = 0;
  // A target; the numbers are finite but otherwise unchecked.
  virtual int SetPosition(double azimuth, double elevation) = 0;
  virtual int Stop() = 0;
  virtual int Park() = 0;
  virtual int Move(std::int32_t direction, std::int32_t speed) = 0;
  virtual std::string Info() = 0;
  // Hamlib's status flag names, each followed by a blank ("" when idle).
  virtual std::string Status() = 0;
  virtual AzimuthLimits Limits() = 0;
};

}  // namespace rotator
