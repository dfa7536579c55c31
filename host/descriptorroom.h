#pragma once
// How many more descriptors this process may open before the system refuses (an accept
// that fails for want of one leaves the connection waiting and the listening socket
// readable, which an event loop would then spin on).
#include <cstddef>
#include <limits>

// Descriptors kept free for what else the host opens (the move record, the module's
// link, a listing of them) when it takes another connection.
inline constexpr int kDescriptorReserve = 8;

// The soft limit minus the descriptors open now; the largest int where there is no such
// limit or it cannot be read.
int DescriptorsLeft();

// Whether a server with `open` connections keeps one more it has just accepted: the first
// always, each further one while kDescriptorReserve descriptors are left besides. Both
// ports ask it, so each counts the other's connections.
bool RoomForAnother(std::size_t open);
