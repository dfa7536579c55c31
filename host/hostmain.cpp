#include "hostmain.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QThread>
#include <cstdio>

#include "commands.h"
#include "enterkey.h"
#include "hostdialogs.h"
#include "inttext.h"
#include "latin1.h"
#include "logpane.h"
#include "moverecord.h"
#include "moverecordwriter.h"
#include "noticeevent.h"
#include "protocol.h"
#include "qtpath.h"
#include "usb.h"

namespace host {

using protocol::kDegreeSign;

TMotorForm::TMotorForm(const std::filesystem::path& iniPath, bool echoLogToStderr,
                       QWidget* parent)
    : QMainWindow(parent), config_(iniPath) {
  BuildControls();
  BuildMenus();
  Memo2->SetEchoToStderr(echoLogToStderr);
  server_ = new ClientServer(*this, config_.Password(), this);
  FormCreate();
  bStop->setFocus();
}

TMotorForm::~TMotorForm() {
  Shutdown();
  moveRecord_.reset();  // writes the move that Shutdown ended, while the log still stands
  if (filterInstalled_) qApp->removeEventFilter(this);
  motinter::MotionObserver* self = this;
  // The motor core talks to the window it was opened for; a newer window keeps its own.
  motinter::NotifyWindow.compare_exchange_strong(self, nullptr);
}

std::filesystem::path TMotorForm::DefaultIniPath() {
  return HostConfig::FilePath(FileSystemPath(QCoreApplication::applicationDirPath() + '/'));
}

void TMotorForm::FormCreate() {
  config_.InterpretIni(*this);
  ShowPort(port_);
  qApp->installEventFilter(this);
  filterInstalled_ = true;
  if (!config_.MoveRecordPath().empty())
    moveRecord_ = std::make_unique<MoveRecordWriter>(
        config_.MoveRecordPath(), [this](const std::string& line) { WriteLn(line); });
  TrackBar1->setEnabled(motinter::WithPulses.load());
  SetUpClientTls();  // also without a module: the operator may start listening by hand
  motinter::SetHeadingOptions(config_.Heading());
  if (motinter::InitMotor(this, config_.Device())) {
    WriteLn("ok, Motortreiber geladen");
    // The first position notice fills the Ist and Soll fields; the (empty) reply is not logged.
    motinter::ExecuteCommand("P", replyText_, kMaxReply);
    if (clientTls_.listen) ListenItem->trigger();  // else the log has said why not
  } else {
    WriteLn(
        " Mist, kann den Motortreiber nicht laden - Modul-USB-Treiber da? Motor angeschlossen?");
    // The system's reason, so that "not plugged in" and "no access" can be told apart.
    if (const std::string why = MotorDeviceOpenError(); !why.empty()) WriteLn(" Grund: " + why);
  }
  if (config_.Rotator().port != 0) StartRotatorPort();
  StartIdlePark();
  StartWebPort();
}

void TMotorForm::ShowPort(int port) {
  setWindowTitle(QStringLiteral("tarvex - Motorsteuerung Host V1.0 - Port %1").arg(port));
}

void TMotorForm::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  StopWebPort();
  StopRotatorPort();
  server_->Stop();
  motinter::CloseMotor();
}

void TMotorForm::closeEvent(QCloseEvent* event) {
  Shutdown();
  event->accept();
  emit Closed();
}

// The motor core's own lines: module lost, a safety stop, ...
void TMotorForm::HostText(const std::string& text, bool toClient) {
  auto show = [this, text, toClient] {
    if (toClient) server_->SendToClient(text);  // only a logged-in client gets it
    WriteLn(text);
  };
  if (QThread::currentThread() == thread()) {
    show();  // also during shutdown, when no queued call would run any more
  } else {
    QMetaObject::invokeMethod(this, show, Qt::QueuedConnection);
  }
}

// Set before the motor is opened and reset after it is closed, so no move sees it change.
void TMotorForm::MoveEnded(motinter::MoveSummary summary) {
  if (moveRecord_) moveRecord_->MoveEnded(std::move(summary));
}

// Routes the notices (AppMessage) and the release of Enter in eSoll.
bool TMotorForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == NoticeEvent::kType && watched == this) return AppMessage(event);
  if (watched == static_cast<QObject*>(eSoll) && IsEnterRelease(event)) eSollKeyUp();
  return QMainWindow::eventFilter(watched, event);
}

