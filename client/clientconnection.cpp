// The client window's connection: the connect dialog, the login and its timer, the
// position reports the host sends, and sending commands.
#include <QCoreApplication>
#include <QHostInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTcpSocket>

#include "clientmain.h"
#include "clienttexts.h"
#include "hosttext.h"
#include "logpane.h"
#include "reporttext.h"

namespace client {

using namespace clienttexts;

void TMotorForm::FileConnectItemClick() {
  hostAddress_ = QString::fromLatin1(config_.serverName);
  clientSocket_->abort();
  timer1_.stop();
  tlsTimer_.stop();
  QInputDialog dialog(this);
  dialog.setObjectName(QStringLiteral("ConnectDialog"));
  dialog.setWindowTitle(QStringLiteral("Computer to connect to"));
  dialog.setLabelText(QStringLiteral("Address Name:"));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setTextValue(QString::fromLatin1(config_.serverName));
  if (dialog.exec() != QDialog::Accepted) return;
  hostAddress_ = dialog.textValue();
  if (hostAddress_.isEmpty()) return;
  ConnectToHost();
}

void TMotorForm::ClientSocketConnect() {
  statusPanel0_->setText(QStringLiteral("connected to "));
  ShowPeerName();
  Send(password_);
  if (config_.timeout > 0) timer1_.start(config_.timeout);  // 0: no login check
}

void TMotorForm::ShowPeerName() {
  const QString address = clientSocket_->peerAddress().toString();
  // The lookup answers later; the password does not wait for it.
  QHostInfo::lookupHost(address, this, [this, address](const QHostInfo& info) {
    const bool found = info.error() == QHostInfo::NoError && !info.hostName().isEmpty() &&
                       info.hostName() != address;
    statusPanel0_->setText(QStringLiteral("connected to ") + (found ? info.hostName() : QString()));
  });
}

void TMotorForm::Timer1Timer() {
  timer1_.stop();
  if (!authorized_) {
    FatalError();
    return;
  }
  WriteLn("Sollwert einstellen  => roter Pfeil anclicken und mit Maus drehen");
  Send("P");
  // Written now, "SendChanges" could reach the host glued to "P" as one refused text.
  changesPending_ = true;
  changesTimer_.start();
}

void TMotorForm::SendPendingChanges() {
  if (!changesPending_) return;
  changesPending_ = false;
  changesTimer_.stop();
  SendChanges();
}

void TMotorForm::FatalError() {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
                  QStringLiteral("Passwort falsch oder Timeout"), QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("LoginError"));
  box.exec();
  exit_(1);
}

void TMotorForm::ClientSocketRead() {
  const QByteArray text = clientSocket_->readAll().left(kMaxMessage);
  WriteLn(text);
  const hosttext::HostText read =
      hosttext::ReadHostText(std::string_view(text.constData(), std::size_t(text.size())));
  if (read.grantsLogin) authorized_ = true;
  const QByteArray rest(read.rest.data(), qsizetype(read.rest.size()));
  switch (read.kind) {
    case hosttext::HostText::Kind::kLoginGranted:
      return;
    case hosttext::HostText::Kind::kReply:
      TraceReply(rest);
      return;
    case hosttext::HostText::Kind::kReport:
      HandleReport(rest);
      SendPendingChanges();
      return;
  }
}

void TMotorForm::HandleReport(QByteArray text) {
  const ReportText report = ReadReportText(std::string_view(text.constData(), text.size()));
  istAngle_ = report.ist.value;
  if (!report.ist.valid) return;
  eIst_->setText(QString::fromLatin1(Decimal(istAngle_) + kDegree));

  sollAngle_ = report.soll.value;
  if (!report.soll.valid) return;
  esoll_->setText(QString::fromLatin1(Decimal(sollAngle_) + kDegree));
  // The dial first: the trace's redraw is the slower, and the dial is what the user watches.
  const int ist = istAngle_, soll = sollAngle_;  // showarrows keeps them rounded into 0..360
  showarrows(soll, ist);
  TraceReport(ist, soll);
}

void TMotorForm::ClientSocketError() {
  // The host closing the connection is no error for the user.
  if (clientSocket_->error() == QAbstractSocket::RemoteHostClosedError) return;
  WriteLn("Error connecting to : " + hostAddress_.toLatin1());
  // What went wrong in a TLS handshake says more than the line above.
  if (config_.tls && !tlsSocketReady_)
    WriteLn("TLS: " + clientSocket_->errorString().toLatin1());
}

void TMotorForm::Send(const QByteArray& text) {
  if (text.isEmpty() || clientSocket_->state() != QAbstractSocket::ConnectedState) return;
  clientSocket_->write(text);
}

void TMotorForm::SendChanges() {
  Send(positionenLaufend_->isChecked() ? kSendChanges : kNoChanges);
}

}  // namespace client
