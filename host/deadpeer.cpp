/*
 * Turns on keep-alive through Qt and, on Linux, also sets the timings for this one socket through
 * its native descriptor, so the socket must already have one when it arrives here.
 */
#include "deadpeer.h"

#include <QTcpSocket>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace deadpeer {

void Watch(QTcpSocket& socket) {
  socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#ifdef Q_OS_LINUX
  const int fd = int(socket.socketDescriptor());
  const int idle = int(kIdle.count());
  const int interval = int(kInterval.count());
  const int probes = kProbes;
  // This option counts in milliseconds, the idle time and interval in seconds: 10 s becomes 10000.
  const unsigned unacknowledged = unsigned(std::chrono::milliseconds(kUnacknowledged).count());
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledged, sizeof unacknowledged);
#endif
}

}  // namespace deadpeer
