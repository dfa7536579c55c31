// The module's own driver on Windows, opened by device path and called with device I/O
// control.
#include <windows.h>

#include <memory>
#include <string>

#include "devicedriver.h"

namespace {

class Win32Driver final : public DeviceDriver {
 public:
  explicit Win32Driver(HANDLE handle) : handle_(handle) {}
  ~Win32Driver() override { Close(); }

  bool IoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize) override {
    DWORD returned = 0;  // the driver's count is not looked at
    return DeviceIoControl(handle_, code, const_cast<void*>(in), inSize, out, outSize,
                           &returned, nullptr) != 0;
  }

  bool Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return false;
    const bool ok = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<DeviceDriver> OpenWin32Driver(const std::string& path) {
  // The name comes from the 8-bit (Latin-1) configuration file: each byte is one character.
  std::wstring wide;
  for (unsigned char c : path) wide += static_cast<wchar_t>(c);
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32Driver>(handle);
}
