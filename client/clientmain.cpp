#include "clientmain.h"

#include <QApplication>
#include <QFrame>
#include <QHostInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTcpSocket>
#include <QToolButton>
#include <cmath>

#include "dialimage.h"
#include "floattext.h"
#include "inifile.h"
#include "inttext.h"
#include "logpane.h"

namespace {
const QByteArray kLoginOk = "ok, Zugang erlaubt";
constexpr int kMaxMessage = 255;
constexpr int kChangesDelayMs = 250;  // longest wait for the answer to "P"
const char kDegree = '\xB0';

QByteArray Decimal(int value) { return QByteArray::number(value); }

template <typename W>
W* Place(W* w, const char* name, int x, int y, int width, int height) {
  w->setObjectName(QLatin1String(name));
  w->setGeometry(x, y, width, height);
  return w;
}

QLabel* PlaceLabel(QWidget* parent, const char* name, const char* caption, int x, int y) {
  auto* l = new QLabel(QString::fromLatin1(caption), parent);
  l->setObjectName(QLatin1String(name));
  l->move(x, y);
  l->adjustSize();
  return l;
}
}  // namespace

TMotorForm::TMotorForm(QWidget* parent)
    : QMainWindow(parent),
      store_(),
      exit_([](int code) { QCoreApplication::exit(code); }),
      clientSocket_(new QTcpSocket(this)) {
  Q_INIT_RESOURCE(pelmora);  // the pictures live in a static library
  setObjectName(QStringLiteral("MotorForm"));
  setWindowTitle(QStringLiteral("Motorsteuerung Client V1.0"));
  BuildMenu();
  BuildControls();
  resize(347, 578);

  timer1_.setObjectName(QStringLiteral("Timer1"));
  timer1_.setParent(this);  // found by name like the controls
  timer1_.setSingleShot(true);
  changesTimer_.setSingleShot(true);
  changesTimer_.setInterval(kChangesDelayMs);
  connect(&timer1_, &QTimer::timeout, this, &TMotorForm::Timer1Timer);
  connect(&changesTimer_, &QTimer::timeout, this, &TMotorForm::SendPendingChanges);

  clientSocket_->setObjectName(QStringLiteral("ClientSocket"));
  connect(clientSocket_, &QTcpSocket::connected, this, &TMotorForm::ClientSocketConnect);
  connect(clientSocket_, &QTcpSocket::readyRead, this, &TMotorForm::ClientSocketRead);
  connect(clientSocket_, &QTcpSocket::errorOccurred, this, &TMotorForm::ClientSocketError);
}

TMotorForm::~TMotorForm() = default;

void TMotorForm::BuildMenu() {
  QMenu* verbindung = menuBar()->addMenu(QStringLiteral("&Verbindung"));
  verbindung->setObjectName(QStringLiteral("Verbindung1"));
  QAction* connectItem = verbindung->addAction(QStringLiteral("&Connect..."));
  connectItem->setObjectName(QStringLiteral("Connect1"));
  connect(connectItem, &QAction::triggered, this, &TMotorForm::FileConnectItemClick);
  QAction* disconnectItem = verbindung->addAction(QStringLiteral("&Disconnect"));
  disconnectItem->setObjectName(QStringLiteral("Disconnect1"));  // has no action
  verbindung->addSeparator();
  QAction* exitItem = verbindung->addAction(QStringLiteral("E&xit"));
  exitItem->setObjectName(QStringLiteral("Exit1"));
  connect(exitItem, &QAction::triggered, this, &TMotorForm::ExitClick);

  QMenu* optionen = menuBar()->addMenu(QStringLiteral("&Optionen"));
  optionen->setObjectName(QStringLiteral("Optionen1"));
  positionenLaufend_ = optionen->addAction(QStringLiteral("&Positionen laufend "));
  positionenLaufend_->setObjectName(QStringLiteral("Positionenlaufend1"));
  positionenLaufend_->setCheckable(true);
  positionenLaufend_->setChecked(true);
  // The handler toggles the mark itself, as the menu item does on a click.
  connect(positionenLaufend_, &QAction::triggered, this, [this](bool checked) {
    positionenLaufend_->setChecked(!checked);
    PositionenLaufendClick();
  });
}

