#pragma once
// The driver layer below the port access: one device-control request at a time on a
// driver opened by name. The port access never knows which driver it talks to.
#include <cstdint>
#include <memory>
#include <string>

#include "devicechoice.h"

class DeviceDriver {
 public:
  virtual ~DeviceDriver() = default;
  // One synchronous device-control request; true when the driver accepted it. Called by
  // the port access (usb.h) from the window's thread (commands, the stop, the rotator
  // port), the motion thread and the module watch's keeper thread, and these may call at
  // the same time, on one driver, without a lock around the call: every driver must be
  // safe for concurrent callers.
  virtual bool IoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                         std::uint32_t outSize) = 0;
  // Releases the driver; true when the system's close succeeded. Called at most once;
  // requests after it fail.
  virtual bool Close() { return true; }
  // True once the driver has lost its device (a link that went away or stalled, a module
  // unplugged): every later request fails, and only opening the device again can help.
  // A module that merely refuses requests is not lost.
  virtual bool Lost() const { return false; }
};

// Opens the chosen device: "sim" (installing a fresh embedded module first when the
// choice has settings for one), "unix:PATH" or (on Windows) a device path; nullptr when
// it cannot be opened, and then `why` (when given) gets the reason in the system's words.
std::unique_ptr<DeviceDriver> OpenDeviceDriver(const DeviceChoice& choice,
                                               std::string* why = nullptr);
