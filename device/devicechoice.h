#pragma once
// Which device the host opens, as its configuration names it.
#include <optional>
#include <string>

#include "simmoduleconfig.h"

// The real module on Windows; elsewhere no device of that name exists.
inline constexpr const char* kDefaultMotorDevice = "\\\\.\\Quentarusb_0";

struct DeviceChoice {
  // "\\.\Quentarusb_0" (the real driver), "sim" (the embedded simulated module) or
  // "unix:PATH" (modsim on a Unix-domain socket).
  std::string name = kDefaultMotorDevice;
  // "sim" only: settings for a fresh embedded module; unset keeps the module installed
  // now (a test's own on its clock, or one with the model's defaults).
  std::optional<SimModuleConfig> sim{};
};
