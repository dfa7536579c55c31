// The host window's side of TLS on the client port: the log's lines and the certificate's
// fingerprint where the operator reads it to compare with what pelmora shows.
#include <QLineEdit>
#include <QVBoxLayout>

#include "hostmain.h"
#include "latin1.h"
#include "logpane.h"
#include "tlssettings.h"

namespace host {

void TMotorForm::SetUpClientTls() {
  const TlsSettings settings = ReadTlsSettings(config_.Ini(), config_.Ini().File().parent_path());
  clientTls_ = server_->SetUpTls(settings, config_.Ini().File().parent_path());
  for (const std::string& line : clientTls_.logLines) WriteLn(line);
  if (!settings.on) return;
  // Above the log, which a new connection clears; selectable, so it can be copied.
  tlsFingerprint_ = new QLineEdit(centralWidget());
  tlsFingerprint_->setObjectName("TlsFingerprint");
  tlsFingerprint_->setReadOnly(true);
  tlsFingerprint_->setFrame(false);
  tlsFingerprint_->setText(clientTls_.listen ? QStringLiteral("TLS-Fingerabdruck (SHA-256): ") + clientTls_.fingerprint
                                      : Latin1(clientTls_.logLines.empty() ? std::string() : clientTls_.logLines.front()));
  auto* column = static_cast<QVBoxLayout*>(centralWidget()->layout());
  column->insertWidget(column->indexOf(Memo2), tlsFingerprint_);
}

}  // namespace host
