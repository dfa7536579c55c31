// The command interpreter on a manual clock, with the simulated module or without any
// device, under settings the input chooses. Input: one byte for the reply's maximum
// length, eight bytes of settings (each 0 keeps its default; see ReadSettings), then
// commands separated by NUL bytes (at most 8, each cut to 255 bytes, as one read of the
// network gives). After every command its reply, result, target, pulse pause and notices
// are those of the command table, worked out here from the letter and the number part:
// - a number part that is no integer refuses the command with the command repeated;
// - L and R set the pulse pause (number x 5 ms, only where pulses are allowed) and drive
//   to the left or right limit position of the scale; N sets the target to its number
//   and repeats the number part; N alone is "pos fehlt";
// - P and V reply nothing; P reports the position with '?', V sets the pulse pause;
// - S ends the move, reports with 'S' and says "ok, Stop <letter before><position>" when
//   the motor went off (never without a device); any other letter is "??";
// - without a device a move posts 'M' with its target and direction and runs nothing;
// - every reply fits its maximum length, every position notice reads back as a report.
// After the input, a stop leaves no motion thread running.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "check.h"
#include "commands.h"
#include "inttext.h"
#include "motinter.h"
#include "motinter_testing.h"
#include "protocol.h"
#include "simdriver.h"
#include "simmodule.h"

namespace {

using namespace std::chrono_literals;

// Keeps the notices that the command itself posts (on the calling thread); those of the
// motion thread are only checked for their form.
class CheckingSink : public motinter::MotionObserver {
 public:
  void PostNotice(motinter::MotorNotice notice) override {
    if (notice.letter != 'M' && notice.letter != 'A')
      FUZZ_CHECK(protocol::ParsePositionReport(notice.text).has_value());
    if (std::this_thread::get_id() != caller_) return;
    std::lock_guard lock(mutex_);
    own_.push_back(std::move(notice));
  }
  std::vector<motinter::MotorNotice> TakeOwn() {
    std::lock_guard lock(mutex_);
    return std::exchange(own_, {});
  }

 private:
  const std::thread::id caller_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::vector<motinter::MotorNotice> own_;
};

CheckingSink sink;

struct Setup {
  bool device = true;
  motinter::MotorSettings settings;
};

Setup ReadSettings(const std::uint8_t* b) {
  Setup s;
  motinter::MotorSettings& m = s.settings;
  s.device = (b[0] & 1) == 0;
  m.WithPulses = (b[0] & 2) == 0;
  m.invertDir = (b[0] & 4) != 0;
  m.invertADC = (b[0] & 8) == 0;
  m.checklimits = (b[0] & 16) == 0;
  if (b[1] != 0) m.MaxRight = b[1];
  if (b[2] != 0) m.MaxLeft = b[2];
  if (b[3] != 0) m.Winkel = static_cast<std::int8_t>(b[3]) * 10;
  if (b[4] != 0) m.ADCwert = b[4] == 1 ? 0 : b[4];
  if (b[5] != 0) m.MaxBremsWeg = b[5] % 20;
  if (b[6] != 0) m.MinStops = b[6] % 10;
  if (b[7] != 0) m.Stop = b[7] * 5;
  return s;
}

// The limit positions the scale gives, worked out on their own: degrees per count, with
// ADCwert 0 keeping 360/255, rounded to the nearest with ties to even.
std::int32_t LimitPosition(std::uint8_t counts, const motinter::MotorSettings& m) {
  const double scale = m.ADCwert == 0 ? 360.0 / 255.0 : double(m.Winkel) / double(m.ADCwert);
  return static_cast<std::int32_t>(std::nearbyint(counts * scale));
}

std::int32_t PulsePause(std::int32_t number) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t(number) * 5, INT32_MIN, INT32_MAX));
}

std::string Cut(const std::string& text, std::size_t maxReply) { return text.substr(0, maxReply); }

// The one notice a move without a device posts.
void CheckNoDeviceMove(const std::vector<motinter::MotorNotice>& own, std::int32_t target) {
  FUZZ_CHECK(own.size() == 1 && own[0].letter == 'M' && own[0].target == target);
  FUZZ_CHECK(own[0].direction == (target > 128 ? 'R' : 'L'));
}

