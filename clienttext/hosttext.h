#pragma once
// What one read of the host's texts is to the client: the login's grant, a reply, or a
// position report. Plain C++, no Qt; the window acts on the answer.
#include <string_view>

namespace hosttext {

inline constexpr std::string_view kLoginGranted = "ok, Zugang erlaubt";

struct HostText {
  enum class Kind {
    kLoginGranted,  // exactly the grant: nothing else to show
    kReply,         // a reply to a command (or an answer to the password that refuses it)
    kReport,        // position reports; the last counts (ReadReportText)
  };
  Kind kind = Kind::kReply;
  bool grantsLogin = false;  // the grant, alone or with reports right behind it
  std::string_view rest;     // the reply or the reports, without a grant in front
};

// `received`: one read, already cut to the longest message. A report sent right behind
// the grant arrives in the same read: the grant counts and the reports are read too.
HostText ReadHostText(std::string_view received);

}  // namespace hosttext
