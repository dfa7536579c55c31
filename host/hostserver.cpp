// The host window's network side: the server for the one client, its login, its
// commands, and the notice handler that turns notices into display and reports.
#include <QApplication>
#include <QHostAddress>
#include <QLabel>
#include <QSocketNotifier>
#include <QTcpServer>
#include <algorithm>
#include <functional>

#include "commands.h"
#include "hostdialogs.h"
#include "hostmain.h"
#include "logpane.h"
#include "noticeevent.h"
#include "protocol.h"
#include "socketcalls.h"

using namespace socketcalls;

namespace {

constexpr char kDegreeSign = '\xB0';

// "Connected to: " shows IPv4 in dotted form, also for a client that reached the
// dual-stack server as an IPv4-mapped IPv6 address.
QString DottedAddress(const QHostAddress& address) {
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);
  return isV4 ? QHostAddress(v4).toString() : address.toString();
}

// The listening socket hands each accepted descriptor to the window instead of wrapping
// it in a buffered socket object.
class DescriptorServer : public QTcpServer {
 public:
  DescriptorServer(std::function<void(qintptr)> onAccepted, QObject* parent)
      : QTcpServer(parent), onAccepted_(std::move(onAccepted)) {}

 protected:
  void incomingConnection(qintptr descriptor) override { onAccepted_(descriptor); }

 private:
  std::function<void(qintptr)> onAccepted_;
};

// Bytes taken per receive call. Whatever is available beyond the first 255 characters
// is read as well (it belongs to the same message) and dropped.
constexpr std::size_t kReceiveChunk = 4096;

}  // namespace

// ---- Server ----

void TMotorForm::CreateServer() {
  ServerSocket =
      new DescriptorServer([this](qintptr descriptor) { ServerNewConnection(descriptor); }, this);
  connect(ServerSocket, &QTcpServer::acceptError, this,
          [this] { ReportSocketError(ServerSocket->errorString()); });
}

void TMotorForm::Listen() {
  if (!ServerSocket->isListening()) {
    // A port beyond 16 bits would otherwise be cut to some other port without a word.
    const bool portValid = port_ >= 0 && port_ <= 65535;
    if (!portValid || !ServerSocket->listen(QHostAddress::Any, quint16(port_))) {
      // The menu must not claim a server that is not there; choosing the item again retries.
      ListenItem->setChecked(false);
      ReportSocketError(portValid ? ServerSocket->errorString()
                                  : QStringLiteral("The port %1 is out of range").arg(port_));
      return;
    }
  }
  statusPanels_[0]->setText(QStringLiteral("Listening..."));
}

void TMotorForm::CloseConnection(Connection& connection) {
  // The notifier goes first: a descriptor number may be reused as soon as it is closed.
  connection.notifier->setEnabled(false);
  connection.notifier->deleteLater();  // it may be the one whose event is running
  connection.notifier = nullptr;
  CloseDescriptor(connection.descriptor);
  connection.descriptor = -1;
}

void TMotorForm::StopServer() {
  // Connections closed here raise no disconnect handling.
  for (Connection& connection : connections_) CloseConnection(connection);
  connections_.clear();
  if (ServerSocket->isListening()) ServerSocket->close();
}

void TMotorForm::ListenItemClick() {
  if (ListenItem->isChecked()) {
    Listen();
  } else {
    StopServer();
    statusPanels_[0]->clear();
  }
}

void TMotorForm::Disconnect1Click() {
  WriteLn("Disconnect clicked");
  ListenItem->trigger();
}

void TMotorForm::Exit1Click() {
  StopServer();
  close();
}

void TMotorForm::ServerNewConnection(qintptr descriptor) {
  MakeNonBlocking(descriptor);
  SendWithoutDelay(descriptor);
  Connection connection;
  connection.descriptor = descriptor;
  connection.id = nextConnectionId_++;
  connection.notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
  connect(connection.notifier, &QSocketNotifier::activated, this,
          [this, id = connection.id] { ServerSocketClientRead(id); });
  connections_.push_back(std::move(connection));
  ServerSocketClientConnect();
  ServerSocketAccept(descriptor);
}

void TMotorForm::ServerSocketClientConnect() { ClrScr(); }

void TMotorForm::ServerSocketAccept(qintptr descriptor) {
  statusPanels_[0]->setText(QStringLiteral("Connected to: ") +
                            DottedAddress(PeerAddress(descriptor)));
}

