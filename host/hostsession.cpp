// What the texts of a connection do: before login each is a password attempt, after it a
// command; and the notice handler that turns notices into display and reports.
#include <QApplication>
#include <QLabel>
#include <QTcpSocket>

#include "commands.h"
#include "hostmain.h"
#include "logpane.h"
#include "noticeevent.h"
#include "protocol.h"

using protocol::kDegreeSign;

namespace {

// Shown in the log wherever the password itself would be.
constexpr std::string_view kHiddenPassword = "********";

}  // namespace

// ---- Login and commands ----

void TMotorForm::ClientText(quint64 connectionId, std::string_view text) {
  Connection* connection = FindConnection(connectionId);
  if (connection == nullptr) return;
  if (connection->Authorized) {
    ClientCommand(text);
    return;
  }
  // A password attempt: never logged.
  connection->checking = true;
  const std::optional<bool> matches = passwordGate_.Check(
      connectionId, connection->peer, config_.Password(), std::string(text));
  if (matches) PasswordAnswered(connectionId, *matches, text);
}

void TMotorForm::PasswordAnswered(quint64 connectionId, bool matches, std::string_view attempt) {
  Connection* connection = FindConnection(connectionId);
  if (connection == nullptr) return;  // it closed while its attempt was checked
  connection->checking = false;
  if (matches) {
    connection->Authorized = true;
    connection->socket->setReadBufferSize(0);  // a logged-in client is read whole
    loginSecret_.Remember(attempt);
  }
  // Like everything the host sends, the answer goes to the client, the first connection.
  SendToClient(matches ? protocol::kAccessGranted : protocol::kAccessDenied);
  ProcessPending(connectionId);
}

void TMotorForm::ProcessPending(quint64 connectionId) {
  // Looked up anew each round: handling a text may close a connection.
  Connection* connection = FindConnection(connectionId);
  for (; connection != nullptr && !connection->checking && !connection->pending.empty();
       connection = FindConnection(connectionId)) {
    const std::string text = std::move(connection->pending.front());
    connection->pending.pop_front();
    ClientText(connectionId, text);
  }
  // What came while its attempts waited is read now.
  if (connection != nullptr && connection->pending.size() < kMaxPendingTexts &&
      connection->socket->bytesAvailable() > 0)
    ServerSocketClientRead(connectionId);
}

void TMotorForm::ClientCommand(std::string_view text) {
  // The password sent again after login is a command like any other, but never logged.
  const bool isPassword = loginSecret_.Is(text);
  Memo2->WriteLn(isPassword ? kHiddenPassword : text);
  replyText_ = protocol::kOk;
  if (text == protocol::kSendChanges) {
    PositionLaufendSenden->setChecked(true);
  } else if (text == protocol::kNoChanges) {
    PositionLaufendSenden->setChecked(false);
  } else {
    motinter::ExecuteCommand(text, replyText_, kMaxReply);
  }
  // Handed over at once, so the reply reaches the client before any report of the move
  // the command may just have started.
  motinter::MotorNotice reply;
  reply.letter = 'A';
  reply.text = replyText_;
  NoticeEvent event(std::move(reply));
  hiddenInReply_ = isPassword ? text : std::string_view();
  AppMessage(&event);
  hiddenInReply_ = {};
}

void TMotorForm::LogClientText(std::string_view text) {
  if (hiddenInReply_.empty() || text.find(hiddenInReply_) == std::string_view::npos) {
    Memo2->WriteLn(text);
    return;
  }
  std::string shown;
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find(hiddenInReply_, at);
    shown.append(text.substr(at, next - at));
    if (next == std::string_view::npos) break;
    shown.append(kHiddenPassword);
    at = next + hiddenInReply_.size();
  }
  Memo2->WriteLn(shown);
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

void TMotorForm::HandleNotice(const motinter::MotorNotice& notice) {
  const std::string_view text = std::string_view(notice.text).substr(0, protocol::kMaxMessage);
  const char letter = notice.letter;
  if (protocol::LooksLikePositionReport(text)) {
    if (const auto report = protocol::ParsePositionReport(text)) {
      ShowIstundSoll(report->position, report->target);
      const bool running = letter == 'L' || letter == 'R';
      if (ClientAuthorized() && (PositionLaufendSenden->isChecked() || !running)) {
        SendToClient(text);  // sent before it is logged: the client waits, the log does not
        LogClientText(text);
      }
    }
  } else if (!text.empty()) {
    if (ClientAuthorized()) {
      SendToClient(text);
      LogClientText(text);
    }
  } else if (letter == 'M') {
    WriteLn("kein Modul vorhanden, Fahrt nicht ausgef\xFChrt: Ziel " +
            std::to_string(notice.target) + kDegreeSign + ", Richtung " + notice.direction);
  }
  if (letter != shownLetter_) {
    shownLetter_ = letter;
    statusPanels_[1]->setText(QString(QChar::fromLatin1(letter)));
  }
}
