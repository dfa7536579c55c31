#pragma once
// Answers the modal dialogs of a window under test as they come up, from the event loop
// of their own modal run, and records what each looked like.
#include <QApplication>
#include <QDeadlineTimer>
#include <QAbstractButton>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

namespace testsupport {

// What one modal dialog looked like when it was answered.
struct SeenDialog {
  QString objectName, title, label, text;
  QLineEdit::EchoMode echo = QLineEdit::Normal;
  int maxLength = 0;
  QStringList buttons;  // the captions of its buttons
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// `answer` gets each input dialog and returns the text to enter and confirm, or nothing
// to cancel; message boxes are accepted, or answered with the button whose caption `press`
// returns for them. After `ms` the answerer cancels whatever dialog
// is up instead, so that a test cannot hang on one.
class DialogAnswerer : public QObject {
 public:
  std::function<std::optional<QString>(const SeenDialog&)> answer =
      [](const SeenDialog&) { return std::optional<QString>(); };
  std::function<QString(const SeenDialog&)> press = [](const SeenDialog&) { return QString(); };
  QList<SeenDialog> seen;

  explicit DialogAnswerer(int ms = 15000) : deadline_(ms) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start();
  }
  bool Saw(const QString& objectName) const {
    for (const auto& d : seen)
      if (d.objectName == objectName) return true;
    return false;
  }

 private:
  void Poll() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog == last_ || !dialog->isVisible()) return;
    if (deadline_.hasExpired()) {
      dialog->reject();
      return;
    }
    last_ = dialog;
    SeenDialog d;
    d.objectName = dialog->objectName();
    d.title = dialog->windowTitle();
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) d.buttons << b->text();
    if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
      d.label = input->labelText();
      d.text = input->textValue();
      d.echo = input->textEchoMode();
      if (auto* field = input->findChild<QLineEdit*>()) d.maxLength = field->maxLength();
      seen.append(d);
      const std::optional<QString> reply = answer(d);
      if (reply) {
        input->setTextValue(*reply);
        input->accept();
      } else {
        input->reject();
      }
    } else if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
      d.text = box->text();
      d.icon = box->icon();
      seen.append(d);
      const QString caption = press(d);
      for (QAbstractButton* b : box->buttons())
        if (!caption.isEmpty() && b->text() == caption) {
          b->click();
          return;
        }
      box->accept();
    }
  }

  QTimer timer_;
  QDeadlineTimer deadline_;
  QPointer<QDialog> last_;
};

}  // namespace testsupport
