#pragma once
// The client's window: configuration, connect dialog and login, the commands, the
// position reports and the dial with the draggable red target pointer.
#include <QByteArray>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>

#include "clientconfig.h"
#include "dial.h"
#include "passwordstore.h"
#include "tracerecord.h"

class IniFile;
class LogPane;
class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTcpSocket;
class QToolButton;
class DialImage;
class TraceWindow;

namespace client {

class TMotorForm : public QMainWindow {
  Q_OBJECT
 public:
  // Builds the window and its controls; nothing is read, asked or connected before
  // FormCreate.
  explicit TMotorForm(QWidget* parent = nullptr);
  ~TMotorForm() override;

  // Start-up: reads the configuration (asking for a password when needed), runs the
  // connect dialog, draws the dial. Call before showing the window.
  void FormCreate();

  // How the program ends after a failed login; QCoreApplication::exit by default.
  void SetExitFunction(std::function<void(int)> exit) { exit_ = std::move(exit); }

  // The window's state, for the program's own checks.
  bool Authorized() const { return authorized_; }
  int IstAngle() const { return istAngle_; }
  int SollAngle() const { return sollAngle_; }
  const ClientConfig& Config() const { return config_; }
  const DialGeometry& Geometry() const { return geometry_; }
  const QImage& Overlay() const;
  LogPane* Log() const { return memo2_; }
  // The trace window once it has been opened, else null.
  TraceWindow* TraceView() const { return traceWindow_; }

  void WriteLn(const QByteArray& text);
  void ClrScr();

  // Redraws the pointers for target and actual angle (degrees, normalised here) and
  // updates SollAngle, IstAngle and the target field.
  void showarrows(double target, double actual);
  // "SendChanges" when running reports are checked, else "NoChanges".
  void SendChanges();

 public slots:
  void FileConnectItemClick();
  void ClientSocketConnect();
  void ClientSocketEncrypted();  // TLS: the handshake is done, the certificate is checked
  void ClientSocketRead();
  void ClientSocketError();
  void Timer1Timer();
  void bLinksClick();
  void bRechtsClick();
  void bStopClick();
  void TrackBar1Change();
  void PositionenLaufendClick();
  void ExitClick();
  void VerlaufClick();  // opens the trace window
  void eSollKeyUp();
  void Image2MouseDown(Qt::MouseButton button, Qt::MouseButtons held, int x, int y);
  void Image2MouseMove(Qt::MouseButtons held, int x, int y);
  void Image2MouseUp(Qt::MouseButton button, int x, int y);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void BuildMenu();
  void InterpretIni();
  void AskPassword(const PasswordStore::ReadResult& remembered);
  void FatalError();
  void HandleReport(QByteArray text);
  void SendPendingChanges();
  // One write on the connection; nothing when it is not open.
  void Send(const QByteArray& text);
  void ShowPeerName();
  // The connection to HostAddress at the configured port, plain or over TLS.
  void ConnectToHost();
  // TLS ([TLS] On=1): the socket becomes a QSslSocket; the login starts once the host's
  // certificate matches its pin or the user trusts it.
  void UseTlsSocket();
  bool AskTrust(const QByteArray& where, const QString& fingerprint);
  void RefuseCertificate(const QByteArray& where, const QString& pinned, const QString& seen);
  // What the trace learns of each report (the numbers as sent) and of each other text.
  void TraceReport(int ist, int soll);
  void TraceReply(const QByteArray& text);
  void TraceRunningReports(bool on);  // "Positionen laufend" checked or not

  std::unique_ptr<IniFile> ini_;
  ClientConfig config_;
  PasswordStore store_;
  QByteArray password_;
  QString hostAddress_;
  bool authorized_ = false;
  int istAngle_ = 0;
  int sollAngle_ = 0;
  bool dragging_ = false;
  bool changesPending_ = false;  // "SendChanges"/"NoChanges" waits for the answer to "P"
  DialGeometry geometry_;
  std::function<void(int)> exit_;

  QTcpSocket* clientSocket_;  // a QSslSocket with TLS on
  static constexpr int kTlsHandshakeMs = 10000;  // a host that never completes its handshake
  QTimer tlsTimer_;
  bool tlsSocketReady_ = false;  // handshake done and certificate trusted on this connection
  QTimer timer1_;
  QTimer changesTimer_;
  LogPane* memo2_ = nullptr;
  QToolButton* speedButton1_ = nullptr;
  QPushButton* bStop_ = nullptr;
  QPushButton* bLinks_ = nullptr;
  QPushButton* bRechts_ = nullptr;
  QSlider* trackBar1_ = nullptr;
  QLineEdit* eIst_ = nullptr;
  QLineEdit* esoll_ = nullptr;
  QLabel* image1_ = nullptr;
  DialImage* image2_ = nullptr;
  QLabel* statusPanel0_ = nullptr;
  QLabel* statusPanel1_ = nullptr;
  QAction* positionenLaufend_ = nullptr;

  TraceRecord trace_;
  QElapsedTimer traceClock_;
  TraceWindow* traceWindow_ = nullptr;  // made when first opened
};

}  // namespace client
