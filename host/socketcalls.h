#pragma once
// The few platform socket calls the host's server makes on an accepted descriptor:
// non-blocking receive and send, the peer's address, closing. Nothing here buffers.
#include <QHostAddress>
#include <QtGlobal>
#include <cstddef>

namespace socketcalls {

int LastSocketError();         // errno, or the Winsock error
bool WouldBlock(int error);    // nothing to read, or no room to write, right now
bool PeerClosed(int error);    // the peer reset or closed the connection
void CloseDescriptor(qintptr d);
void MakeNonBlocking(qintptr d);
// Both return the byte count, or -1 with LastSocketError() set; neither waits.
long long Receive(qintptr d, char* into, std::size_t size);
long long Transmit(qintptr d, const char* data, std::size_t size);
// Small texts go out at once (no Nagle delay).
void SendWithoutDelay(qintptr d);
QHostAddress PeerAddress(qintptr d);  // null when it cannot be read

}  // namespace socketcalls
