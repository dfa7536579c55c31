#include "hostmain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVBoxLayout>
#include <algorithm>

#include "commands.h"
#include "hostdialogs.h"
#include "inttext.h"
#include "logpane.h"
#include "noticeevent.h"
#include "protocol.h"

namespace {

constexpr char kDegreeSign = '\xB0';

QString Latin1(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

QFont PixelFont(int pixels) {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(pixels);
  return font;
}

// "Connected to: " shows IPv4 in dotted form, also for a client that reached the
// dual-stack server as an IPv4-mapped IPv6 address.
QString DottedAddress(const QHostAddress& address) {
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);
  return isV4 ? QHostAddress(v4).toString() : address.toString();
}

}  // namespace

TMotorForm::TMotorForm(const std::string& iniPath, bool echoLogToStderr, QWidget* parent)
    : QMainWindow(parent), config_(iniPath) {
  BuildControls();
  BuildMenus();
  Memo2->SetEchoToStderr(echoLogToStderr);
  ServerSocket = new QTcpServer(this);
  connect(ServerSocket, &QTcpServer::newConnection, this, &TMotorForm::ServerNewConnection);
  connect(ServerSocket, &QTcpServer::acceptError, this,
          [this] { ReportSocketError(ServerSocket->errorString()); });
  FormCreate();
  bStop->setFocus();
}

TMotorForm::~TMotorForm() {
  Shutdown();
  if (filterInstalled_) qApp->removeEventFilter(this);
  motinter::NoticeSink* self = this;
  motinter::NotifyWindow.compare_exchange_strong(self, nullptr);
}

std::string TMotorForm::DefaultIniPath() {
  return HostConfig::FilePath(QCoreApplication::applicationDirPath().toStdString() + "/");
}

void TMotorForm::BuildControls() {
  setFont(PixelFont(10));
  resize(717, 164);
  move(333, 121);
  setWindowTitle(QStringLiteral("tarvex - Motorsteuerung Host V1.0"));
  // The window and the log have the button-face colour.
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  face.setColor(QPalette::Base, face.color(QPalette::Button));
  setPalette(face);

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* bevel = new QFrame(central);
  bevel->setObjectName("Bevel1");
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setFixedHeight(2);
  Bevel1 = bevel;

  auto* panel = new QFrame(central);
  panel->setObjectName("Panel1");
  panel->setFrameShape(QFrame::NoFrame);
  panel->setFixedHeight(32);
  Panel1 = panel;

  bLinks = new QPushButton(QStringLiteral("Links"), Panel1);
  bLinks->setObjectName("bLinks");
  bLinks->setGeometry(112, 0, 75, 25);
  bLinks->setFont(PixelFont(11));

  bStop = new QPushButton(QStringLiteral("stopp"), Panel1);
  bStop->setObjectName("bStop");
  bStop->setGeometry(192, 0, 75, 25);
  QFont bold = PixelFont(10);
  bold.setBold(true);
  bStop->setFont(bold);
  QPalette red = bStop->palette();
  red.setColor(QPalette::ButtonText, Qt::red);
  bStop->setPalette(red);

  bRechts = new QPushButton(QStringLiteral("Rechts"), Panel1);
  bRechts->setObjectName("bRechts");
  bRechts->setGeometry(272, 0, 75, 25);

  TrackBar1 = new QSlider(Qt::Horizontal, Panel1);
  TrackBar1->setObjectName("TrackBar1");
  TrackBar1->setGeometry(352, 0, 150, 45);
  TrackBar1->setRange(0, 10);
  TrackBar1->setValue(0);
  TrackBar1->setTickInterval(1);
  TrackBar1->setTickPosition(QSlider::TicksBelow);
  TrackBar1->setSingleStep(1);
  TrackBar1->setPageStep(2);

  Label1 = new QLabel(QStringLiteral("Ist"), Panel1);
  Label1->setObjectName("Label1");
  Label1->setFont(PixelFont(13));
  Label1->move(520, 2);
  Label1->adjustSize();

  eIst = new QLineEdit(Panel1);
  eIst->setObjectName("eIst");
  eIst->setGeometry(552, 0, 41, 21);
  eIst->setReadOnly(true);

  lSoll = new QLabel(QStringLiteral("Soll"), Panel1);
  lSoll->setObjectName("lSoll");
  lSoll->setFont(PixelFont(13));
  lSoll->move(608, 2);
  lSoll->adjustSize();

  eSoll = new QLineEdit(Panel1);
  eSoll->setObjectName("eSoll");
  eSoll->setGeometry(640, 0, 41, 21);

  Memo2 = new LogPane(central);
  Memo2->setObjectName("Memo2");

  column->addWidget(Bevel1);
  column->addWidget(Panel1);
  column->addWidget(Memo2, 1);
  setCentralWidget(central);

  auto* status = new QStatusBar(this);
  status->setObjectName("StatusBar1");
  status->setFixedHeight(21);
  // The panels keep their widths and are clipped by a narrow window, as status panels
  // are; in a layout their widths would force the window wider than designed.
  auto* panels = new QWidget(status);
  panels->setMinimumWidth(0);
  const int widths[2] = {600, 300};
  for (int i = 0, x = 0; i < 2; x += widths[i], ++i) {
    statusPanels_[i] = new QLabel(panels);
    statusPanels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    statusPanels_[i]->setGeometry(x, 0, widths[i], 19);
    statusPanels_[i]->setFrameShape(QFrame::Panel);
    statusPanels_[i]->setFrameShadow(QFrame::Sunken);
  }
  status->addWidget(panels, 1);
  setStatusBar(status);

  setTabOrder(bStop, eSoll);
  setTabOrder(eSoll, eIst);
  setTabOrder(eIst, TrackBar1);
  setTabOrder(TrackBar1, bLinks);
  setTabOrder(bLinks, bRechts);
  setTabOrder(bRechts, Memo2);

  connect(bLinks, &QPushButton::clicked, this, &TMotorForm::bLinksClick);
  connect(bStop, &QPushButton::clicked, this, &TMotorForm::bStopClick);
  connect(bRechts, &QPushButton::clicked, this, &TMotorForm::bRechtsClick);
  connect(TrackBar1, &QSlider::valueChanged, this, &TMotorForm::TrackBar1Change);
}

