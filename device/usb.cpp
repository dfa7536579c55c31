#include "usb.h"

#include <memory>
#include <mutex>
#include <optional>

#include "devicedriver.h"

std::atomic<std::intptr_t> DeviceHandle{kInvalidDeviceHandle};

namespace {

// The open driver, set together with DeviceHandle. The mutex guards the driver, the token
// counter and the reopen choice (a pointer copy per operation); requests themselves run
// unlocked, as the drivers are safe for concurrent callers.
std::mutex driverMutex;
std::shared_ptr<DeviceDriver> openDriver;
std::intptr_t nextToken = 1;
// What the last successful open opened, for opening it again; unset once closed.
std::optional<DeviceChoice> reopenChoice;
std::string openError;  // why the last OpenMotorDevice failed

// None while DeviceHandle is invalid, so requests then simply fail.
std::shared_ptr<DeviceDriver> OpenDriver() {
  std::lock_guard lock(driverMutex);
  return openDriver;
}

}  // namespace

std::uint32_t CommandBlock(std::uint8_t opcode, std::uint16_t port, std::uint8_t value) {
  return std::uint32_t{opcode} + std::uint32_t{port} * 256u + std::uint32_t{value} * 65536u;
}

namespace {
// The block's bytes in little-endian order, whatever the host's byte order.
void BlockBytes(std::uint32_t block, std::uint8_t (&bytes)[4]) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(block >> (8 * i));
}
}  // namespace

namespace {
// Makes `driver` the open one (none when null) and closes the one it replaces. With
// `onlyIfWanted` a device closed on purpose meanwhile stays closed: `driver` is closed
// instead, decided under the same lock as the install.
std::intptr_t InstallDriver(std::unique_ptr<DeviceDriver> driver, bool onlyIfWanted = false) {
  std::shared_ptr<DeviceDriver> previous;
  std::intptr_t handle = kInvalidDeviceHandle;
  {
    std::lock_guard lock(driverMutex);
    if (onlyIfWanted && !reopenChoice) {
      previous = std::move(driver);  // not installed: closed below like a replaced one
    } else {
      previous = std::move(openDriver);
      if (driver) {
        // A token of our own, fresh at every open: the system reuses its handle values,
        // so a stale copy of an old handle must never match the device opened after it.
        handle = nextToken++;
        openDriver = std::move(driver);
      }
      DeviceHandle = handle;
    }
  }
  if (previous) previous->Close();
  return handle;
}
}  // namespace

bool OpenMotorDevice(const DeviceChoice& choice) {
  // A second open replaces the first.
  std::string why;
  const bool opened = InstallDriver(OpenDeviceDriver(choice, &why)) != kInvalidDeviceHandle;
  std::lock_guard lock(driverMutex);
  openError = opened ? std::string() : why;
  reopenChoice.reset();
  if (opened) reopenChoice = DeviceChoice{choice.name, std::nullopt};
  return opened;
}

std::string MotorDeviceOpenError() {
  std::lock_guard lock(driverMutex);
  return openError;
}

bool MotorDeviceLost() {
  std::lock_guard lock(driverMutex);
  return reopenChoice && (!openDriver || openDriver->Lost());
}

bool ReopenMotorDevice() {
  std::optional<DeviceChoice> choice;
  {
    std::lock_guard lock(driverMutex);
    choice = reopenChoice;
  }
  if (!choice) return false;
  std::unique_ptr<DeviceDriver> driver = OpenDeviceDriver(*choice);
  if (!driver) return false;
  // Closed on purpose while this open ran: the new driver is not wanted.
  return InstallDriver(std::move(driver), /*onlyIfWanted=*/true) != kInvalidDeviceHandle;
}

bool CloseMotorDevice() {
  std::shared_ptr<DeviceDriver> driver;
  {
    std::lock_guard lock(driverMutex);
    const bool wasOpen = DeviceHandle.load() != kInvalidDeviceHandle && openDriver;
    driver = std::move(openDriver);
    reopenChoice.reset();
    DeviceHandle = kInvalidDeviceHandle;
    if (!wasOpen) return false;  // closing the invalid handle fails and changes nothing
  }
  return driver->Close();
}

bool WriteDevicePort(std::uint16_t port, std::uint8_t value) {
  const auto driver = OpenDriver();
  if (!driver) return false;
  std::uint8_t block[4];
  BlockBytes(CommandBlock(kOpWritePort, port, value), block);
  std::uint8_t answer[4] = {0, 0, 0, 0};
  return driver->IoControl(kPortIoControlCode, block, sizeof block, answer, sizeof answer);
}

bool ReadDevicePort(std::uint16_t port, std::uint8_t& value) {
  // A failed request leaves the answer as it was: here cleared, so the value is then 0.
  std::uint8_t answer[2] = {0, 0};
  const auto driver = OpenDriver();
  bool ok = false;
  if (driver) {
    std::uint8_t block[4];
    BlockBytes(CommandBlock(kOpReadPort, port, 0), block);
    ok = driver->IoControl(kPortIoControlCode, block, sizeof block, answer, sizeof answer);
  }
  value = answer[1];
  return ok;
}
