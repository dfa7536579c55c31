/*
 * Opens the driver that a device name selects: the embedded simulation, a Unix-domain socket or a
 * Windows device path. The branches leave a driver or a reason behind, and the shared end reports
 * a failure as null plus a message. A kind of device the platform lacks yields only a reason.
 */
#include "devicedriver.h"

#include <cerrno>
#include <string_view>
#include <system_error>

#include "simdriver.h"
#ifndef _WIN32
#include "unixdriver.h"
#endif

#ifdef _WIN32
// win32driver.cpp: the module's own driver behind a device path such as \\.\Quentarusb_0.
std::unique_ptr<DeviceDriver> OpenWin32Driver(const std::string& path, std::string* why);
#endif

#ifndef _WIN32
namespace {
std::string ErrnoText(int error) {
  return std::generic_category().message(error) + " (errno " + std::to_string(error) + ")";
}
}  // namespace
#endif

std::unique_ptr<DeviceDriver> OpenDeviceDriver(const DeviceChoice& choice, std::string* why) {
  std::string reason;
  std::unique_ptr<DeviceDriver> driver;
  const std::string& name = choice.name;
  constexpr std::string_view kUnixPrefix = "unix:";
  if (name == "sim") {
    // Must come before the open below, which takes whichever module is installed at that moment.
    if (choice.sim) InstallEmbeddedSimModule(std::make_shared<SimModule>(nullptr, *choice.sim));
    // The driver keeps the module that is installed now, also if another is installed later.
    driver = OpenSimDriver(EmbeddedSimModule());
    if (!driver) reason = "kein simuliertes Modul";
  } else if (name.compare(0, kUnixPrefix.size(), kUnixPrefix) == 0) {
#ifndef _WIN32
    int error = 0;
    // Only the text after the prefix is the path: "unix:/tmp/m" opens "/tmp/m".
    driver = OpenUnixDriver(name.substr(kUnixPrefix.size()), std::chrono::seconds(1), &error);
    if (!driver) reason = ErrnoText(error);
#else
    reason = "unix:PFAD gibt es unter Windows nicht";
#endif
  } else {
#ifdef _WIN32
    driver = OpenWin32Driver(name, &reason);
#else
    reason = "Ger\xE4tepfade gibt es nur unter Windows (hier: sim oder unix:PFAD)";
#endif
  }
  // Written only on failure, so the caller's string keeps its old text on success; a message reads
  // like "sim: kein simuliertes Modul".
  if (!driver && why != nullptr) *why = name + ": " + reason;
  return driver;
}