void TMotorForm::ServerSocketClientDisconnect(quint64 connectionId) {
  const auto it =
      std::find_if(connections_.begin(), connections_.end(),
                   [connectionId](const Connection& c) { return c.id == connectionId; });
  if (it == connections_.end()) return;
  CloseConnection(*it);
  connections_.erase(it);  // its login ends with it
  WriteLn("ServerSocketClientDisconnect");
  Listen();
}

void TMotorForm::ReportSocketError(const QString& message) {
  const std::string text = message.toLatin1().toStdString();
  WriteLn(text);
  ShowErrorBox(this, text);
}

bool TMotorForm::ClientAuthorized() const {
  return !connections_.empty() && connections_.front().Authorized;
}

void TMotorForm::SendToClient(std::string_view text) {
  if (connections_.empty() || text.empty()) return;
  if (Transmit(connections_.front().descriptor, text.data(), text.size()) >= 0) return;
  const int error = LastSocketError();
  // A full socket drops the text, as any unframed sender does; a closed peer is seen,
  // and handled, by the next read event.
  if (WouldBlock(error) || PeerClosed(error)) return;
  ReportSocketError(qt_error_string(error));
}

TMotorForm::Connection* TMotorForm::FindConnection(quint64 connectionId) {
  for (Connection& connection : connections_)
    if (connection.id == connectionId) return &connection;
  return nullptr;
}

void TMotorForm::ServerSocketClientRead(quint64 connectionId) {
  Connection* connection = FindConnection(connectionId);
  if (connection == nullptr) return;
  char buffer[kReceiveChunk];
  long long got = Receive(connection->descriptor, buffer, sizeof buffer);
  if (got <= 0) {
    const int error = got < 0 ? LastSocketError() : 0;
    if (got < 0 && WouldBlock(error)) return;  // nothing there after all
    if (got < 0 && !PeerClosed(error)) ReportSocketError(qt_error_string(error));
    ServerSocketClientDisconnect(connectionId);
    return;
  }
  const std::size_t length = std::min<std::size_t>(std::size_t(got), protocol::kMaxMessage);
  // A full chunk may leave more of the same message behind: it is read past the kept
  // part and dropped. An end or an error met here is left for the next read event.
  for (bool full = std::size_t(got) == sizeof buffer; full;)
    full = Receive(connection->descriptor, buffer + length, sizeof buffer - length) ==
           static_cast<long long>(sizeof buffer - length);
  const std::string_view text(buffer, length);
  if (connection->checking || !connection->pending.empty()) {
    connection->pending.emplace_back(text);
    ProcessPending(connectionId);
  } else {
    ClientText(connectionId, text);
  }
}

void TMotorForm::ClientText(quint64 connectionId, std::string_view text) {
  Connection* connection = FindConnection(connectionId);
  if (connection == nullptr) return;
  if (connection->Authorized) {
    ClientCommand(text);
    return;
  }
  // A password attempt: never logged.
  const PasswordCheck& password = config_.Password();
  if (!password.IsDigest()) {
    AnswerPasswordAttempt(connectionId, password.Matches(text));
    return;
  }
  connection->checking = true;
  passwordChecks_.start([this, connectionId, password, attempt = std::string(text)] {
    const bool matches = password.Matches(attempt);
    QMetaObject::invokeMethod(
        this,
        [this, connectionId, matches] {
          if (Connection* c = FindConnection(connectionId)) c->checking = false;
          AnswerPasswordAttempt(connectionId, matches);
          ProcessPending(connectionId);
        },
        Qt::QueuedConnection);
  });
}

void TMotorForm::ProcessPending(quint64 connectionId) {
  // Looked up anew each round: handling a text may close a connection.
  for (Connection* connection = FindConnection(connectionId);
       connection != nullptr && !connection->checking && !connection->pending.empty();
       connection = FindConnection(connectionId)) {
    const std::string text = std::move(connection->pending.front());
    connection->pending.pop_front();
    ClientText(connectionId, text);
  }
}

void TMotorForm::AnswerPasswordAttempt(quint64 connectionId, bool matches) {
  Connection* connection = FindConnection(connectionId);
  if (connection == nullptr) return;  // it closed while its attempt was checked
  if (matches) connection->Authorized = true;
  // Like everything the host sends, the answer goes to the client, the first connection.
  SendToClient(matches ? protocol::kAccessGranted : protocol::kAccessDenied);
}

void TMotorForm::ClientCommand(std::string_view text) {
  Memo2->WriteLn(text);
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
  AppMessage(&event);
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
        Memo2->WriteLn(text);
      }
    }
  } else if (!text.empty()) {
    if (ClientAuthorized()) {
      SendToClient(text);
      Memo2->WriteLn(text);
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
