#pragma once
// Port access to the USB I/O module: open/close the device and read or write one byte at
// a numbered port. Every operation returns a boolean and never throws.
#include <atomic>
#include <cstdint>
#include <string>

#include "devicechoice.h"

// The open device, or kInvalidDeviceHandle (-1) when none is open.
inline constexpr std::intptr_t kInvalidDeviceHandle = -1;
extern std::atomic<std::intptr_t> DeviceHandle;

// Opens the chosen device (by default the real module); a second open replaces the first.
bool OpenMotorDevice(const DeviceChoice& choice = {});
// Why the last OpenMotorDevice failed, in the system's words ("unix:/x: No such file or
// directory (errno 2)"); empty after one that succeeded.
std::string MotorDeviceOpenError();
bool CloseMotorDevice();
// True when the device opened last has gone away (its driver lost it, or opening it again
// failed) and has not been closed since; false while it is open and well, or closed.
bool MotorDeviceLost();
// Opens the device of the last successful OpenMotorDevice again, by the same name (a
// "sim" module already installed is kept), replacing the lost one. False, with the old
// driver left in place, when it cannot be opened or was closed on purpose.
bool ReopenMotorDevice();
bool WriteDevicePort(std::uint16_t port, std::uint8_t value);
// `value` is delivered even when the request fails; only the result says whether to trust it.
bool ReadDevicePort(std::uint16_t port, std::uint8_t& value);

// The 4-byte command block as one little-endian word: opcode + port*256 + value*65536.
inline constexpr std::uint8_t kOpReadPort = 0x14;
inline constexpr std::uint8_t kOpWritePort = 0x15;
inline constexpr std::uint32_t kPortIoControlCode = 4;
std::uint32_t CommandBlock(std::uint8_t opcode, std::uint16_t port, std::uint8_t value);
