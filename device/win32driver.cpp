// The module's own driver on Windows, opened by device path and called with device I/O
// control.
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "devicedriver.h"

namespace {

constexpr DWORD kErrorNoSuchDevice = 433;  // ERROR_NO_SUCH_DEVICE, which MinGW's headers lack

// Errors of a handle whose device was unplugged or removed: only opening the device path
// again reaches it (a module that is plugged in again is a new device behind the name).
bool DeviceWentAway(DWORD error) {
  switch (error) {
    case ERROR_INVALID_HANDLE:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_GEN_FAILURE:
    case ERROR_BAD_COMMAND:
    case kErrorNoSuchDevice:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
      return true;
    default:
      return false;
  }
}

class Win32Driver final : public DeviceDriver {
 public:
  explicit Win32Driver(HANDLE handle) : handle_(handle) {}
  ~Win32Driver() override { Close(); }

  bool IoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize) override {
    // One request at a time, and never on a handle that Close is letting go.
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle_ == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;  // the driver's count is not looked at
    if (DeviceIoControl(handle_, code, const_cast<void*>(in), inSize, out, outSize, &returned,
                        nullptr) != 0)
      return true;
    if (DeviceWentAway(GetLastError())) lost_ = true;
    return false;
  }

  bool Lost() const override { return lost_; }

  bool Close() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle_ == INVALID_HANDLE_VALUE) return false;
    const bool ok = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  std::mutex mutex_;  // the window, motion and keeper threads share the driver
  HANDLE handle_;
  std::atomic<bool> lost_{false};  // read without the lock
};

}  // namespace

// The system's text of a GetLastError code, in the ANSI code page, with its number.
static std::string ErrorText(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message(text != nullptr ? text : "", length);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  if (message.empty()) message = "unbekannter Fehler";
  return message + " (Fehler " + std::to_string(error) + ")";
}

std::unique_ptr<DeviceDriver> OpenWin32Driver(const std::string& path, std::string* why) {
  // The name comes from the 8-bit (Latin-1) configuration file: each byte is one character.
  std::wstring wide;
  for (unsigned char c : path) wide += static_cast<wchar_t>(c);
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (why != nullptr) *why = ErrorText(GetLastError());
    return nullptr;
  }
  return std::make_unique<Win32Driver>(handle);
}
