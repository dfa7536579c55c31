// The rotator protocol's session, twice on each input.
// 1. The raw bytes: it never crashes, hands the rotator only finite numbers, ends every
//    reply with a line break and answers each input byte with a bounded amount of text,
//    however the bytes are cut into commands.
// 2. The bytes as a script of whole command lines, each fed alone to one session: a command
//    (short or long name), a prefix form (none, "+", ";", "|", ","), the rotator's answer
//    code and the arguments. Each line's reply has the shape rotctld gives it: a set
//    command one "RPRT n" with the rotator's code (or -1 for an argument that is no
//    number); a get command its value lines, or "RPRT n" alone when the rotator fails;
//    the extended form the command's name and arguments, a "Label: value" per value and
//    "RPRT n", each ended by the prefix's separator, the last by a line break.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "rotatorsession_testing.h"

namespace {

using rotator::SessionClock;

class CheckingRotator : public rotator::RotatorBackend {
 public:
  int code = rotator::kOk;  // what every acting call answers
  int calls = 0;            // acting calls since the last line
  double azimuth = 0;
  std::int32_t direction = 0;

  int GetPosition(std::int32_t& value) override {
    ++calls;
    value = 90;
    return code;
  }
  int SetPosition(double az, double elevation) override {
    FUZZ_CHECK(std::isfinite(az) && std::isfinite(elevation));
    ++calls;
    azimuth = az;
    return code;
  }
  int Stop() override { return ++calls, code; }
  int Park() override { return ++calls, code; }
  int Move(std::int32_t dir, std::int32_t) override {
    ++calls;
    direction = dir;
    return code;
  }
  std::string Info() override { return "tarvex"; }
  std::string Status() override { return ""; }
  rotator::AzimuthLimits Limits() override { return {0, 360}; }
};

// The longest reply, \dump_state's in the extended form, fits in this many bytes; every
// command takes at least one input byte.
constexpr std::size_t kLongestReply = 1024;

enum class Kind { kSet, kGet, kNotOffered };

struct Command {
  char letter;  // 0: long name only
  const char* name;
  int arguments;
  Kind kind;
  std::vector<const char*> labels;  // a get command's value lines, in the extended form
};

const std::vector<Command> kScript = {
    {'p', "get_pos", 0, Kind::kGet, {"Azimuth", "Elevation"}},
    {'P', "set_pos", 2, Kind::kSet, {}},
    {'S', "stop", 0, Kind::kSet, {}},
    {'K', "park", 0, Kind::kSet, {}},
    {'M', "move", 2, Kind::kSet, {}},
    {'_', "get_info", 0, Kind::kGet, {"Info"}},
    {'s', "get_status", 0, Kind::kGet, {"Status flags"}},
    {0, "dump_state", 0, Kind::kGet,
     {"rotctld Protocol Ver", "Rotor Model", "Minimum Azimuth", "Maximum Azimuth",
      "Minimum Elevation", "Maximum Elevation", "South Zero"}},
    {'R', "reset", 1, Kind::kNotOffered, {}},
    {'V', "set_level", 2, Kind::kNotOffered, {}},
};
constexpr char kPrefixes[] = {0, '+', ';', '|', ','};
constexpr int kCodes[] = {rotator::kOk, rotator::kInvalid, rotator::kIoError};

// Reads the script from `data`: one byte at a time, 0 when it is used up.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool empty() const { return data_.empty(); }
  unsigned char Byte() {
    if (data_.empty()) return 0;
    const auto c = static_cast<unsigned char>(data_.front());
    data_.remove_prefix(1);
    return c;
  }
  // An argument: up to 80 bytes that are neither white space nor NUL, never empty.
  std::string Token() {
    std::string token;
    const std::size_t length = 1 + Byte() % 80;
    while (token.size() < length && !data_.empty()) {
      const char c = static_cast<char>(Byte());
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0)
        break;
      token += c;
    }
    return token.empty() ? std::string("0") : token;
  }

 private:
  std::string_view data_;
};

