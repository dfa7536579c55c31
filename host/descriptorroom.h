#pragma once
// How many more descriptors this process may open before the system refuses (an accept
// that fails for want of one leaves the connection waiting and the listening socket
// readable, which an event loop would then spin on).
#include <limits>

// The soft limit minus the descriptors open now; the largest int where there is no such
// limit or it cannot be read.
int DescriptorsLeft();
