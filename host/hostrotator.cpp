// The host window's side of the rotator port: the listener when tarvex.ini asks for one,
// and its field in the status bar.
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include "clientserver.h"
#include "hostmain.h"
#include "parkwhenidle.h"
#include "rotatorserver.h"

namespace host {

void TMotorForm::StartRotatorPort() {
  // Served with or without a module: a client then learns that, instead of finding no port.
  rotator_ = new RotatorServer(
      config_.Rotator(), [this](const std::string& line) { WriteLn(line); }, this);
  rotatorStatus_ = new QLabel(this);
  rotatorStatus_->setObjectName("RotatorStatus");
  statusBar()->addPermanentWidget(rotatorStatus_);
  connect(rotator_, &RotatorServer::ConnectionsChanged, this,
          [this] { rotatorStatus_->setText(rotator_->Summary()); });
  rotator_->Start();
}

// [ROTATOR] ParkAfter: the motion side is told once a second how many clients of either
// port are connected, and parks the shaft when it has been idle long enough.
void TMotorForm::StartIdlePark() {
  if (config_.Motor().ParkAfter == 0) return;
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, [this] {
    if (shutDown_) return;  // the motor is closed
    const int clients = server_->ConnectionCount() + (rotator_ ? rotator_->ConnectionCount() : 0);
    motinter::ParkIfIdle(clients, config_.Rotator().parkAzimuth);
  });
  timer->start(kIdleParkCheckMs);
}

void TMotorForm::StopRotatorPort() {
  if (rotator_ != nullptr) rotator_->Close();
}

}  // namespace host
