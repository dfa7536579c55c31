// The host's session with its connections, apart from the sockets: the password check of
// each attempt, the recognition of the login's text after login, the switches of running
// reports, the command interpreter (on the simulated module and a manual clock), how the
// log shows a text and a reply, and which notices go out. Input: one byte of flags (bit 0:
// the password is a remembered digest, read back from its stored form; bit 1: running
// reports on), one byte for the password's length, the password, then texts, each a
// connection's number (one byte, three connections), a length byte and the text's bytes
// (any byte, NUL too: an attempt may be the password with NUL bytes behind it).
// - An attempt logs its connection in exactly when it is the password.
// - After login, a text is taken for the password exactly when it is the login's text,
//   and then neither its log line nor its reply's shows the password.
// - "SendChanges" and "NoChanges" (exactly) switch running reports; anything else is a
//   command, whose reply goes back when it is not empty (and no "#" text without numbers).
// - A notice goes out only while a connection has logged in (or as a reply); a report
//   whose letter says the motor runs only with running reports on.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.h"
#include "commands.h"
#include "loginsecret.h"
#include "motinter.h"
#include "motinter_testing.h"
#include "passwordcheck.h"
#include "protocol.h"
#include "sessiontext.h"
#include "simdriver.h"
#include "simmodule.h"

namespace {

using namespace std::chrono_literals;

class Notices : public motinter::MotionObserver {
 public:
  void PostNotice(motinter::MotorNotice notice) override {
    std::lock_guard lock(mutex_);
    notices_.push_back(std::move(notice));
  }
  std::vector<motinter::MotorNotice> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(notices_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<motinter::MotorNotice> notices_;
};

Notices notices;

// The log line with every mask taken out: what could still show the password.
std::string WithoutMasks(std::string shown) {
  for (std::size_t at; (at = shown.find(session::kHiddenPassword)) != std::string::npos;)
    shown.erase(at, session::kHiddenPassword.size());
  return shown;
}

bool Shows(const std::string& line, const std::string& password) {
  return WithoutMasks(line).find(password) != std::string::npos;
}

void CheckRoute(const motinter::MotorNotice& notice, bool peer, bool sendChanges) {
  const std::string_view text = std::string_view(notice.text).substr(0, protocol::kMaxMessage);
  const session::NoticeRoute route = session::RouteNotice(notice.letter, text, peer, sendChanges);
  const auto report = protocol::ParsePositionReport(text);
  if (!text.empty() && text[0] == '#') {
    FUZZ_CHECK(route.report.has_value() == report.has_value());
    const bool running = notice.letter == 'L' || notice.letter == 'R';
    FUZZ_CHECK(route.send == (report && peer && (sendChanges || !running)));
  } else {
    FUZZ_CHECK(!route.report && route.send == (peer && !text.empty()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool remembered = (data[0] & 1) != 0;
  bool sendChanges = (data[0] & 2) != 0;
  const std::size_t passwordLength = std::min<std::size_t>(data[1], size - 2);
  const std::string password(reinterpret_cast<const char*>(data + 2), passwordLength);
  std::string_view rest(reinterpret_cast<const char*>(data + 2 + passwordLength),
                        size - 2 - passwordLength);
  const PasswordCheck check = remembered
                                  ? PasswordCheck::FromStored(PasswordCheck::Remember(password, 1).Stored())
                                  : PasswordCheck::Plain(password);

  motinter::ResetMotorSettings();
  auto clock = std::make_shared<ManualClock>();
  InstallEmbeddedSimModule(std::make_shared<SimModule>(clock, SimModuleConfig{}));
  motinter::SetMotionClock(clock);
  FUZZ_CHECK(motinter::InitMotor(&notices, {"sim", std::nullopt}));
  notices.Take();

  LoginSecret secret;
  bool loggedIn[3] = {false, false, false};
  for (int n = 0; n < 12 && rest.size() >= 2; ++n) {
    const int connection = static_cast<unsigned char>(rest[0]) % 3;
    const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(rest[1]), rest.size() - 2);
    const std::string text(rest.substr(2, length));
    rest.remove_prefix(2 + length);

    if (!loggedIn[connection]) {  // a password attempt, never logged
      const bool matches = check.Matches(text);
      FUZZ_CHECK(matches == (text == password));
      if (matches) {
        loggedIn[connection] = true;
        secret.Remember(text);
      }
      continue;
    }
    const bool isPassword = secret.Is(text);
    FUZZ_CHECK(isPassword == (text == password));
    const std::string logged = isPassword ? std::string(session::kHiddenPassword) : text;
    if (isPassword && !password.empty()) FUZZ_CHECK(!Shows(logged, password));

    std::string reply(protocol::kOk);
    switch (session::CommandOf(text)) {
      case session::Command::kSendChanges:
        FUZZ_CHECK(text == "SendChanges");
        sendChanges = true;
        break;
      case session::Command::kNoChanges:
        FUZZ_CHECK(text == "NoChanges");
        sendChanges = false;
        break;
      case session::Command::kExecute:
        FUZZ_CHECK(text != "SendChanges" && text != "NoChanges");
        motinter::ExecuteCommand(text, reply, protocol::kMaxMessage);
        break;
    }
    // The reply, as the notice handler gets it: sent back to this connection.
    motinter::MotorNotice answer;
    answer.letter = 'A';
    answer.text = reply;
    CheckRoute(answer, true, sendChanges);
    const std::string shown = session::Shown(reply, isPassword ? text : std::string());
    if (isPassword && !password.empty()) FUZZ_CHECK(!Shows(shown, password));
    if (!isPassword) FUZZ_CHECK(shown == reply);

    const bool client = std::any_of(std::begin(loggedIn), std::end(loggedIn), [](bool b) { return b; });
    for (const motinter::MotorNotice& notice : notices.Take()) CheckRoute(notice, client, sendChanges);
  }
  motinter::StopMotion();
  FUZZ_CHECK(motinter::WaitForMotionEnd(0ms));
  motinter::ResetMotorSettings();
  InstallEmbeddedSimModule(nullptr);
  notices.Take();
  return 0;
}
