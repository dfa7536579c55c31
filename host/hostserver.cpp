// The host window's side of its client server: the menu items, the status field and the
// caption, and what a logged-in connection leaving means for the motor.
#include <QAction>
#include <QLabel>

#include "hostdialogs.h"
#include "hostmain.h"

namespace host {

void TMotorForm::ListenItemClick() {
  if (ListenItem->isChecked()) {
    server_->Listen(port_);
  } else {
    server_->Stop();
    statusPanels_[0]->clear();
  }
}

void TMotorForm::Disconnect1Click() {
  WriteLn("Disconnect clicked");
  ListenItem->trigger();
}

void TMotorForm::Exit1Click() {
  server_->Stop();
  close();
}

void TMotorForm::ReportSocketError(const std::string& text) {
  WriteLn(text);
  ShowErrorBox(this, text);
}

void TMotorForm::ServerStatus(const QString& text) { statusPanels_[0]->setText(text); }

void TMotorForm::ServerAccepted(const QString& peer) {
  ClrScr();
  statusPanels_[0]->setText(QStringLiteral("Connected to: ") + peer);
}

void TMotorForm::ServerListenFailed() {
  // The menu must not claim a server that is not there; choosing the item again retries.
  ListenItem->setChecked(false);
}

void TMotorForm::ServerLoggedInLeft() { motinter::LoggedInClientLeft(); }

}  // namespace host