void TMotorForm::BuildControls() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("ClientArea"));
  setCentralWidget(client);
  const int width = 347;

  auto* bevel = Place(new QFrame(client), "Bevel1", 0, 0, width, 2);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);

  auto* panel = Place(new QFrame(client), "Panel1", 0, 2, width, 32);
  panel->setFrameShape(QFrame::NoFrame);
  speedButton1_ = Place(new QToolButton(panel), "SpeedButton1", 6, 2, 27, 28);
  speedButton1_->setFocusPolicy(Qt::NoFocus);
  speedButton1_->setAutoRaise(true);
  speedButton1_->setIcon(QIcon(QStringLiteral(":/pelmora/connector.png")));
  speedButton1_->setIconSize(QSize(24, 24));
  connect(speedButton1_, &QToolButton::clicked, this, &TMotorForm::FileConnectItemClick);

  memo2_ = Place(new LogPane(client), "Memo2", 0, 34, width, 51);
  QPalette memoPalette = memo2_->palette();
  memoPalette.setColor(QPalette::Base, memoPalette.color(QPalette::Button));
  memo2_->setPalette(memoPalette);

  bStop_ = Place(new QPushButton(QStringLiteral("Stopp"), client), "bStop", 128, 94, 75, 25);
  QPalette stopPalette = bStop_->palette();
  stopPalette.setColor(QPalette::ButtonText, QColor(255, 0, 0));
  bStop_->setPalette(stopPalette);
  bLinks_ = Place(new QPushButton(QStringLiteral("Links"), client), "bLinks", 24, 112, 75, 27);
  bRechts_ = Place(new QPushButton(QStringLiteral("Rechts"), client), "bRechts", 232, 114, 75, 25);
  connect(bStop_, &QPushButton::clicked, this, &TMotorForm::bStopClick);
  connect(bLinks_, &QPushButton::clicked, this, &TMotorForm::bLinksClick);
  connect(bRechts_, &QPushButton::clicked, this, &TMotorForm::bRechtsClick);

  PlaceLabel(client, "LFast", "F", 16, 152);
  trackBar1_ = Place(new QSlider(Qt::Horizontal, client), "TrackBar1", 32, 150, 273, 33);
  trackBar1_->setRange(0, 10);
  trackBar1_->setValue(0);
  trackBar1_->setTickInterval(1);
  trackBar1_->setTickPosition(QSlider::TicksBelow);
  trackBar1_->setPageStep(1);
  // Every change, and the end of a drag once more, like the slider's scroll notices.
  connect(trackBar1_, &QSlider::valueChanged, this, &TMotorForm::TrackBar1Change);
  connect(trackBar1_, &QSlider::sliderReleased, this, &TMotorForm::TrackBar1Change);
  PlaceLabel(client, "lSlow", "S", 312, 152);

  PlaceLabel(client, "lIst", "Ist", 32, 192);
  eIst_ = Place(new QLineEdit(client), "eIst", 64, 188, 41, 24);
  PlaceLabel(client, "lSoll", "Soll", 216, 192);
  esoll_ = Place(new QLineEdit(client), "esoll", 256, 188, 41, 21);
  esoll_->installEventFilter(this);

  const QImage face(QStringLiteral(":/pelmora/dialface.png"));
  image1_ = Place(new QLabel(client), "Image1", 32, 220, 270, 270);
  image1_->setPixmap(QPixmap::fromImage(face));
  geometry_ = DialGeometry::FromFace(face.isNull() ? QSize(270, 270) : face.size());
  image2_ = new DialImage(face.isNull() ? QSize(270, 270) : face.size(), client);
  image2_->setObjectName(QStringLiteral("Image2"));
  image2_->move(32, 220);
  image2_->raise();
  connect(image2_, &DialImage::MouseDown, this, &TMotorForm::Image2MouseDown);
  connect(image2_, &DialImage::MouseMove, this, &TMotorForm::Image2MouseMove);
  connect(image2_, &DialImage::MouseUp, this, &TMotorForm::Image2MouseUp);

  QStatusBar* status = statusBar();
  status->setObjectName(QStringLiteral("StatusBar1"));
  statusPanel0_ = new QLabel(status);
  statusPanel0_->setObjectName(QStringLiteral("StatusPanel0"));
  statusPanel0_->setFixedWidth(300);
  statusPanel1_ = new QLabel(status);
  statusPanel1_->setObjectName(QStringLiteral("StatusPanel1"));
  statusPanel1_->setFixedWidth(50);
  status->addWidget(statusPanel0_);
  status->addWidget(statusPanel1_);
}

const QImage& TMotorForm::Overlay() const { return image2_->Canvas(); }

void TMotorForm::WriteLn(const QByteArray& text) { memo2_->WriteLn(text); }
void TMotorForm::ClrScr() { memo2_->ClrScr(); }

