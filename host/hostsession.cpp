// What a logged-in connection's commands do, and the notice handler that turns notices
// into display and reports.
#include <QApplication>
#include <QLabel>

#include "commands.h"
#include "hostmain.h"
#include "logpane.h"
#include "noticeevent.h"
#include "protocol.h"
#include "sessiontext.h"

namespace host {

using protocol::kDegreeSign;
using session::kHiddenPassword;

// ---- Commands ----

void TMotorForm::ServerCommand(quint64 connection, std::string_view text, bool isPassword) {
  // The password sent again after login is a command like any other, but never logged.
  Memo2->WriteLn(isPassword ? kHiddenPassword : text);
  replyText_ = protocol::kOk;
  switch (session::CommandOf(text)) {
    case session::Command::kSendChanges:
      PositionLaufendSenden->setChecked(true);
      break;
    case session::Command::kNoChanges:
      PositionLaufendSenden->setChecked(false);
      break;
    case session::Command::kExecute:
      motinter::ExecuteCommand(text, replyText_, kMaxReply);
      break;
  }
  motinter::MotorNotice reply;
  reply.letter = 'A';
  reply.text = replyText_;
  const ReplyTo to{connection, isPassword ? text : std::string_view()};
  HandleNotice(reply, &to);
}

void TMotorForm::SendAndLog(std::string_view text, const ReplyTo* reply) {
  // Sent before it is logged: the client waits, the log does not.
  if (reply != nullptr)
    server_->Reply(reply->connection, text);
  else
    server_->SendToClient(text);
  const std::string_view hidden = reply != nullptr ? reply->hidden : std::string_view();
  Memo2->WriteLn(session::Shown(text, hidden));
}

// ---- Notices ----

void TMotorForm::PostNotice(motinter::MotorNotice notice) {
  QCoreApplication::postEvent(this, new NoticeEvent(std::move(notice)));
}

bool TMotorForm::AppMessage(QEvent* event) {
  if (event->type() != NoticeEvent::kType) return false;
  const auto* notice = dynamic_cast<const NoticeEvent*>(event);
  if (notice == nullptr) return false;  // someone else's event of the same number
  HandleNotice(notice->notice());
  return true;
}

// `reply`: the notice is the reply to a logged-in connection's command.
void TMotorForm::HandleNotice(const motinter::MotorNotice& notice, const ReplyTo* reply) {
  const std::string_view text = std::string_view(notice.text).substr(0, protocol::kMaxMessage);
  const char letter = notice.letter;
  const session::NoticeRoute route = session::RouteNotice(
      letter, text, reply != nullptr || server_->HasClient(), PositionLaufendSenden->isChecked());
  if (route.report) {
    ShowIstundSoll(route.report->position, route.report->target);
    ShowPositionToPages(route.report->position, route.report->target, letter);
  }
  if (route.send) SendAndLog(text, reply);
  if (text.empty() && letter == 'M')
    WriteLn("kein Modul vorhanden, Fahrt nicht ausgef\xFChrt: Ziel " +
            std::to_string(notice.target) + kDegreeSign + ", Richtung " + notice.direction);
  if (letter != shownLetter_) {
    shownLetter_ = letter;
    statusPanels_[1]->setText(QString(QChar::fromLatin1(letter)));
  }
}

}  // namespace host
