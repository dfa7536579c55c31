#include "acceptpause.h"

#include <QSocketNotifier>
#include <QTcpServer>

#include "descriptorroom.h"

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>
#endif

namespace {

// Whether a connection waits on the listening socket now: a notice of this turn may be
// older than the accept that took it.
bool Waiting(qintptr socket) {
#ifdef Q_OS_UNIX
  pollfd probe{int(socket), POLLIN, 0};
  return ::poll(&probe, 1, 0) == 1 && (probe.revents & POLLIN) != 0;
#else
  (void)socket;
  return true;
#endif
}

}  // namespace

AcceptPause::AcceptPause(QTcpServer* server, std::function<void(const QString&)> report)
    : QObject(server), server_(server), report_(std::move(report)) {
  retry_.setSingleShot(true);
  retry_.setInterval(int(kPause.count()));
  connect(&retry_, &QTimer::timeout, this, &AcceptPause::Resume);
  connect(server_, &QTcpServer::acceptError, this, [this] { Failed(server_->errorString()); });
}

AcceptPause::~AcceptPause() { Cancel(); }

void AcceptPause::Watch() {
  Cancel();
#ifdef Q_OS_UNIX
  // A copy of the descriptor: the event loop takes one notifier per descriptor, and the
  // server's own has it. Both see the same socket.
  if (!server_->isListening() || (watched_ = ::dup(int(server_->socketDescriptor()))) < 0) return;
  notifier_ = new QSocketNotifier(watched_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &AcceptPause::Readable);
#endif
}

void AcceptPause::Accepted() {
  failing_ = false;
  readableUnaccepted_ = 0;
}

void AcceptPause::Cancel() {
  retry_.stop();
  readableUnaccepted_ = 0;
  delete notifier_;
  notifier_ = nullptr;
#ifdef Q_OS_UNIX
  if (watched_ >= 0) ::close(watched_);
#endif
  watched_ = -1;
}

void AcceptPause::Readable() {
  // Once is the ordinary case: the server's own accept may come after this in the same
  // turn. Twice without an accept between, that accept has failed.
  if (!Waiting(watched_)) {
    readableUnaccepted_ = 0;
    return;
  }
  if (++readableUnaccepted_ < 2) return;
  Failed(DescriptorsLeft() <= 1 ? QStringLiteral("Too many open files") : server_->errorString());
}

void AcceptPause::Failed(const QString& error) {
  if (!failing_) report_(error);
  failing_ = true;
  server_->pauseAccepting();
  if (notifier_) notifier_->setEnabled(false);
  retry_.start();
}

void AcceptPause::Resume() {
  if (!server_->isListening()) return;
  readableUnaccepted_ = 0;
  server_->resumeAccepting();
  if (notifier_) notifier_->setEnabled(true);
}
