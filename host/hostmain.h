#pragma once
// The host window: log, Ist/Soll fields, local motor controls, the server for the one
// remote client, and the notice handler that turns the motion thread's notices into
// display updates and position reports. It owns start-up and shutdown of the host.
#include <QMainWindow>
#include <QTimer>
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostconfig.h"
#include "loginsecret.h"
#include "motinter.h"
#include "passwordgate.h"

class QAction;
class QEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTcpServer;
class QTcpSocket;
class AcceptPause;
class LogPane;
class MoveRecordWriter;
class RotatorServer;

class TMotorForm : public QMainWindow, public HostConfigView, public motinter::MotionObserver {
  Q_OBJECT
 public:
  static constexpr std::size_t kMaxReply = 255;
  static constexpr int kDefaultPort = 1025;
  // Open connections beyond this are closed as soon as they are accepted; fewer where the
  // process may open too few descriptors for them and kSpareDescriptors besides.
  static constexpr std::size_t kMaxConnections = 16;
  static constexpr int kSpareDescriptors = 8;
  // A connection that has not logged in is read at most this much per turn, and closed
  // when this much waits at once: sixteen times the longest password attempt.
  static constexpr std::size_t kPreLoginReadLimit = 4096;
  // Texts of a connection kept while its password attempt is checked; beyond them it is
  // not read until they are answered.
  static constexpr std::size_t kMaxPendingTexts = 4;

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
  bool IsListening() const;
  int ListeningPort() const;  // the port the server is bound to; 0 when it is not listening
  const std::string& IniPath() const { return config_.Path(); }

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
  // One client connection.
  struct Connection {
    QTcpSocket* socket = nullptr;
    bool Authorized = false;
    quint64 id = 0;                   // never reused, unlike a descriptor
    QString peer;                     // its address, as shown and as attempts count it
    std::deque<std::string> pending;  // texts received while a password check runs
    bool checking = false;            // a slow password check of this connection runs
  };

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

  // Server.
  void Listen();
  void StopServer();  // closes every connection without disconnect handling
  void ListenItemClick();
  void Disconnect1Click();
  void Exit1Click();
  void CreateServer();
  void ShowPort(int port);  // in the window's caption
  // Takes over the connections the server accepted: the connected, then the accept event.
  void ServerNewConnection();
  void ServerSocketClientConnect();
  void ServerSocketAccept(const Connection& connection);
  // The peer closed (or reset) the connection: its login ends, listening goes on.
  void ServerSocketClientDisconnect(quint64 connectionId);
  // The host closes a connection, saying why in the log; listening goes on.
  void DropConnection(quint64 connectionId, const std::string& why);
  void EndConnection(quint64 connectionId);  // closes it and forgets it, nothing else
  // One read event: all bytes available are one message, cut to 255.
  void ServerSocketClientRead(quint64 connectionId);
  // One received text of a connection: a password attempt or, after login, a command.
  void ClientText(quint64 connectionId, std::string_view text);
  // Works off the connection's received texts in order; stops while a check runs.
  void ProcessPending(quint64 connectionId);
  void PasswordAnswered(quint64 connectionId, bool matches, std::string_view attempt);
  void ClientCommand(std::string_view text);
  // Logs a text that came from, or goes to, the client; never the password.
  void LogClientText(std::string_view text);
  Connection* FindConnection(quint64 connectionId);
  void CloseConnection(Connection& connection);  // no disconnect handling
  void ReportSocketError(const QString& message);
  bool ClientAuthorized() const;
  // Sends one text in one write to the first connection; what the socket does not take
  // at once is not sent again.
  void SendToClient(std::string_view text);

  void HandleNotice(const motinter::MotorNotice& notice);

  // The rotator port, when tarvex.ini asks for one: listener and status-bar field.
  void StartRotatorPort();
  void StopRotatorPort();  // closes its connections and the listener; none: nothing
  RotatorServer* rotator_ = nullptr;  // none while [ROTATOR] Port is 0
  QLabel* rotatorStatus_ = nullptr;

  HostConfig config_;
  int port_ = kDefaultPort;
  std::int32_t istAdc_ = 0;
  std::int32_t sollAdc_ = 0;
  std::string replyText_;
  char shownLetter_ = 0;  // what status panel 1 shows, so an unchanged letter costs nothing
  bool shutDown_ = false;
  bool filterInstalled_ = false;

  QTcpServer* ServerSocket = nullptr;
  std::vector<Connection> connections_;  // in accept order; the first is the client
  quint64 nextConnectionId_ = 1;
  std::size_t connectionCap_ = kMaxConnections;  // set when listening starts
  bool refusingLogged_ = false;  // the cap was reported since there was last room
  AcceptPause* acceptPause_ = nullptr;  // belongs to ServerSocket
  // Password attempts are checked here, so that a stream of attempts cannot hold up the
  // stop button, a client's S, or another connection's attempt.
  PasswordGate passwordGate_{[this](quint64 connection, bool matches, const std::string& attempt) {
    PasswordAnswered(connection, matches, attempt);
  }};
  LoginSecret loginSecret_;
  std::string_view hiddenInReply_;  // the password while its reply is logged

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
  // The move record, when configured; ended in the destructor while the log still stands.
  std::unique_ptr<MoveRecordWriter> moveRecord_;
};
