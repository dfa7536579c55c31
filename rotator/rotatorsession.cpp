/*
 * Parses a client's bytes one at a time into rotator commands, runs them on backend_ and appends
 * the answers to reply. Feed limits how much is taken and hands each byte to Take, whose state
 * machine collects the command and its arguments; Begin and EndArgument pass a complete command to
 * Execute, and ResetCommand readies the session for the next. The state lives in members, so a
 * command may arrive split over several Feed calls. Bytes that Feed did not take are not kept
 * here, and the caller has to pass them again.
 */
#include "rotatorsession.h"

#include <optional>

#include "rotatornumbers.h"

namespace rotator {

enum class Action {
  kSetPos,
  kGetPos,
  kStop,
  kPark,
  kMove,
  kGetInfo,
  kGetStatus,
  kDumpState,
  kNotOffered,  // a command of Hamlib's rotator set that this rotator does not offer
};

struct CommandEntry {
  char letter;  // 0: long name only
  const char* name;
  int arguments;
  bool restOfLine;  // the one argument is the rest of the line (send_cmd)
  Action action;
};

namespace {

// Hamlib's rotator commands, with the arguments rotctld reads for each, so that the
// arguments of one this rotator does not offer are not taken for commands.
constexpr CommandEntry kCommands[] = {
    {'P', "set_pos", 2, false, Action::kSetPos},
    {'p', "get_pos", 0, false, Action::kGetPos},
    {'K', "park", 0, false, Action::kPark},
    {'S', "stop", 0, false, Action::kStop},
    {'M', "move", 2, false, Action::kMove},
    {'_', "get_info", 0, false, Action::kGetInfo},
    {'s', "get_status", 0, false, Action::kGetStatus},
    {0, "dump_state", 0, false, Action::kDumpState},
    {'R', "reset", 1, false, Action::kNotOffered},
    {'V', "set_level", 2, false, Action::kNotOffered},
    {'v', "get_level", 1, false, Action::kNotOffered},
    {'U', "set_func", 2, false, Action::kNotOffered},
    {'u', "get_func", 1, false, Action::kNotOffered},
    {'X', "set_parm", 2, false, Action::kNotOffered},
    {'x', "get_parm", 1, false, Action::kNotOffered},
    {'C', "set_conf", 2, false, Action::kNotOffered},
    {'w', "send_cmd", 1, true, Action::kNotOffered},
    {'L', "lonlat2loc", 3, false, Action::kNotOffered},
    {'l', "loc2lonlat", 1, false, Action::kNotOffered},
    {'D', "dms2dec", 4, false, Action::kNotOffered},
    {'d', "dec2dms", 1, false, Action::kNotOffered},
    {'E', "dmmm2dec", 3, false, Action::kNotOffered},
    {'e', "dec2dmmm", 1, false, Action::kNotOffered},
    {'B', "qrb", 4, false, Action::kNotOffered},
    {'A', "a_sp2a_lp", 1, false, Action::kNotOffered},
    {'a', "d_sp2d_lp", 1, false, Action::kNotOffered},
    {0, "dump_caps", 0, false, Action::kNotOffered},
    {0, "pause", 1, false, Action::kNotOffered},
};

// The test for 0 keeps a NUL byte from the client from matching an entry that has a long name
// only, such as dump_state.
const CommandEntry* ByLetter(char c) {
  for (const CommandEntry& entry : kCommands)
    if (entry.letter != 0 && entry.letter == c) return &entry;
  return nullptr;
}

const CommandEntry* ByName(std::string_view name) {
  for (const CommandEntry& entry : kCommands)
    if (name == entry.name) return &entry;
  return nullptr;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
// The marks that ask for the extended response with themselves as the separator.
bool IsSeparatorMark(char c) {
  // ASCII punctuation, less '?' and the characters that mean something else: a backslash opens a
  // long name, '#' a comment, '_' is get_info, and '+' is handled by Take itself.
  const bool punct = (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
                     (c >= '{' && c <= '~');
  return punct && c != '\\' && c != '?' && c != '_' && c != '#' && c != '+';
}

// The commands whose every run costs module requests (and all but get_pos a notice): the
// ones the budget counts.
bool ActsOnTheModule(Action action) {
  return action == Action::kSetPos || action == Action::kGetPos || action == Action::kStop ||
         action == Action::kPark || action == Action::kMove;
}

// Ends with a line feed even in an extended response that uses another separator.
std::string Result(int code) { return "RPRT " + std::to_string(code) + "\n"; }

}  // namespace

std::size_t RotatorSession::Feed(std::string_view bytes, std::string& reply,
                                 SessionClock::time_point now) {
  // A new window restores the full budget; acting commands left unused in the old one are not
  // carried over.
  if (now >= windowStart_ + kBudgetWindow) {
    windowStart_ = now;
    actingLeft_ = kActingBudget;
  }
  // One acting command per call goes free of the budget, unless the last call stopped short:
  // passing its remainder again must not earn another. With the budget at 0, "pp" runs the first p
  // and returns 1; the next call in the same window then takes nothing.
  freeLeft_ = !stopped_;
  std::size_t taken = 0;
  while (taken < bytes.size() && (actingLeft_ > 0 || freeLeft_)) {
    if (state_ == State::kClosed) break;
    Take(bytes[taken++], reply);
  }
  // After a quit the remaining bytes are dropped but reported as taken, so the caller has nothing
  // to pass again.
  if (state_ == State::kClosed) taken = bytes.size();
  stopped_ = taken < bytes.size();
  return taken;
}

// Runs when a command is done or refused, so the extended mark and its separator hold for one
// command; name_ is left alone and cleared at the next backslash.
void RotatorSession::ResetCommand() {
  state_ = State::kStart;
  extended_ = false;
  separator_ = '\n';
  entry_ = nullptr;
  arguments_.clear();
  argumentTooLong_ = false;
}

void RotatorSession::Take(char c, std::string& reply) {
  switch (state_) {
    case State::kStart:
      // Also swallows the '\n' of a "\r\n" whose '\r' already ended the command before.
      if (IsSpace(c)) return;
      if (c == '+') {
        extended_ = true;
        state_ = State::kAfterPlus;
      } else if (IsSeparatorMark(c)) {
        extended_ = true;
        separator_ = c;
        state_ = State::kCommand;
      } else {
        CommandChar(c, reply);
      }
      return;
    case State::kAfterPlus:
      if (IsSeparatorMark(c)) {
        separator_ = c;
        state_ = State::kCommand;
        return;
      }
      CommandChar(c, reply);
      return;
    case State::kCommand:
      CommandChar(c, reply);
      return;
    case State::kLongName:
      if (IsNameChar(c)) {
        // The name stops growing at the limit, and the flag keeps its cut-off beginning from being
        // looked up as a command.
        if (name_.size() < kMaxNameLength)
          name_ += c;
        else
          nameTooLong_ = true;
        return;
      }
      // The character that ends the name is taken with it, as rotctld does.
      Begin(nameTooLong_ ? nullptr : ByName(name_), reply);
      return;
    case State::kArgGap:
      // Line ends count as blanks here, so "P\n90\n0\n" is one complete set_pos.
      if (IsSpace(c)) return;
      arguments_.emplace_back(1, c);
      state_ = State::kArgument;
      return;
    case State::kArgument:
      if (IsSpace(c)) {
        EndArgument(reply);
        return;
      }
      // Bounds what a client can make the session hold; set_pos and move answer kInvalid once the
      // flag is set.
      if (arguments_.back().size() < kMaxArgumentLength)
        arguments_.back() += c;
      else
        argumentTooLong_ = true;
      return;
    case State::kRestOfLine:
      if (IsLineEnd(c)) {
        Execute(reply);
        return;
      }
      if (arguments_.empty()) {
        if (c == ' ' || c == '\t') return;  // the blanks before the line
        arguments_.emplace_back();
      }
      if (arguments_.back().size() < kMaxArgumentLength) arguments_.back() += c;
      return;
    case State::kComment:
      if (IsLineEnd(c)) state_ = State::kStart;
      return;
    case State::kSkipToken:
      if (IsSpace(c)) state_ = State::kStart;
      return;
    case State::kClosed:
      return;
  }
}

void RotatorSession::CommandChar(char c, std::string& reply) {
  if (c == '\\') {
    name_.clear();
    nameTooLong_ = false;
    state_ = State::kLongName;
  } else if (c == '#') {
    ResetCommand();
    state_ = State::kComment;
  } else if (c == 'q' || c == 'Q') {
    state_ = State::kClosed;
  } else if (const CommandEntry* entry = ByLetter(c)) {
    Begin(entry, reply);
  } else {
    // Unknown: one answer for the whole word, not one per letter of a typo.
    reply += Result(kNotAvailable);
    ResetCommand();
    // When the unknown character is itself a blank, such as the line end after a lone '+', the
    // word is already over; skipping would swallow the next command.
    if (!IsSpace(c)) state_ = State::kSkipToken;
  }
}

void RotatorSession::Begin(const CommandEntry* entry, std::string& reply) {
  if (entry == nullptr) {
    reply += Result(kNotAvailable);
    ResetCommand();
    return;
  }
  entry_ = entry;
  arguments_.clear();
  argumentTooLong_ = false;
  // A command without arguments runs at once, so a 'p' is answered before its line end arrives.
  if (entry->arguments == 0)
    Execute(reply);
  else
    state_ = entry->restOfLine ? State::kRestOfLine : State::kArgGap;
}

// Reached at the blank after an argument: in "P 90 0" plus a line end, the blank after 90 finds
// one argument of two and waits for more, and the line end finds two and runs set_pos.
void RotatorSession::EndArgument(std::string& reply) {
  if (static_cast<int>(arguments_.size()) == entry_->arguments)
    Execute(reply);
  else
    state_ = State::kArgGap;
}

void RotatorSession::Execute(std::string& reply) {
  const CommandEntry& entry = *entry_;
  if (ActsOnTheModule(entry.action)) {
    // Feed checks before each byte that one of the two is left, and a byte completes at most one
    // command, so actingLeft_ does not fall below 0 here.
    if (freeLeft_)
      freeLeft_ = false;
    else
      --actingLeft_;
  }
  const char sep = separator_;
  std::string out;
  if (extended_) {
    out += entry.name;
    out += ':';
    for (const std::string& argument : arguments_) out += ' ' + argument;
    out += sep;
  }
  auto line = [&](const std::string& label, const std::string& value) {
    if (extended_) out += label + ": ";
    out += value;
    out += extended_ ? sep : '\n';
  };
  // A get command's values stand alone in the plain response; a set command, and every
  // extended response, ends with the result line.
  int code = kOk;
  bool plainResult = true;
  switch (entry.action) {
    case Action::kSetPos: {
      // EndArgument lets set_pos through with exactly two arguments, so both indexes exist; the
      // backend is not asked unless both are numbers.
      const auto azimuth = ReadDecimal(arguments_[0]);
      const auto elevation = ReadDecimal(arguments_[1]);
      code = (argumentTooLong_ || !azimuth || !elevation)
                 ? kInvalid
                 : backend_.SetPosition(*azimuth, *elevation);
      break;
    }
    case Action::kMove: {
      const auto direction = ReadInteger(arguments_[0]);
      const auto speed = ReadInteger(arguments_[1]);
      code = (argumentTooLong_ || !direction || !speed) ? kInvalid
                                                        : backend_.Move(*direction, *speed);
      break;
    }
    case Action::kStop:
      code = backend_.Stop();
      break;
    case Action::kPark:
      code = backend_.Park();
      break;
    case Action::kGetPos: {
      std::int32_t azimuth = 0;
      code = backend_.GetPosition(azimuth);
      // A failed read writes no values and leaves plainResult set, so the plain answer is the
      // error's result line alone.
      if (code == kOk) {
        line("Azimuth", TwoDecimals(azimuth));
        line("Elevation", TwoDecimals(0));
        plainResult = false;
      }
      break;
    }
    case Action::kGetInfo:
      line("Info", backend_.Info());
      plainResult = false;
      break;
    case Action::kGetStatus:
      line("Status flags", backend_.Status());
      plainResult = false;
      break;
    case Action::kDumpState: {
      const AzimuthLimits limits = backend_.Limits();
      if (extended_) {
        line("rotctld Protocol Ver", "1");
        line("Rotor Model", "1");
        line("Minimum Azimuth", SixDecimals(limits.min));
        line("Maximum Azimuth", SixDecimals(limits.max));
        line("Minimum Elevation", SixDecimals(0));
        line("Maximum Elevation", SixDecimals(kMaxElevation));
        line("South Zero", "0");
      } else {
        // Protocol 1: version, model, key=value lines, done.
        out += "1\n1\nmin_az=" + SixDecimals(limits.min) + "\nmax_az=" + SixDecimals(limits.max) +
               "\nmin_el=" + SixDecimals(0) + "\nmax_el=" + SixDecimals(kMaxElevation) + "\nsouth_zero=0\n";
      }
      out += std::string("rot_type=Az") + (extended_ ? sep : '\n');
      out += std::string("done") + (extended_ ? sep : '\n');
      plainResult = false;
      break;
    }
    case Action::kNotOffered:
      code = kNotAvailable;
      break;
  }
  // So a plain "p" at 90 degrees gives 90.00 and 0.00 without a result line, while ";p" gives
  // "get_pos:;Azimuth: 90.00;Elevation: 0.00;RPRT 0".
  if (extended_ || plainResult || code != kOk) out += Result(code);
  reply += out;
  ResetCommand();
}

}  // namespace rotator
