// The rotator protocol's session on arbitrary bytes: it never crashes, hands the rotator
// only finite numbers, ends every reply with a line break and answers each input byte
// with a bounded amount of text, however the bytes are cut into commands.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "rotatorsession_testing.h"

namespace {

class CheckingRotator : public rotator::RotatorBackend {
 public:
  int GetPosition(std::int32_t& azimuth) override {
    azimuth = 90;
    return rotator::kOk;
  }
  int SetPosition(double azimuth, double elevation) override {
    FUZZ_CHECK(std::isfinite(azimuth) && std::isfinite(elevation));
    return rotator::kOk;
  }
  int Stop() override { return rotator::kOk; }
  int Park() override { return rotator::kOk; }
  int Move(std::int32_t, std::int32_t) override { return rotator::kOk; }
  std::string Info() override { return "tarvex"; }
  std::string Status() override { return ""; }
  rotator::AzimuthLimits Limits() override { return {0, 360}; }
};

// The longest reply, \dump_state's in the extended form, fits in this many bytes; every
// command takes at least one input byte.
constexpr std::size_t kLongestReply = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckingRotator rotator;
  const std::string replies = rotator::RunSession(rotator, bytes);
  FUZZ_CHECK(replies.empty() || replies.back() == '\n');
  FUZZ_CHECK(replies.size() <= (size + 1) * kLongestReply);
  return 0;
}
