#pragma once
// The host window: log, Ist/Soll fields, local motor controls, the commands of the remote
// client that its server (clientserver.h) hands over, and the notice handler that turns
// the motion thread's notices into display updates and position reports. It owns start-up
// and shutdown of the host.
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clientserver.h"
#include "hostconfig.h"
#include "motinter.h"
#include "webbackend.h"

class CalibrationDialog;
class QAction;
class QEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class LogPane;
class MoveRecordWriter;
class RotatorServer;
class WebServer;

namespace host {

class TMotorForm : public QMainWindow,
                   public HostConfigView,
                   public motinter::MotionObserver,
                   private ClientServerHost,
                   private WebBackend {
  Q_OBJECT
 public:
  static constexpr std::size_t kMaxReply = 255;
  static constexpr int kDefaultPort = 1025;

  // Builds the window and runs the start-up with the configuration file at `iniPath`:
  // reads it, installs the notice handler on the application, opens the module (the
  // device named by the file) and, when it was found, starts listening. Lines written to
  // the log are also echoed to stderr when `echoLogToStderr` is set.
  explicit TMotorForm(const std::filesystem::path& iniPath, bool echoLogToStderr = false,
                      QWidget* parent = nullptr);
  // Runs the shutdown if the window was never closed, and detaches from the motor core.
  ~TMotorForm() override;

  // TARVEX_INI when set, else tarvex.ini next to the executable.
  static std::filesystem::path DefaultIniPath();

  // The log.
  void WriteLn(const std::string& line) override;
  void ClrScr();
  LogPane* Log() const { return Memo2; }

  // Shows a position and a target (degrees) in degrees or converter counts, and stores
  // them as counts in IstAdc/SollAdc.
  void ShowIstundSoll(std::int32_t position, std::int32_t target);
  std::int32_t IstAdc() const { return istAdc_; }
  std::int32_t SollAdc() const { return sollAdc_; }
  const std::string& ReplyText() const { return replyText_; }
  QString StatusText(int panel) const;  // panel 0: connection, 1: letter of the last notice
  bool IsListening() const { return server_->IsListening(); }
  int ListeningPort() const { return server_->ListeningPort(); }  // 0 when not listening
  const std::string& IniPath() const { return config_.Path(); }
  WebServer* WebPort() const { return web_; }  // none while [WEB] Port is 0

  // The notice handler: takes every 0x800 event (and only those) and reports it handled.
  bool AppMessage(QEvent* event);

  // motinter::MotionObserver: queues the notice for the window's thread; never blocks.
  void PostNotice(motinter::MotorNotice notice) override;
  // Logged like the host's own lines, and sent to a logged-in client when meant for it.
  void HostText(const std::string& text, bool toClient) override;
  // Handed to the move record, when one is kept.
  void MoveEnded(motinter::MoveSummary summary) override;

  // HostConfigView.
  int ServerPort() const override { return port_; }
  void SetServerPort(int port) override { port_ = port; }
  bool SendChangesChecked() const override;
  void SetSendChangesChecked(bool on) override;
  void SetInvertAdcChecked(bool on) override;
  void SetInvertDirChecked(bool on) override;
  void SetMotorSettings(const motinter::MotorSettings& settings) override;  // the core takes them
  std::optional<std::string> AskPassword() override;
  void ShowError(const std::string& message) override;

 signals:
  void Closed();  // the window closed and the motor was shut down

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  void FormCreate();
  void Shutdown();

  // Local commands: execute into ReplyText and log the reply, even an empty one.
  void LocalCommand(const std::string& command);
  void bLinksClick();
  void bStopClick();
  void bRechtsClick();
  void TrackBar1Change(int position);
  void eSollKeyUp();

  void ADCWerteAnzeigenClick();
  void ADCWerteInvertierenClick();
  void RichtungUmdrehenClick();
  void KalibrierenClick();  // opens the calibration dialog, or raises the open one

  // Server.
  void ListenItemClick();
  void Disconnect1Click();
  void Exit1Click();
  void ShowPort(int port);  // in the window's caption
  void ReportSocketError(const std::string& text);

  // ClientServerHost.
  void ServerLog(const std::string& line) override { WriteLn(line); }
  void ServerError(const std::string& text) override { ReportSocketError(text); }
  void ServerStatus(const QString& text) override;
  void ServerAccepted(const QString& peer) override;
  void ServerPortChosen(int port) override { ShowPort(port); }
  void ServerListenFailed() override;
  // The command's reply reaches the notice handler before this returns, so that it goes
  // out before any report of the move the command may just have started.
  void ServerCommand(quint64 connection, std::string_view text, bool isPassword) override;
  void ServerLoggedInLeft() override;

  // Where a notice that is a command's reply goes: to the connection that sent the
  // command, logged without `hidden` (the password, when that was the command).
  struct ReplyTo {
    quint64 connection = 0;
    std::string_view hidden;
  };
  void HandleNotice(const motinter::MotorNotice& notice, const ReplyTo* reply = nullptr);
  // Sends a text of the notice handler and logs it, never the password.
  void SendAndLog(std::string_view text, const ReplyTo* reply);

  // [TLS] of tarvex.ini on the client port, before it first listens: the log's lines, and
  // the fingerprint (or why there is no TLS) in a field above the log. Off: nothing.
  void SetUpClientTls();
  TlsStart clientTls_;  // its configuration serves any other TLS port of the host alike
  QLineEdit* tlsFingerprint_ = nullptr;  // only with TLS on

  // The rotator port, when tarvex.ini asks for one: listener and status-bar field.
  void StartRotatorPort();
  void StopRotatorPort();  // closes its connections and the listener; none: nothing
  static constexpr int kIdleParkCheckMs = 1000;
  void StartIdlePark();  // with [ROTATOR] ParkAfter on
  RotatorServer* rotator_ = nullptr;  // none while [ROTATOR] Port is 0

  // The web port, when tarvex.ini asks for one (hostweb.cpp).
  void StartWebPort();
  void StopWebPort();
  void ShowWhoToPages();  // the host's other clients, and whether pelmora holds control
  bool ClientHoldsControl();  // a logged-in client does: the pages watch
  void ShowPositionToPages(int position, int target, char letter);
  void CheckPassword(quint64 attempt, const QString& peer, std::string password,
                     std::function<void(bool matches)> answer) override;
  void ForgetPassword(quint64 attempt) override;
  void Goto(int degrees, const QString& who) override;
  void Stop(const QString& who) override;
  void Left(const QString& who) override;
  void Right(const QString& who) override;
  void ControllerLeft(const QString& who) override;
  void Log(const std::string& line) override { WriteLn(line); }
  WebServer* web_ = nullptr;
  QTimer* webWho_ = nullptr;
  QLabel* rotatorStatus_ = nullptr;

  HostConfig config_;
  int port_ = kDefaultPort;
  std::int32_t istAdc_ = 0;
  std::int32_t sollAdc_ = 0;
  std::string replyText_;
  char shownLetter_ = 0;  // what status panel 1 shows, so an unchanged letter costs nothing
  bool shutDown_ = false;
  bool filterInstalled_ = false;

  ClientServer* server_ = nullptr;

  // Controls, named as their object names.
  QWidget* Bevel1 = nullptr;
  QWidget* Panel1 = nullptr;
  QPushButton* bLinks = nullptr;
  QPushButton* bStop = nullptr;
  QPushButton* bRechts = nullptr;
  QSlider* TrackBar1 = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* eIst = nullptr;
  QLabel* lSoll = nullptr;
  QLineEdit* eSoll = nullptr;
  LogPane* Memo2 = nullptr;
  QLabel* statusPanels_[2] = {nullptr, nullptr};

  QAction* ListenItem = nullptr;
  QAction* Disconnect1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* ADCWerteAnzeigen = nullptr;
  QAction* ADCWerteInvertieren = nullptr;
  QAction* RichtungUmdrehen = nullptr;
  QAction* PositionLaufendSenden = nullptr;
  QAction* Kalibrieren = nullptr;
  QPointer<CalibrationDialog> calibration_;  // while it is open
  // The move record, when configured; ended in the destructor while the log still stands.
  std::unique_ptr<MoveRecordWriter> moveRecord_;
};

}  // namespace host
