#include "hostdialogs.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "latin1.h"

namespace {
constexpr int kMaxPasswordLength = 255;
}

std::optional<std::string> AskPasswordDialog(QWidget* parent) {
  QInputDialog dialog(parent);
  dialog.setObjectName("PasswordDialog");
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setWindowTitle(QStringLiteral("Passwort eingeben"));
  dialog.setLabelText(QStringLiteral("Passwort:"));
  dialog.setTextEchoMode(QLineEdit::Password);
  dialog.setTextValue(QString());
  dialog.setOkButtonText(QStringLiteral("OK"));
  dialog.setCancelButtonText(QStringLiteral("Abbrechen"));
  if (auto* entry = dialog.findChild<QLineEdit*>()) entry->setMaxLength(kMaxPasswordLength);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue().left(kMaxPasswordLength).toLatin1().toStdString();
}

void ShowErrorBox(QWidget* parent, const std::string& message) {
  auto* box = new QMessageBox(QMessageBox::Critical, QCoreApplication::applicationName(),
                              Latin1(message),
                              QMessageBox::Ok, parent);
  box->setObjectName("ErrorBox");
  box->setAttribute(Qt::WA_DeleteOnClose);
  // open() rather than exec(): the host goes on serving its client while the box is up.
  box->open();
}
