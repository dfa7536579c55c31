// The host window's side of the web port: the server when tarvex.ini asks for one (over
// TLS with the client port's certificate when [TLS] is on), the password through the
// client port's gate, the pages' moves as the window's own commands with the source
// "web", and what the pages are shown (positions, the log, who else is connected).
//
// Who moves: the window always. Of the remote clients one at a time: a logged-in pelmora
// holds control while it is logged in (its protocol knows no watching, and it is served
// exactly as before), and every page watches meanwhile; else the page in control moves
// (webserver.h says how pages take it). Every page may stop.
#include <QHostAddress>
#include <QTimer>

#include "clientserver.h"
#include "commands.h"
#include "hostmain.h"
#include "latin1.h"
#include "logpane.h"
#include "rotatorserver.h"
#include "sharedmoves.h"
#include "tlssettings.h"
#include "webserver.h"

namespace host {

namespace {

// The move record's name for moves a page started.
constexpr std::string_view kWebSource = "web";
// How often the pages' list of the host's other clients is brought up to date.
constexpr int kWhoPeriodMs = 500;

std::string Named(const QString& who) { return Latin1Bytes(who); }

}  // namespace

void TMotorForm::StartWebPort() {
  const WebPortSettings& port = config_.Web();
  if (port.port == 0) return;  // off: nothing listens, nothing changes
  const std::string where = "Web-Port " + std::to_string(port.port);
  WebSettings settings;
  settings.port = quint16(port.port);
  if (!settings.address.setAddress(QString::fromStdString(port.address))) {
    WriteLn(where + ": Adresse " + port.address + " ist keine - der Web-Port lauscht nicht");
    return;
  }
  if (ReadTlsSettings(config_.Ini(), config_.Ini().File().parent_path()).on) {
    // The client port's certificate and key, as its set-up loaded or made them. Without
    // them the port stays closed: it never falls back to the clear.
#if QT_CONFIG(ssl)
    if (clientTls_.listen && clientTls_.configuration) {
      settings.tls = true;
      settings.tlsConfiguration = *clientTls_.configuration;
    }
#endif
    if (!settings.tls) {
      WriteLn(where + ": TLS nicht m\xF6glich - der Web-Port lauscht nicht");
      return;
    }
  }
  if (!settings.tls && !settings.address.isLoopback())
    WriteLn(where + " ohne TLS: Passwort und Sitzung gehen im Klartext \xFC" "ber das Netz");
  web_ = new WebServer(settings, *this, this);
  for (const QString& line : Memo2->Lines()) web_->ShowLogLine(Latin1Bytes(line));  // so far
  Memo2->SetLineObserver([this](std::string_view line) {
    if (web_ != nullptr) web_->ShowLogLine(std::string(line));
  });
  if (!web_->Start()) return;  // said why in the log
  // The pages learn the position from the next notice (the start-up's P, or a move's).
  webWho_ = new QTimer(this);
  webWho_->setInterval(kWhoPeriodMs);
  connect(webWho_, &QTimer::timeout, this, &TMotorForm::ShowWhoToPages);
  webWho_->start();
  ShowWhoToPages();
}

void TMotorForm::StopWebPort() {
  if (web_ == nullptr) return;
  if (webWho_ != nullptr) webWho_->stop();
  Memo2->SetLineObserver({});
  web_->Close();
}

void TMotorForm::ShowPositionToPages(int position, int target, char letter) {
  if (web_ != nullptr) web_->ShowPosition(position, target, letter);
}

void TMotorForm::ShowWhoToPages() {
  QStringList others;
  for (const ClientServer::Peer& peer : server_->Peers())
    others << (peer.loggedIn ? QStringLiteral("pelmora %1 angemeldet")
                             : QStringLiteral("Client-Port %1, nicht angemeldet"))
                  .arg(peer.address);
  if (rotator_ != nullptr) others << rotator_->Summary();
  web_->ShowOtherClients(others);
  const QString client = server_->ClientPeer();
  web_->SetControlHeldElsewhere(client.isEmpty() ? QString() : QStringLiteral("pelmora ") + client);
}

// ---- What a page may do ----

void TMotorForm::CheckPassword(quint64 attempt, const QString& peer, std::string password,
                               std::function<void(bool)> answer) {
  server_->CheckOtherAttempt(attempt, peer, std::move(password), std::move(answer));
}

void TMotorForm::ForgetPassword(quint64 attempt) { server_->ForgetOtherAttempt(attempt); }

// The pages learn of a login within kWhoPeriodMs; a move asked for in between is not made.
bool TMotorForm::ClientHoldsControl() {
  if (server_->ClientPeer().isEmpty()) return false;
  ShowWhoToPages();  // the page that asked now watches, and sees why
  return true;
}

void TMotorForm::Goto(int degrees, const QString& who) {
  if (ClientHoldsControl()) return;
  // As the window's target field does: the same command, its reply to the log.
  std::string reply;
  motinter::ExecuteCommand("N" + std::to_string(degrees), reply, kMaxReply, kWebSource);
  WriteLn(Named(who) + ": " + reply);
}

void TMotorForm::Stop(const QString& who) {
  // Off at once, as a stop button should; then read and reported with 'S'.
  const motinter::StopResult stopped = motinter::StopAndReport(motinter::StopOrder::kOffRead);
  WriteLn(Named(who) + (stopped.motorOff ? ": Stopp" : ": Stopp - Motor aus gescheitert"));
}

void TMotorForm::ControllerLeft(const QString&) {
  motinter::LoggedInClientLeft();  // with StopOnDisconnect, the move ends
}

void TMotorForm::Left(const QString& who) {
  if (ClientHoldsControl()) return;
  motinter::StartLimitMove(motinter::Limit::kLeft, kWebSource);
  WriteLn(Named(who) + ": Links");
}

void TMotorForm::Right(const QString& who) {
  if (ClientHoldsControl()) return;
  motinter::StartLimitMove(motinter::Limit::kRight, kWebSource);
  WriteLn(Named(who) + ": Rechts");
}

}  // namespace host
