// The client window's TLS connection ([TLS] On=1 in pelmora.ini): the handshake, the host's
// certificate checked against the fingerprint pinned for that host and port (asked for at
// the first connection), and only then the login as over plain TCP. A certificate that
// differs from the pinned one ends the connection before the password is sent.
#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpSocket>

#include "clientmain.h"
#include "hostpins.h"
#include "inifile.h"

#if QT_CONFIG(ssl)
#include <QSslSocket>
#endif

namespace client {

namespace {
QByteArray Latin1(const QString& text) { return text.toLatin1(); }
}  // namespace

void TMotorForm::UseTlsSocket() {
#if QT_CONFIG(ssl)
  delete clientSocket_;
  auto* socket = new QSslSocket(this);
  socket->setObjectName(QStringLiteral("ClientSocket"));
  socket->setProtocol(QSsl::TlsV1_2OrLater);
  // The certificate is asked for but not checked against an authority: it is checked
  // against its pin once the handshake is done, before anything is sent.
  socket->setPeerVerifyMode(QSslSocket::QueryPeer);
  clientSocket_ = socket;
  // Queued: the socket sends the end of its handshake only after `encrypted` returns, and a
  // host would otherwise wait all through the question and end the handshake as too slow.
  connect(socket, &QSslSocket::encrypted, this, &TMotorForm::ClientSocketEncrypted,
          Qt::QueuedConnection);
  connect(socket, &QTcpSocket::readyRead, this, [this] {
    // Nothing from a host not yet trusted counts: no login, no report.
    if (tlsSocketReady_)
      ClientSocketRead();
    else
      clientSocket_->readAll();
  });
  connect(socket, &QTcpSocket::errorOccurred, this, &TMotorForm::ClientSocketError);
  tlsTimer_.setSingleShot(true);
  tlsTimer_.setInterval(kTlsHandshakeMs);
  connect(&tlsTimer_, &QTimer::timeout, this, [this] {
    if (tlsSocketReady_) return;
    WriteLn("TLS-Handshake mit " + Latin1(hostAddress_) + " nach " + QByteArray::number(kTlsHandshakeMs) +
            " ms nicht beendet - Verbindung abgebrochen");
    clientSocket_->abort();
  });
#endif
}

void TMotorForm::ConnectToHost() {
  const quint16 port = static_cast<quint16>(config_.port);
  if (!config_.tls) {
    clientSocket_->connectToHost(hostAddress_, port);
    return;
  }
#if QT_CONFIG(ssl)
  tlsSocketReady_ = false;
  tlsTimer_.start();
  static_cast<QSslSocket*>(clientSocket_)->connectToHostEncrypted(hostAddress_, port);
#else
  WriteLn("TLS ist in diesem Build nicht verf\xFC" "gbar (Qt ohne TLS-Backend) - keine Verbindung zu " +
          Latin1(hostAddress_) + ", das Passwort ginge im Klartext");
#endif
}

void TMotorForm::ClientSocketEncrypted() {
#if QT_CONFIG(ssl)
  tlsTimer_.stop();
  const QString seen =
      CertificateFingerprint(static_cast<QSslSocket*>(clientSocket_)->peerCertificate());
  const QByteArray where = Latin1(PinKey(hostAddress_, config_.port));
  const HostPin pin = ReadPin(IniFile(ini_->File()), hostAddress_, config_.port);
  if (pin.present && pin.fingerprint == seen) {
    tlsSocketReady_ = true;
    ClientSocketConnect();
    return;
  }
  if (pin.present) {
    RefuseCertificate(where, pin.fingerprint.value_or(pin.text), seen);
    return;
  }
  if (!AskTrust(where, seen)) {
    WriteLn("Zertifikat von " + where + " nicht vertraut - Verbindung getrennt, Passwort nicht gesendet");
    clientSocket_->abort();
    return;
  }
  if (WritePin(*ini_, hostAddress_, config_.port, seen))
    WriteLn("Zertifikat von " + where + " vertraut, Fingerabdruck in " +
            QByteArray::fromStdString(ini_->Path()) + " gemerkt");
  else
    WriteLn("Zertifikat von " + where + " nur f\xFCr diesen Lauf vertraut: nach " +
            QByteArray::fromStdString(ini_->Path()) + " kann nicht geschrieben werden");
  if (clientSocket_->state() != QAbstractSocket::ConnectedState) {
    WriteLn("Verbindung zu " + where + " w\xE4hrend der Frage getrennt");
    return;
  }
  tlsSocketReady_ = true;
  ClientSocketConnect();
#endif
}

bool TMotorForm::AskTrust(const QByteArray& where, const QString& fingerprint) {
  QMessageBox box(QMessageBox::Question, QString::fromLatin1("Unbekanntes Zertifikat"),
                  QString::fromLatin1("Erste TLS-Verbindung zu " + where +
                                      ".\n\nSHA-256-Fingerabdruck des Zertifikats:\n") +
                      fingerprint +
                      QString::fromLatin1("\n\nVergleichen Sie ihn mit dem Fingerabdruck, den tarvex "
                                          "in seinem Log und Fenster zeigt. Nur wenn beide gleich "
                                          "sind: vertrauen."),
                  QMessageBox::NoButton, this);
  box.setObjectName(QStringLiteral("TrustCertificate"));
  QPushButton* trust = box.addButton(QString::fromLatin1("Vertrauen und merken"), QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(QString::fromLatin1("Abbrechen"), QMessageBox::RejectRole);
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  box.exec();
  return box.clickedButton() == trust;
}

void TMotorForm::RefuseCertificate(const QByteArray& where, const QString& pinned, const QString& seen) {
  clientSocket_->abort();
  const QByteArray why = "Zertifikat von " + where +
                         " ist nicht das gemerkte - Verbindung abgebrochen, Passwort nicht gesendet";
  WriteLn(why);
  WriteLn("gemerkt:  " + Latin1(pinned));
  WriteLn("erhalten: " + Latin1(seen));
  QMessageBox box(QMessageBox::Warning, QString::fromLatin1("Zertifikat"),
                  QString::fromLatin1(why + ".\n\nGemerkter Fingerabdruck:\n") + pinned +
                      QString::fromLatin1("\n\nFingerabdruck des Hosts jetzt:\n") + seen +
                      QString::fromLatin1(
                          "\n\nHat der Host ein neues Zertifikat, den Eintrag in [TLSPINS] von "
                          "pelmora.ini l\xF6schen oder ersetzen. Sonst gibt sich jemand "
                          "anderes als der Host aus."),
                  QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("CertificateMismatch"));
  box.exec();
}

}  // namespace client