void CheckCommand(std::string_view command, std::size_t maxReply, const Setup& setup,
                  const std::shared_ptr<SimModule>& sim) {
  const char first = command.empty() ? '\0' : command[0];
  const char letter = first >= 'a' && first <= 'z' ? char(first - 'a' + 'A') : first;
  std::string_view numberPart = command.empty() ? command : command.substr(1);
  const bool hasNumber = !numberPart.empty();
  if (hasNumber && numberPart.back() == '\xB0') numberPart.remove_suffix(1);
  const IntText number = ReadIntText(numberPart);

  const std::int32_t targetBefore = motinter::Target.load();
  const std::int32_t pauseBefore = motinter::Stop.load();
  const char stateBefore = motinter::MotorState.load();
  sink.TakeOwn();
  std::string reply = "stale";
  const bool done = motinter::ExecuteCommand(command, reply, maxReply);
  const std::vector<motinter::MotorNotice> own = sink.TakeOwn();
  FUZZ_CHECK(reply.size() <= maxReply);

  if (hasNumber && !number.valid) {
    FUZZ_CHECK(!done && reply == Cut(std::string(command) + " huch, wat dat", maxReply));
    FUZZ_CHECK(own.empty() && motinter::Target.load() == targetBefore);
    FUZZ_CHECK(motinter::Stop.load() == pauseBefore);
    return;
  }
  // The pulse pause: set by L, R and V with a number, where pulses are allowed.
  const bool setsPause = hasNumber && (letter == 'L' || letter == 'R' || letter == 'V');
  const std::int32_t pause =
      setsPause && setup.settings.WithPulses ? PulsePause(number.value) : pauseBefore;
  FUZZ_CHECK(motinter::Stop.load() == pause);

  const motinter::MotorSettings& m = setup.settings;
  switch (letter) {
    case 'L':
    case 'R': {
      const std::int32_t target =
          letter == 'L' ? LimitPosition(m.MaxLeft, m) : LimitPosition(m.MaxRight, m);
      FUZZ_CHECK(done && reply == Cut(letter == 'L' ? "ok, Links" : "ok, Rechts", maxReply));
      FUZZ_CHECK(motinter::Target.load() == target);
      if (!setup.device) CheckNoDeviceMove(own, target);
      break;
    }
    case 'N':
      if (!hasNumber) {
        FUZZ_CHECK(!done && reply == Cut("pos fehlt", maxReply));
        FUZZ_CHECK(own.empty() && motinter::Target.load() == targetBefore);
        break;
      }
      FUZZ_CHECK(done && reply == Cut("ok Goto " + std::string(numberPart), maxReply));
      FUZZ_CHECK(motinter::Target.load() == number.value);
      if (!setup.device) CheckNoDeviceMove(own, number.value);
      break;
    case 'P': {
      FUZZ_CHECK(done && reply.empty() && motinter::Target.load() == targetBefore);
      FUZZ_CHECK(own.size() == 1 && own[0].letter == '?');
      const auto report = protocol::ParsePositionReport(own[0].text);
      FUZZ_CHECK(report && report->target == targetBefore);
      break;
    }
    case 'S': {
      FUZZ_CHECK(done && motinter::Target.load() == targetBefore);
      FUZZ_CHECK(motinter::WaitForMotionEnd(0ms));
      FUZZ_CHECK(own.size() == 1 && own[0].letter == 'S');
      const auto report = protocol::ParsePositionReport(own[0].text);
      FUZZ_CHECK(report && report->target == targetBefore);
      if (setup.device) {
        FUZZ_CHECK((sim->Latch() & 0x0A) == (m.MOTOR_OFF & 0x0A));
        // The letter is the state the command found; a running move may change it up
        // to the moment the command reads it, so any state letter may stand there.
        const std::string prefix = "ok, Stop ";
        const char shown = reply.size() > prefix.size() ? reply[prefix.size()] : stateBefore;
        FUZZ_CHECK(std::string_view("SRLrlB").find(shown) != std::string_view::npos);
        const std::string expected = prefix + shown + std::to_string(report->position);
        FUZZ_CHECK(reply == Cut(expected, maxReply));
      } else {
        FUZZ_CHECK(reply.empty());  // the motor-off cannot have succeeded
      }
      break;
    }
    case 'V':
      FUZZ_CHECK(done && reply.empty() && own.empty());
      FUZZ_CHECK(motinter::Target.load() == targetBefore);
      break;
    default:
      FUZZ_CHECK(done && reply == Cut("??", maxReply) && own.empty());
      FUZZ_CHECK(motinter::Target.load() == targetBefore);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 1 + 8;
  if (size < kHeader) return 0;
  const std::size_t maxReply = data[0];
  const Setup setup = ReadSettings(data + 1);
  std::string_view rest(reinterpret_cast<const char*>(data + kHeader), size - kHeader);

  motinter::ResetMotorSettings();
  motinter::ApplySettings(setup.settings);
  auto clock = std::make_shared<ManualClock>();
  auto sim = std::make_shared<SimModule>(clock, SimModuleConfig{});
  InstallEmbeddedSimModule(sim);
  motinter::SetMotionClock(clock);
  // No device: a socket path that cannot exist fails at once.
  const DeviceChoice device{setup.device ? "sim" : "unix:", std::nullopt};
  FUZZ_CHECK(motinter::InitMotor(&sink, device) == setup.device);

  for (int n = 0; n < 8 && !rest.empty(); ++n) {
    const std::size_t nul = rest.find('\0');
    const std::string_view command = rest.substr(0, std::min<std::size_t>(nul, 255));
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    CheckCommand(command, maxReply, setup, sim);
  }
  motinter::StopMotion();
  FUZZ_CHECK(motinter::WaitForMotionEnd(0ms));
  motinter::ResetMotorSettings();
  InstallEmbeddedSimModule(nullptr);
  return 0;
}
