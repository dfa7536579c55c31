// The host window's side of the rotator port: the listener when tarvex.ini asks for one,
// and its field in the status bar.
#include <QLabel>
#include <QStatusBar>

#include "hostmain.h"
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

void TMotorForm::StopRotatorPort() {
  if (rotator_ != nullptr) rotator_->Close();
}

}  // namespace host