void TMotorForm::FormCreate() {
  timer1_.stop();
  InterpretIni();
  FileConnectItemClick();
  geometry_ = DialGeometry::FromFace(image2_->Canvas().size());
  showarrows(0, 0);
}

void TMotorForm::InterpretIni() {
  ini_ = std::make_unique<IniFile>(ClientIniPath());
  const QByteArray path = QByteArray::fromStdString(ini_->Path());
  if (!ini_->Exists()) WriteLn(path + " nicht gefunden, nehme Defaultwerte");
  WriteLn(path);
  config_ = ReadClientConfig(*ini_);
  if (config_.password == "*") {
    password_.clear();
    const PasswordStore::ReadResult remembered = store_.Read();
    if (remembered.status == PasswordStore::Status::Found)
      password_ = remembered.password;
    else
      AskPassword(remembered);
  } else {
    password_ = QByteArray::fromStdString(config_.password);
  }
  positionenLaufend_->setChecked(config_.sendChanges);
}

void TMotorForm::AskPassword(const PasswordStore::ReadResult& remembered) {
  QInputDialog dialog(this);
  dialog.setObjectName(QStringLiteral("PasswordDialog"));
  dialog.setWindowTitle(QString::fromLatin1("Passwort f\xFCr Kommunikation mit tarvex eingeben"));
  dialog.setLabelText(QStringLiteral("Passwort:"));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setTextEchoMode(QLineEdit::Password);
  dialog.setTextValue(QString());
  if (auto* field = dialog.findChild<QLineEdit*>()) field->setMaxLength(255);
  if (dialog.exec() != QDialog::Accepted) return;  // empty for this run
  password_ = dialog.textValue().toLatin1();

  QString why = remembered.error;
  if (remembered.status == PasswordStore::Status::NotFound && store_.Write(password_, &why)) return;
  WriteLn("Passwort nur f\xFCr diesen Lauf, nicht gemerkt: " + why.toLatin1());
}

void TMotorForm::FileConnectItemClick() {
  hostAddress_ = QString::fromLatin1(config_.serverName);
  clientSocket_->abort();
  timer1_.stop();
  QInputDialog dialog(this);
  dialog.setObjectName(QStringLiteral("ConnectDialog"));
  dialog.setWindowTitle(QStringLiteral("Computer to connect to"));
  dialog.setLabelText(QStringLiteral("Address Name:"));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setTextValue(QString::fromLatin1(config_.serverName));
  if (dialog.exec() != QDialog::Accepted) return;
  hostAddress_ = dialog.textValue();
  if (hostAddress_.isEmpty()) return;
  clientSocket_->connectToHost(hostAddress_, static_cast<quint16>(config_.port));
}

void TMotorForm::ClientSocketConnect() {
  statusPanel0_->setText(QStringLiteral("connected to "));
  ShowPeerName();
  Send(password_);
  if (config_.timeout > 0) timer1_.start(config_.timeout);  // 0: no login check
}

void TMotorForm::ShowPeerName() {
  const QString address = clientSocket_->peerAddress().toString();
  // The lookup answers later; the password does not wait for it.
  QHostInfo::lookupHost(address, this, [this, address](const QHostInfo& info) {
    const bool found = info.error() == QHostInfo::NoError && !info.hostName().isEmpty() &&
                       info.hostName() != address;
    statusPanel0_->setText(QStringLiteral("connected to ") + (found ? info.hostName() : QString()));
  });
}

void TMotorForm::Timer1Timer() {
  timer1_.stop();
  if (!authorized_) {
    FatalError();
    return;
  }
  WriteLn("Sollwert einstellen  => roter Pfeil anclicken und mit Maus drehen");
  Send("P");
  // Written now, "SendChanges" could reach the host glued to "P" as one refused text.
  changesPending_ = true;
  changesTimer_.start();
}

void TMotorForm::SendPendingChanges() {
  if (!changesPending_) return;
  changesPending_ = false;
  changesTimer_.stop();
  SendChanges();
}

void TMotorForm::FatalError() {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
                  QStringLiteral("Passwort falsch oder Timeout"), QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("LoginError"));
  box.exec();
  exit_(1);
}

void TMotorForm::ClientSocketRead() {
  QByteArray text = clientSocket_->readAll().left(kMaxMessage);
  WriteLn(text);
  if (text == kLoginOk) {
    authorized_ = true;
    return;
  }
  // A report sent right behind the acceptance arrives in the same read.
  if (text.startsWith(kLoginOk) && text.size() > kLoginOk.size() && text[kLoginOk.size()] == '#') {
    authorized_ = true;
    text.remove(0, kLoginOk.size());
  }
  if (text.startsWith('#')) {
    HandleReport(text);
    SendPendingChanges();
  }
}