bool IsDigits(std::string_view s) {
  if (s.empty() || s.size() > 6) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "-?digits.dd", as the positions are written.
bool IsTwoDecimals(std::string_view s) {
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  const std::size_t dot = s.find('.');
  return dot != std::string_view::npos && dot > 0 && IsDigits(s.substr(0, dot)) &&
         s.size() == dot + 3 && IsDigits(s.substr(dot + 1));
}

// Splits `reply` at `sep` into its pieces; the last must end with a line break.
std::vector<std::string> Pieces(const std::string& reply, char sep) {
  FUZZ_CHECK(!reply.empty() && reply.back() == '\n');
  std::vector<std::string> pieces;
  std::string piece;
  for (std::size_t i = 0; i + 1 < reply.size(); ++i) {
    if (reply[i] == sep) {
      pieces.push_back(piece);
      piece.clear();
    } else {
      piece += reply[i];
    }
  }
  pieces.push_back(piece);
  return pieces;
}

void CheckLine(const Command& command, char prefix, int code,
               const std::vector<std::string>& arguments, const CheckingRotator& rotator,
               const std::string& reply) {
  const bool extended = prefix != 0;
  const char sep = prefix == '+' || prefix == 0 ? '\n' : prefix;
  // The extended form's first piece repeats the command (its arguments may hold the
  // separator itself).
  std::string head;
  if (extended) {
    head = std::string(command.name) + ":";
    for (const std::string& argument : arguments)
      head += " " + argument.substr(0, rotator::kMaxArgumentLength);
    head += sep;
    FUZZ_CHECK(reply.size() > head.size() && reply.compare(0, head.size(), head) == 0);
  }
  const std::vector<std::string> pieces = Pieces(reply.substr(head.size()), sep);
  std::size_t at = 0;
  // The result: the rotator's own code when it was asked; -1 when an argument was no
  // number, -11 for a command not offered.
  // Of the get commands only get_pos asks the rotator for a code.
  int result = command.kind == Kind::kGet && command.letter != 'p' ? rotator::kOk : code;
  if (command.kind == Kind::kNotOffered) {
    FUZZ_CHECK(rotator.calls == 0);
    result = rotator::kNotAvailable;
  } else if (command.kind == Kind::kSet) {
    if (rotator.calls == 0) {
      FUZZ_CHECK(command.arguments > 0);
      result = rotator::kInvalid;
    }
    FUZZ_CHECK(rotator.calls <= 1);
    // Plain whole numbers are always numbers.
    if (command.arguments == 2 && IsDigits(arguments[0]) && IsDigits(arguments[1])) {
      FUZZ_CHECK(rotator.calls == 1);
      if (command.letter == 'P') FUZZ_CHECK(rotator.azimuth == std::stod(arguments[0]));
      if (command.letter == 'M') FUZZ_CHECK(rotator.direction == std::stoi(arguments[0]));
    }
  }
  const bool values = command.kind == Kind::kGet && (command.letter != 'p' || code == rotator::kOk);
  if (values) {
    if (extended) {
      FUZZ_CHECK(pieces.size() >= at + command.labels.size());
      for (const char* label : command.labels) {
        FUZZ_CHECK(pieces[at].rfind(std::string(label) + ": ", 0) == 0);
        if (command.letter == 'p') FUZZ_CHECK(IsTwoDecimals(pieces[at].substr(std::string(label).size() + 2)));
        ++at;
      }
      if (command.letter == 0) {  // \dump_state: its rotator type and "done"
        FUZZ_CHECK(pieces.size() >= at + 2 && pieces[at].rfind("rot_type=", 0) == 0);
        FUZZ_CHECK(pieces[at + 1] == "done");
        at += 2;
      }
    } else if (command.letter == 'p') {
      FUZZ_CHECK(pieces.size() == 2 && IsTwoDecimals(pieces[0]) && IsTwoDecimals(pieces[1]));
      return;
    } else if (command.letter == 0) {
      FUZZ_CHECK(pieces.size() == 9 && pieces[0] == "1" && pieces[1] == "1" &&
                 pieces[2].rfind("min_az=", 0) == 0 && pieces[5].rfind("max_el=", 0) == 0 &&
                 pieces[8] == "done");
      return;
    } else {
      FUZZ_CHECK(pieces.size() == 1);  // the value alone
      return;
    }
  }
  FUZZ_CHECK(pieces.size() == at + 1);
  FUZZ_CHECK(pieces[at] == "RPRT " + std::to_string(result));
}

void RunScript(std::string_view data) {
  Reader in(data);
  CheckingRotator rotator;
  rotator::RotatorSession session(rotator);
  SessionClock::time_point now{};
  for (int n = 0; n < 16 && !in.empty(); ++n) {
    const Command& command = kScript[in.Byte() % kScript.size()];
    const char prefix = kPrefixes[in.Byte() % sizeof kPrefixes];
    const int code = kCodes[in.Byte() % (sizeof kCodes / sizeof kCodes[0])];
    const bool longName = command.letter == 0 || in.Byte() % 2 == 1;
    std::vector<std::string> arguments;
    for (int a = 0; a < command.arguments; ++a) arguments.push_back(in.Token());

    std::string line;
    if (prefix != 0) line += prefix;
    line += longName ? "\\" + std::string(command.name) : std::string(1, command.letter);
    for (const std::string& argument : arguments) line += " " + argument;
    line += '\n';

    rotator.code = code;
    rotator.calls = 0;
    std::string reply;
    FUZZ_CHECK(session.Feed(line, reply, now) == line.size());
    now += rotator::kBudgetWindow;
    CheckLine(command, prefix, code, arguments, rotator, reply);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckingRotator rotator;
  const std::string replies = rotator::RunSession(rotator, bytes);
  FUZZ_CHECK(replies.empty() || replies.back() == '\n');
  FUZZ_CHECK(replies.size() <= (size + 1) * kLongestReply);
  RunScript(bytes);
  return 0;
}
