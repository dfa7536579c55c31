#include "devicedriver.h"

#include <string_view>

#include "simdriver.h"
#ifndef _WIN32
#include "unixdriver.h"
#endif

#ifdef _WIN32
// win32driver.cpp: the module's own driver behind a device path such as \\.\Quentarusb_0.
std::unique_ptr<DeviceDriver> OpenWin32Driver(const std::string& path);
#endif

std::unique_ptr<DeviceDriver> OpenDeviceDriver(const DeviceChoice& choice) {
  const std::string& name = choice.name;
  if (name == "sim") {
    if (choice.sim) InstallEmbeddedSimModule(std::make_shared<SimModule>(nullptr, *choice.sim));
    // The driver keeps the module that is installed now, also if another is installed later.
    return OpenSimDriver(EmbeddedSimModule());
  }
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
