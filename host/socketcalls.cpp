/*
 * Wraps the native socket calls of Windows and POSIX behind the same functions, so callers need no
 * platform switch. Receive and Transmit pass on the system's result; after a failure the caller
 * fetches the code with LastSocketError and sorts it with WouldBlock or PeerClosed.
 */
#include "socketcalls.h"

#include <cerrno>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace socketcalls {

#ifdef Q_OS_WIN
namespace {
using SocketLength = int;
SOCKET Native(qintptr d) { return SOCKET(d); }
}  // namespace

// To be read right after the failed call, since a later one may overwrite it.
int LastSocketError() { return WSAGetLastError(); }
bool WouldBlock(int error) { return error == WSAEWOULDBLOCK; }
bool PeerClosed(int error) { return error == WSAECONNRESET || error == WSAECONNABORTED; }
void CloseDescriptor(qintptr d) { ::closesocket(SOCKET(d)); }
void MakeNonBlocking(qintptr d) {
  u_long on = 1;
  ::ioctlsocket(SOCKET(d), FIONBIO, &on);
}
long long Receive(qintptr d, char* into, std::size_t size) {
  return ::recv(SOCKET(d), into, int(size), 0);
}
long long Transmit(qintptr d, const char* data, std::size_t size) {
  return ::send(SOCKET(d), data, int(size), 0);
}
#else
namespace {
using SocketLength = socklen_t;
int Native(qintptr d) { return int(d); }
}  // namespace

int LastSocketError() { return errno; }
// An interrupted call (EINTR) counts as one to try again, not as a failure.
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }
bool PeerClosed(int error) { return error == ECONNRESET || error == EPIPE; }
void CloseDescriptor(qintptr d) { ::close(int(d)); }
void MakeNonBlocking(qintptr d) {
  const int flags = ::fcntl(int(d), F_GETFL);
  // The flags already set are read first and kept, as F_SETFL replaces them all.
  if (flags >= 0) ::fcntl(int(d), F_SETFL, flags | O_NONBLOCK);
  ::fcntl(int(d), F_SETFD, FD_CLOEXEC);
}
long long Receive(qintptr d, char* into, std::size_t size) {
  return ::recv(int(d), into, size, MSG_DONTWAIT);
}
long long Transmit(qintptr d, const char* data, std::size_t size) {
  // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE, which PeerClosed recognises, where
  // SIGPIPE would by default end the process.
  return ::send(int(d), data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
}
#endif

// Nagle's wait would also merge a reply with the report right behind it into one text,
// which the client cannot tell apart.
void SendWithoutDelay(qintptr d) {
  int on = 1;
  ::setsockopt(Native(d), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

QHostAddress PeerAddress(qintptr d) {
  sockaddr_storage address{};
  SocketLength length = sizeof address;
  // If the peer's address cannot be had, for instance because it has gone, the result is a null
  // QHostAddress.
  if (::getpeername(Native(d), reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  return QHostAddress(reinterpret_cast<const sockaddr*>(&address));
}

}  // namespace socketcalls