// ---- Log and display ----

void TMotorForm::WriteLn(const std::string& line) { Memo2->WriteLn(line); }

void TMotorForm::ClrScr() { Memo2->ClrScr(); }

void TMotorForm::ShowIstundSoll(std::int32_t position, std::int32_t target) {
  // Without heading options the model's counts are position / DegreesPerCount.
  const auto model = motinter::Heading();
  istAdc_ = RoundEven(model->CountsAt(position));
  sollAdc_ = RoundEven(model->CountsAt(target));
  if (ADCWerteAnzeigen->isChecked()) {
    eIst->setText(QString::number(istAdc_));
    eSoll->setText(QString::number(sollAdc_));
  } else {
    eIst->setText(Latin1(std::to_string(position) + kDegreeSign));
    eSoll->setText(Latin1(std::to_string(target) + kDegreeSign));
  }
}

QString TMotorForm::StatusText(int panel) const {
  return (panel == 0 || panel == 1) ? statusPanels_[panel]->text() : QString();
}

// ---- Local commands ----

void TMotorForm::LocalCommand(const std::string& command) {
  motinter::ExecuteCommand(command, replyText_, kMaxReply, "window");  // as the record names it
  WriteLn(replyText_);
}

void TMotorForm::bLinksClick() { LocalCommand("L"); }
void TMotorForm::bStopClick() { LocalCommand("S"); }
void TMotorForm::bRechtsClick() { LocalCommand("R"); }

void TMotorForm::TrackBar1Change(int position) { LocalCommand("V" + std::to_string(position)); }

void TMotorForm::eSollKeyUp() {
  const std::string text = Latin1Bytes(eSoll->text());
  if (ADCWerteAnzeigen->isChecked()) {
    const IntText counts = ReadIntText(text);
    if (!counts.valid) {
      // A typo must not become a target: the reader's partial number (0 for no digits)
      // would send the shaft to a place nobody asked for.
      WriteLn(text + " huch, wat dat");
      return;
    }
    sollAdc_ = counts.value;
    const std::int32_t degrees = RoundEven(motinter::Heading()->ShaftDegrees(counts.value));
    LocalCommand("N" + std::to_string(degrees) + kDegreeSign);
  } else {
    std::string command = "N" + text;
    if (command.size() > kMaxReply) command.resize(kMaxReply);
    LocalCommand(command);
  }
}

// ---- Options ----

void TMotorForm::ADCWerteAnzeigenClick() {
  // Redisplay from the stored counts, not from the last notice.
  const auto model = motinter::Heading();
  ShowIstundSoll(RoundEven(model->ShaftDegrees(istAdc_)), RoundEven(model->ShaftDegrees(sollAdc_)));
}

void TMotorForm::ADCWerteInvertierenClick() {
  const bool on = ADCWerteInvertieren->isChecked();
  motinter::invertADC.store(on);
  config_.WriteInvertADC(on, *this);  // the option keeps its new state even when this fails
}

void TMotorForm::RichtungUmdrehenClick() {
  const bool on = RichtungUmdrehen->isChecked();
  motinter::invertDir.store(on);
  config_.WriteInvertDir(on, *this);
}

bool TMotorForm::SendChangesChecked() const { return PositionLaufendSenden->isChecked(); }
void TMotorForm::SetSendChangesChecked(bool on) { PositionLaufendSenden->setChecked(on); }
void TMotorForm::SetInvertAdcChecked(bool on) { ADCWerteInvertieren->setChecked(on); }
void TMotorForm::SetInvertDirChecked(bool on) { RichtungUmdrehen->setChecked(on); }
void TMotorForm::SetMotorSettings(const motinter::MotorSettings& settings) {
  motinter::ApplySettings(settings);
}

std::optional<std::string> TMotorForm::AskPassword() {
  // Without a screen nobody sees the prompt; say on stderr what the host waits for.
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
    std::fprintf(stderr,
                 "tarvex: waiting for the password prompt, which this platform does not show; "
                 "put Password=... into %s to start without it\n",
                 config_.Path().c_str());
  return AskPasswordDialog(this);
}

void TMotorForm::ShowError(const std::string& message) {
  // Logged too, so that a host without a screen keeps a record of it.
  WriteLn(message);
  ShowErrorBox(this, message);
}

}  // namespace host
