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
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "rotatorbackend.h"

namespace rotator {

inline constexpr std::size_t kMaxNameLength = 32;  // as rotctld's name buffer
inline constexpr std::size_t kMaxArgumentLength = 64;

struct CommandEntry;

class RotatorSession {
 public:
  explicit RotatorSession(RotatorBackend& backend) : backend_(backend) {}

  // Takes received bytes; every command they complete runs, and its reply is appended to
  // `reply`. After "q" the session is closed and ignores the rest.
  void Feed(std::string_view bytes, std::string& reply);
  bool Closed() const { return state_ == State::kClosed; }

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
};

}  // namespace rotator
