#include "devicedriver.h"

#include <string_view>

#include "simdriver.h"
#include "simmodule.h"
#ifndef _WIN32
#include "unixdriver.h"
#endif

#ifdef _WIN32
// win32driver.cpp: the module's own driver behind a device path such as \\.\Quentarusb_0.
std::unique_ptr<DeviceDriver> OpenWin32Driver(const std::string& path);
#endif

std::unique_ptr<DeviceDriver> OpenDeviceDriver(const std::string& name) {
  // "sim" keeps the module that is installed now, also if another is installed later.
  if (name == "sim") return OpenSimDriver(EmbeddedSimModule());
  constexpr std::string_view kUnixPrefix = "unix:";
  if (name.compare(0, kUnixPrefix.size(), kUnixPrefix) == 0) {
#ifndef _WIN32
    return OpenUnixDriver(name.substr(kUnixPrefix.size()));
#else
    return nullptr;
#endif
  }
#ifdef _WIN32
  return OpenWin32Driver(name);
#else
  return nullptr;  // no device paths outside Windows
#endif
}