void TMotorForm::HandleReport(QByteArray text) {
  text.remove(0, 1);
  for (qsizetype hash; (hash = text.indexOf('#')) >= 0;) text.remove(0, hash + 1);
  const qsizetype comma = text.indexOf(',');
  const qsizetype c = comma < 0 ? kMaxMessage : comma;

  const IntText ist = ReadIntText(std::string_view(text.constData(), std::min(c, text.size())));
  istAngle_ = ist.value;
  if (!ist.valid) return;
  eIst_->setText(QString::fromLatin1(Decimal(istAngle_) + kDegree));

  const QByteArray after = c < text.size() ? text.mid(c + 1, kMaxMessage) : QByteArray();
  const IntText soll = ReadIntText(std::string_view(after.constData(), after.size()));
  sollAngle_ = soll.value;
  if (!soll.valid) return;
  esoll_->setText(QString::fromLatin1(Decimal(sollAngle_) + kDegree));
  showarrows(sollAngle_, istAngle_);
}

void TMotorForm::ClientSocketError() {
  // The host closing the connection is no error for the user.
  if (clientSocket_->error() == QAbstractSocket::RemoteHostClosedError) return;
  WriteLn("Error connecting to : " + hostAddress_.toLatin1());
}

void TMotorForm::Send(const QByteArray& text) {
  if (text.isEmpty() || clientSocket_->state() != QAbstractSocket::ConnectedState) return;
  clientSocket_->write(text);
}

void TMotorForm::SendChanges() {
  Send(positionenLaufend_->isChecked() ? "SendChanges" : "NoChanges");
}

void TMotorForm::bLinksClick() { Send("L"); }
void TMotorForm::bRechtsClick() { Send("R"); }
void TMotorForm::bStopClick() { Send("S"); }
void TMotorForm::TrackBar1Change() { Send("V" + Decimal(trackBar1_->value())); }

void TMotorForm::PositionenLaufendClick() {
  positionenLaufend_->setChecked(!positionenLaufend_->isChecked());
  SendChanges();
  if (ini_ && !WriteSendChanges(*ini_, positionenLaufend_->isChecked())) {
    QMessageBox::critical(this, QStringLiteral("Error"),
                          QStringLiteral("nach %1 kann nicht geschrieben werden.")
                              .arg(QString::fromLocal8Bit(ini_->Path())));
  }
}

void TMotorForm::ExitClick() {
  clientSocket_->close();
  close();
}

void TMotorForm::showarrows(double target, double actual) {
  target = NormalizeAngle(target);
  actual = NormalizeAngle(actual);
  sollAngle_ = RoundEven(target);
  istAngle_ = RoundEven(actual);
  DrawArrows(image2_->Canvas(), geometry_, target, actual);
  image2_->CanvasChanged();
  // The field rounds halves away from zero, SollAngle to even.
  esoll_->setText(QString::number(std::round(target), 'f', 0) + QChar(0xB0));
}

void TMotorForm::Image2MouseDown(Qt::MouseButton button, Qt::MouseButtons held, int x, int y) {
  const QImage& overlay = image2_->Canvas();
  const bool onKite = overlay.valid(x, y) && overlay.pixel(x, y) == kKiteRed;
  dragging_ = (button == Qt::LeftButton || (held & Qt::LeftButton)) && onKite;
}

void TMotorForm::Image2MouseMove(Qt::MouseButtons held, int x, int y) {
  if (!dragging_ || !(held & Qt::LeftButton)) return;
  showarrows(geometry_.DragAngle(x, y), istAngle_);
}

void TMotorForm::Image2MouseUp(Qt::MouseButton, int, int) {
  Send("N" + Decimal(sollAngle_));
  dragging_ = false;
}

void TMotorForm::eSollKeyUp() {
  QByteArray text = esoll_->text().toLatin1();
  if (text.endsWith(kDegree)) text.chop(1);
  const std::optional<double> value = ReadFloatText(std::string_view(text.constData(), text.size()));
  if (value)
    showarrows(*value, istAngle_);
  else
    WriteLn("wat dat");
  Send("N" + Decimal(sollAngle_));
}

bool TMotorForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == esoll_ && event->type() == QEvent::KeyRelease) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat())
      eSollKeyUp();
  }
  return QMainWindow::eventFilter(watched, event);
}
