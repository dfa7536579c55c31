// The command interpreter on the simulated module and a manual clock. Input: one byte for
// the reply's maximum length, then commands separated by NUL bytes (at most 8, each cut
// to 255 bytes, as one read of the network gives). After every command:
// - the reply fits its maximum length, and a refused number repeats the command first;
// - after a stop command no move runs and the motor is off;
// - every position notice is a report that the protocol reads back.
// After the input, a stop leaves no motion thread running.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "commands.h"
#include "motinter.h"
#include "motinter_testing.h"
#include "protocol.h"
#include "simdriver.h"
#include "simmodule.h"

namespace {

using namespace std::chrono_literals;

class CheckingSink : public motinter::MotionObserver {
 public:
  void PostNotice(motinter::MotorNotice notice) override {
    if (notice.letter == 'M' || notice.letter == 'A') return;
    FUZZ_CHECK(protocol::ParsePositionReport(notice.text).has_value());
  }
};

CheckingSink sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t maxReply = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  motinter::ResetMotorSettings();
  auto clock = std::make_shared<ManualClock>();
  auto sim = std::make_shared<SimModule>(clock, SimModuleConfig{});
  InstallEmbeddedSimModule(sim);
  motinter::SetMotionClock(clock);
  FUZZ_CHECK(motinter::InitMotor(&sink, {"sim", std::nullopt}));

  for (int n = 0; n < 8 && !rest.empty(); ++n) {
    const std::size_t nul = rest.find('\0');
    const std::string_view command = rest.substr(0, std::min<std::size_t>(nul, 255));
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);

    std::string reply;
    const bool done = motinter::ExecuteCommand(command, reply, maxReply);
    FUZZ_CHECK(reply.size() <= maxReply);
    if (!done) {  // a number that is none, or a goto without one
      const std::string expected =
          command.size() > 1 ? std::string(command) + " huch, wat dat" : std::string("pos fehlt");
      FUZZ_CHECK(reply == expected.substr(0, maxReply));
    }
    if (!command.empty() && (command[0] == 'S' || command[0] == 's') && done) {
      FUZZ_CHECK(motinter::WaitForMotionEnd(0ms));
      FUZZ_CHECK((sim->Latch() & 0x0A) == 0x0A);
    }
  }
  motinter::StopMotion();
  FUZZ_CHECK(motinter::WaitForMotionEnd(0ms));
  motinter::ResetMotorSettings();
  InstallEmbeddedSimModule(nullptr);
  return 0;
}
