#include "hostdialogs.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "latin1.h"
#include "passwordprompt.h"

std::optional<std::string> AskPasswordDialog(QWidget* parent) {
  const std::optional<QString> entry =
      PromptForPassword(parent, QStringLiteral("Passwort eingeben"), QStringLiteral("OK"),
                        QStringLiteral("Abbrechen"));
  if (!entry) return std::nullopt;
  return entry->toLatin1().toStdString();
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