void TMotorForm::BuildMenus() {
  auto addItem = [this](QMenu* menu, const char* name, const QString& text, bool checkable) {
    QAction* action = menu->addAction(text);
    action->setObjectName(name);
    action->setCheckable(checkable);
    return action;
  };
  QMenu* connection = menuBar()->addMenu(QStringLiteral("&Verbindung"));
  connection->setObjectName("Verbindung1");
  ListenItem = addItem(connection, "ListenItem", QStringLiteral("&Lauschen"), true);
  Disconnect1 = addItem(connection, "Disconnect1", QStringLiteral("&Abbrechen"), false);
  connection->addSeparator();
  Exit1 = addItem(connection, "Exit1", QStringLiteral("E&xit"), false);

  QMenu* options = menuBar()->addMenu(QStringLiteral("Optionen"));
  options->setObjectName("Optionen1");
  ADCWerteAnzeigen = addItem(options, "ADCWerteAnzeigen", QStringLiteral("ADC-Werte anzeigen"), true);
  ADCWerteInvertieren =
      addItem(options, "ADCWerteInvertieren", QStringLiteral("ADC-Werte invertieren"), true);
  RichtungUmdrehen = addItem(options, "RichtungUmdrehen", QStringLiteral("Richtung umdrehen"), true);
  PositionLaufendSenden =
      addItem(options, "PositionLaufendSenden", QStringLiteral("Position laufend senden"), true);

  connect(ListenItem, &QAction::triggered, this, &TMotorForm::ListenItemClick);
  connect(Disconnect1, &QAction::triggered, this, &TMotorForm::Disconnect1Click);
  connect(Exit1, &QAction::triggered, this, &TMotorForm::Exit1Click);
  connect(ADCWerteAnzeigen, &QAction::triggered, this, &TMotorForm::ADCWerteAnzeigenClick);
  connect(ADCWerteInvertieren, &QAction::triggered, this, &TMotorForm::ADCWerteInvertierenClick);
  connect(RichtungUmdrehen, &QAction::triggered, this, &TMotorForm::RichtungUmdrehenClick);
  // "Position laufend senden" only toggles; the notice handler reads it.
}

