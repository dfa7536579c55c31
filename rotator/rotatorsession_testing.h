#pragma once
// The session's seam for tests and the fuzz harness, kept out of rotatorsession.h.
#include <string>
#include <string_view>

#include "rotatorsession.h"

namespace rotator {

// Runs `bytes` through a fresh session on `backend` and returns all replies: one call on
// bytes, for a test table or a fuzz harness. Whenever the budget is spent, the rest is fed
// again a window later (on a clock of its own, so it never waits).
inline std::string RunSession(RotatorBackend& backend, std::string_view bytes) {
  RotatorSession session(backend);
  std::string reply;
  SessionClock::time_point now{};
  while (!bytes.empty()) {
    bytes.remove_prefix(session.Feed(bytes, reply, now));
    now += kBudgetWindow;
  }
  return reply;
}

}  // namespace rotator
