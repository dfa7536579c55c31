#pragma once
// One client connection of the rotator protocol, as Hamlib's rotctld reads it: a byte
// stream of one-letter commands ("p", "P 90 0") or long names ("\get_pos"), arguments
// separated by any white space (so they may run across lines), "+" or another
// punctuation mark in front for the extended response, "#" for a comment line, "q" to
// close. A command runs as soon as its last argument ends; its whole reply is appended
// to the output at once.
//
// Unlike rotctld, which sends nothing for a command it does not know, this answers
// "RPRT -11": a client that waits for every reply would otherwise wait for ever.
// Input costs bounded memory: an argument or name beyond its limit is skipped as it
// streams past and the command is refused.
//
// Commands that act on the module (p, P, S, K, M and their long names) cost module
// requests, and all but p a notice, a log line and perhaps a move, so a client that sends
// them ahead without waiting for the replies would keep the window's thread, the module
// and a logged-in client busy. A client that waits for each reply (rotctl, a tracking
// program) is held back by nothing but its round trips: the first such command of each
// fresh piece of input is free. Beyond it, at most kActingBudget run in each kBudgetWindow.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "rotatorbackend.h"

namespace rotator {

inline constexpr std::size_t kMaxNameLength = 32;  // as rotctld's name buffer
inline constexpr std::size_t kMaxArgumentLength = 64;
inline constexpr int kActingBudget = 16;
inline constexpr std::chrono::milliseconds kBudgetWindow{10};

using SessionClock = std::chrono::steady_clock;

struct CommandEntry;

class RotatorSession {
 public:
  explicit RotatorSession(RotatorBackend& backend) : backend_(backend) {}

  // Takes received bytes; every command they complete runs, and its reply is appended to
  // `reply`. A window of the budget begins at the first call at least kBudgetWindow after
  // the last one began (`now`). The call stops once no command could run without budget
  // and returns how many bytes it took: all, unless it stopped; then feed the rest again
  // from ResumeAt() on (a rest is not fresh input). After "q" the session is closed and
  // takes the rest unread.
  std::size_t Feed(std::string_view bytes, std::string& reply, SessionClock::time_point now);
  bool Closed() const { return state_ == State::kClosed; }
  // When the budget is spent: the start of the next window.
  SessionClock::time_point ResumeAt() const { return windowStart_ + kBudgetWindow; }

 private:
  enum class State {
    kStart,       // before a command: white space, a prefix, or the command
    kAfterPlus,   // "+" seen: a separator or the command may follow
    kCommand,     // a separator seen: the command follows
    kLongName,    // after "\": the name's letters, digits and underscores
    kArgGap,      // white space before the next argument
    kArgument,    // inside an argument
    kRestOfLine,  // a command whose argument is the rest of the line
    kComment,     // "#" to the end of the line
    kSkipToken,   // an unknown command: the rest of its word
    kClosed,
  };

  void Take(char c, std::string& reply);
  void CommandChar(char c, std::string& reply);
  void Begin(const CommandEntry* entry, std::string& reply);
  void EndArgument(std::string& reply);
  void Execute(std::string& reply);
  void ResetCommand();

  RotatorBackend& backend_;
  State state_ = State::kStart;
  bool extended_ = false;
  char separator_ = '\n';
  std::string name_;
  bool nameTooLong_ = false;
  const CommandEntry* entry_ = nullptr;
  std::vector<std::string> arguments_;
  bool argumentTooLong_ = false;
  SessionClock::time_point windowStart_ = SessionClock::time_point::min();
  int actingLeft_ = kActingBudget;  // in the window that began at windowStart_
  bool freeLeft_ = true;   // this call's input is fresh and its free command unspent
  bool stopped_ = false;   // the last call left a rest
};

}  // namespace rotator
