#pragma once
// Notices a client that has gone without closing its end (a cut cable, a machine switched
// off: no FIN, no reset). TCP keep-alive probes an idle connection after kIdle, every
// kInterval, and gives up after kProbes unanswered; data the peer leaves unacknowledged
// for kUnacknowledged ends it too. The connection then fails, which the server handles as
// a disconnect: with StopOnDisconnect the move ends within kBound.
#include <chrono>

class QTcpSocket;

namespace deadpeer {

inline constexpr std::chrono::seconds kIdle{4};
inline constexpr std::chrono::seconds kInterval{2};
inline constexpr int kProbes = 3;
inline constexpr std::chrono::seconds kUnacknowledged{10};
// The longest a dead peer goes unnoticed: idle time plus the probes (or the limit for
// unacknowledged data, no longer), and 2 s for the system's timers and a loaded machine.
inline constexpr std::chrono::seconds kBound = kIdle + kProbes * kInterval + std::chrono::seconds(2);

// Sets the timers on the socket of an accepted connection (keep-alive alone where the
// system takes no timers of a socket's own).
void Watch(QTcpSocket& socket);

}  // namespace deadpeer