void TMotorForm::FormCreate() {
  config_.InterpretIni(*this);
  setWindowTitle(QStringLiteral("tarvex - Motorsteuerung Host V1.0 - Port %1").arg(port_));
  qApp->installEventFilter(this);
  filterInstalled_ = true;
  TrackBar1->setEnabled(motinter::WithPulses.load());
  if (motinter::InitMotor(this)) {
    WriteLn("ok, Motortreiber geladen");
    // The first position notice fills the Ist and Soll fields; the (empty) reply is not logged.
    motinter::ExecuteCommand("P", replyText_, kMaxReply);
    ListenItem->trigger();
  } else {
    WriteLn(" Mist, kann den Motortreiber nicht laden - Modul-USB-Treiber da? Motor angeschlossen?");
  }
}

void TMotorForm::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  StopServer();
  motinter::CloseMotor();
}

void TMotorForm::closeEvent(QCloseEvent* event) {
  Shutdown();
  event->accept();
  emit Closed();
}

// ---- Log and display ----

void TMotorForm::WriteLn(const std::string& line) { Memo2->WriteLn(line); }

void TMotorForm::ClrScr() { Memo2->ClrScr(); }

void TMotorForm::ShowIstundSoll(std::int32_t position, std::int32_t target) {
  const double scale = motinter::DegreesPerCount.load();
  istAdc_ = RoundEven(position / scale);
  sollAdc_ = RoundEven(target / scale);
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

bool TMotorForm::IsListening() const { return ServerSocket->isListening(); }

// ---- Local commands ----

void TMotorForm::LocalCommand(const std::string& command) {
  motinter::ExecuteCommand(command, replyText_, kMaxReply);
  WriteLn(replyText_);
}

void TMotorForm::bLinksClick() { LocalCommand("L"); }
void TMotorForm::bStopClick() { LocalCommand("S"); }
void TMotorForm::bRechtsClick() { LocalCommand("R"); }

void TMotorForm::TrackBar1Change(int position) { LocalCommand("V" + std::to_string(position)); }

void TMotorForm::eSollKeyUp() {
  const std::string text = eSoll->text().toLatin1().toStdString();
  if (ADCWerteAnzeigen->isChecked()) {
    const IntText counts = ReadIntText(text);
    if (!counts.valid) {
      // A typo must not become a target: the reader's partial number (0 for no digits)
      // would send the shaft to a place nobody asked for.
      WriteLn(text + " huch, wat dat");
      return;
    }
    sollAdc_ = counts.value;
    const std::int32_t degrees = RoundEven(counts.value * motinter::DegreesPerCount.load());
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
  const double scale = motinter::DegreesPerCount.load();
  ShowIstundSoll(RoundEven(istAdc_ * scale), RoundEven(sollAdc_ * scale));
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

std::optional<std::string> TMotorForm::AskPassword() { return AskPasswordDialog(this); }

void TMotorForm::ShowError(const std::string& message) {
  // Logged too, so that a host without a screen keeps a record of it.
  WriteLn(message);
  ShowErrorBox(this, message);
}

// ---- Server ----

void TMotorForm::Listen() {
  if (!ServerSocket->isListening() && !ServerSocket->listen(QHostAddress::Any, quint16(port_))) {
    // The menu must not claim a server that is not there; choosing the item again retries.
    ListenItem->setChecked(false);
    ReportSocketError(ServerSocket->errorString());
    return;
  }
  statusPanels_[0]->setText(QStringLiteral("Listening..."));
}

void TMotorForm::StopServer() {
  // Connections closed here raise no disconnect handling: their signals go first.
  for (const Connection& connection : connections_) {
    disconnect(connection.socket, nullptr, this, nullptr);
    connection.socket->abort();
    connection.socket->deleteLater();
  }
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

void TMotorForm::ServerNewConnection() {
  while (QTcpSocket* socket = ServerSocket->nextPendingConnection()) {
    connections_.push_back({socket, false});
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ServerSocketClientRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this,
            [this, socket] { ServerSocketClientDisconnect(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { ServerSocketError(socket); });
    ServerSocketClientConnect(socket);
    ServerSocketAccept(socket);
  }
}

void TMotorForm::ServerSocketClientConnect(QTcpSocket*) { ClrScr(); }

void TMotorForm::ServerSocketAccept(QTcpSocket* socket) {
  statusPanels_[0]->setText(QStringLiteral("Connected to: ") + DottedAddress(socket->peerAddress()));
}

void TMotorForm::ServerSocketClientDisconnect(QTcpSocket* socket) {
  const auto it = std::find_if(connections_.begin(), connections_.end(),
                               [socket](const Connection& c) { return c.socket == socket; });
  if (it == connections_.end()) return;
  connections_.erase(it);  // its login ends with it
  disconnect(socket, nullptr, this, nullptr);
  socket->deleteLater();
  WriteLn("ServerSocketClientDisconnect");
  Listen();
}

void TMotorForm::ServerSocketError(QTcpSocket* socket) {
  // A client closing its end is the usual way a session ends, not a fault.
  if (socket->error() == QAbstractSocket::RemoteHostClosedError) return;
  ReportSocketError(socket->errorString());
}

void TMotorForm::ReportSocketError(const QString& message) {
  const std::string text = message.toLatin1().toStdString();
  WriteLn(text);
  ShowErrorBox(this, text);
}

TMotorForm::Connection* TMotorForm::FindConnection(QTcpSocket* socket) {
  for (Connection& connection : connections_)
    if (connection.socket == socket) return &connection;
  return nullptr;
}

bool TMotorForm::ClientAuthorized() const {
  return !connections_.empty() && connections_.front().Authorized;
}

void TMotorForm::SendToClient(const std::string& text) {
  if (connections_.empty()) return;
  QTcpSocket* client = connections_.front().socket;
  client->write(text.data(), qint64(text.size()));
  client->flush();  // now, not on the next turn of the event loop: replies are latency-bound
}

void TMotorForm::ServerSocketClientRead(QTcpSocket* socket) {
  Connection* connection = FindConnection(socket);
  if (connection == nullptr) return;
  QByteArray bytes = socket->readAll();  // everything available is one message
  if (bytes.isEmpty()) return;
  bytes.truncate(qsizetype(protocol::kMaxMessage));
  const std::string text = bytes.toStdString();

  if (!connection->Authorized) {
    // A password attempt: never logged.
    if (config_.PasswordMatches(text)) {
      connection->Authorized = true;
      SendToClient(std::string(protocol::kAccessGranted));
    } else {
      SendToClient(std::string(protocol::kAccessDenied));
    }
    return;
  }

  WriteLn(text);
  replyText_ = std::string(protocol::kOk);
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

bool TMotorForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == NoticeEvent::kType && watched == this) return AppMessage(event);
  if (watched == eSoll && event->type() == QEvent::KeyRelease) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat())
      eSollKeyUp();
  }
  return QMainWindow::eventFilter(watched, event);
}

bool TMotorForm::AppMessage(QEvent* event) {
  if (event->type() != NoticeEvent::kType) return false;
  const auto* notice = dynamic_cast<const NoticeEvent*>(event);
  if (notice == nullptr) return false;  // someone else's event of the same number
  HandleNotice(notice->notice());
  return true;
}

void TMotorForm::HandleNotice(const motinter::MotorNotice& notice) {
  const std::string text = notice.text.substr(0, protocol::kMaxMessage);
  const char letter = notice.letter;
  if (protocol::LooksLikePositionReport(text)) {
    if (const auto report = protocol::ParsePositionReport(text)) {
      ShowIstundSoll(report->position, report->target);
      const bool running = letter == 'L' || letter == 'R';
      if (ClientAuthorized() && (PositionLaufendSenden->isChecked() || !running)) {
        WriteLn(text);
        SendToClient(text);
      }
    }
  } else if (!text.empty()) {
    if (ClientAuthorized()) {
      WriteLn(text);
      SendToClient(text);
    }
  } else if (letter == 'M') {
    WriteLn("kein Modul vorhanden, Fahrt nicht ausgef\xFChrt: Ziel " + std::to_string(notice.target) +
            kDegreeSign + ", Richtung " + notice.direction);
  }
  statusPanels_[1]->setText(QString(QChar::fromLatin1(letter)));
}
