/*
 * Sorts one read of the host's text by exact match, then by prefix; the result's text is a view
 * into the caller's bytes, which must outlive it.
 */
#include "hosttext.h"

namespace hosttext {

HostText ReadHostText(std::string_view received) {
  HostText text;
  text.rest = received;
  if (received == kLoginGranted) {
    text.kind = HostText::Kind::kLoginGranted;
    text.grantsLogin = true;
    return text;
  }
  // The grant followed by anything but "#" stays whole as a reply and grants nothing.
  if (received.size() > kLoginGranted.size() &&
      received.substr(0, kLoginGranted.size()) == kLoginGranted &&
      received[kLoginGranted.size()] == '#') {
    text.grantsLogin = true;
    text.rest.remove_prefix(kLoginGranted.size());
  }
  text.kind = !text.rest.empty() && text.rest.front() == '#' ? HostText::Kind::kReport
                                                             : HostText::Kind::kReply;
  return text;
}

}  // namespace hosttext
