#include "acceptpause.h"

#include <QTcpServer>

AcceptPause::AcceptPause(QTcpServer* server, std::function<void(const QString&)> report)
    : QObject(server), server_(server), report_(std::move(report)) {
  retry_.setSingleShot(true);
  retry_.setInterval(int(kPause.count()));
  connect(&retry_, &QTimer::timeout, this, [this] {
    if (server_->isListening()) server_->resumeAccepting();
  });
  connect(server_, &QTcpServer::acceptError, this, [this] { Failed(); });
}

void AcceptPause::Failed() {
  if (!failing_) report_(server_->errorString());
  failing_ = true;
  retry_.start();
}
