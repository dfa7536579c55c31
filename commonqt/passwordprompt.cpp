/*
 * Builds the password dialog on the stack and runs it modally, so the call blocks until the user
 * answers.
 */
#include "passwordprompt.h"

#include <QInputDialog>
#include <QLineEdit>

std::optional<QString> PromptForPassword(QWidget* parent, const QString& title,
                                         const QString& okText, const QString& cancelText) {
  QInputDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("PasswordDialog"));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setWindowTitle(title);
  dialog.setLabelText(QStringLiteral("Passwort:"));
  dialog.setTextEchoMode(QLineEdit::Password);
  dialog.setTextValue(QString());
  if (!okText.isEmpty()) dialog.setOkButtonText(okText);
  if (!cancelText.isEmpty()) dialog.setCancelButtonText(cancelText);
  // If no line edit is found, the cut on return still keeps the limit.
  if (auto* entry = dialog.findChild<QLineEdit*>()) entry->setMaxLength(kMaxPasswordLength);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // An accepted empty entry gives an empty string, which is distinct from nullopt.
  return dialog.textValue().left(kMaxPasswordLength);
}
