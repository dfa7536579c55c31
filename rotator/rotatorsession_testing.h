#pragma once
// The session's seam for tests and the fuzz harness, kept out of rotatorsession.h.
#include <string>
#include <string_view>

#include "rotatorsession.h"

namespace rotator {

// Runs `bytes` through a fresh session on `backend` and returns all replies: one call on
// bytes, for a test table or a fuzz harness.
inline std::string RunSession(RotatorBackend& backend, std::string_view bytes) {
  RotatorSession session(backend);
  std::string reply;
  session.Feed(bytes, reply);
  return reply;
}

}  // namespace rotator
