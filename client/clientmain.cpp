/*
 * Carries the client window from start-up to user input. The constructor builds the controls and a
 * plain socket; FormCreate then reads settings and password, starts the connect dialog and draws
 * the dial. Buttons, slider, dial and target field lead to short texts passed to Send. Dragging
 * and typing a target both go through showarrows, which stores the rounded angle in sollAngle_, so
 * it has to run before the "N" command is built from that field.
 */
#include "clientmain.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QSlider>
#include <QTcpSocket>
#include <cmath>

#include "clienttexts.h"
#include "dialimage.h"
#include "enterkey.h"
#include "floattext.h"
#include "inifile.h"
#include "inttext.h"
#include "logpane.h"
#include "passwordprompt.h"

// Q_INIT_RESOURCE declares the resource's function where it stands: outside any namespace.
static void InitPelmoraResources() { Q_INIT_RESOURCE(pelmora); }

namespace client {

using namespace clienttexts;

namespace {
constexpr int kChangesDelayMs = 250;  // longest wait for the answer to "P"

// The keys by which the slider moves itself.
bool ScrollsSlider(int key) {
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      return true;
    default:
      return false;
  }
}
}  // namespace

TMotorForm::TMotorForm(QWidget* parent)
    : QMainWindow(parent),
      store_(),
      exit_([](int code) { QCoreApplication::exit(code); }),
      clientSocket_(new QTcpSocket(this)) {
  InitPelmoraResources();  // the pictures live in a static library
  setObjectName(QStringLiteral("MotorForm"));
  setWindowTitle(QStringLiteral("Motorsteuerung Client V1.0"));
  BuildMenu();
  BuildControls();
  resize(347, 578);

  timer1_.setObjectName(QStringLiteral("Timer1"));
  // Having a parent does not delete the member twice: members are destroyed before the QObject
  // base, so the timer has left the child list by the time the base deletes its children.
  timer1_.setParent(this);  // found by name like the controls
  timer1_.setSingleShot(true);
  // A coarse timer may fire up to 5 % early and refuse a login the host grants just in time.
  timer1_.setTimerType(Qt::PreciseTimer);
  changesTimer_.setSingleShot(true);
  changesTimer_.setInterval(kChangesDelayMs);
  connect(&timer1_, &QTimer::timeout, this, &TMotorForm::Timer1Timer);
  connect(&changesTimer_, &QTimer::timeout, this, &TMotorForm::SendPendingChanges);

  clientSocket_->setObjectName(QStringLiteral("ClientSocket"));
  // UseTlsSocket deletes this socket and these connections with it. Its own socket has no link
  // from connected, so ClientSocketConnect then runs from ClientSocketEncrypted, after the
  // certificate check.
  connect(clientSocket_, &QTcpSocket::connected, this, &TMotorForm::ClientSocketConnect);
  connect(clientSocket_, &QTcpSocket::readyRead, this, &TMotorForm::ClientSocketRead);
  connect(clientSocket_, &QTcpSocket::errorOccurred, this, &TMotorForm::ClientSocketError);
  traceClock_.start();
}

// Defined here, where IniFile is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
TMotorForm::~TMotorForm() = default;

const QImage& TMotorForm::Overlay() const { return image2_->Canvas(); }

void TMotorForm::WriteLn(const QByteArray& text) { memo2_->WriteLn(text); }
void TMotorForm::ClrScr() { memo2_->ClrScr(); }

void TMotorForm::FormCreate() {
  timer1_.stop();
  // Comes first because the connection needs config_, password_ and, with TLS on, the replaced
  // socket.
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
  if (config_.tls) UseTlsSocket();
  if (config_.password == "*") {
    // Emptied first, so a cancelled prompt leaves no earlier password behind.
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
  TraceRunningReports(config_.sendChanges);
}

void TMotorForm::AskPassword(const PasswordStore::ReadResult& remembered) {
  const std::optional<QString> entry = PromptForPassword(
      this, QString::fromLatin1("Passwort f\xFCr Kommunikation mit tarvex eingeben"));
  if (!entry) return;  // empty for this run
  password_ = entry->toLatin1();

  QString why = remembered.error;
  // The store is written only when it reported no entry. After another read failure && skips
  // Write, so why still holds the read error for the log line.
  if (remembered.status == PasswordStore::Status::NotFound && store_.Write(password_, &why)) return;
  WriteLn("Passwort nur f\xFCr diesen Lauf, nicht gemerkt: " + why.toLatin1());
}

void TMotorForm::bLinksClick() { Send("L"); }
void TMotorForm::bRechtsClick() { Send("R"); }
void TMotorForm::bStopClick() { Send("S"); }
void TMotorForm::TrackBar1Change() { Send("V" + Decimal(trackBar1_->value())); }

void TMotorForm::PositionenLaufendClick() {
  // Flipped first, since the steps below pass the new state to the host, the trace and the ini
  // file.
  positionenLaufend_->setChecked(!positionenLaufend_->isChecked());
  SendChanges();
  TraceRunningReports(positionenLaufend_->isChecked());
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
  // A target of 22.5 makes sollAngle_ 22 while the field shows 23; the pointers are drawn from the
  // unrounded angles.
  sollAngle_ = RoundEven(target);
  istAngle_ = RoundEven(actual);
  DrawArrows(image2_->Canvas(), geometry_, target, actual);
  image2_->CanvasChanged();
  // The field rounds halves away from zero, SollAngle to even.
  esoll_->setText(QString::number(std::round(target), 'f', 0) + QChar(0xB0));
}

void TMotorForm::Image2MouseDown(Qt::MouseButton button, Qt::MouseButtons held, int x, int y) {
  const QImage& overlay = image2_->Canvas();
  // The picture itself is the hit test: only a pixel in the kite's exact red starts a drag, which
  // relies on DrawArrows painting without antialiasing. valid() comes first because pixel() needs
  // a position inside the image.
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
  // The degree sign that showarrows appends is cut off before reading. A typed -90 is then
  // normalised to 270 and goes out as "N270".
  if (text.endsWith(kDegree)) text.chop(1);
  const std::optional<double> value = ReadFloatText(std::string_view(text.constData(), text.size()));
  if (value)
    showarrows(*value, istAngle_);
  else
    WriteLn("wat dat");
  Send("N" + Decimal(sollAngle_));
}

bool TMotorForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == esoll_ && IsEnterRelease(event)) eSollKeyUp();
  if (event->type() == QEvent::KeyRelease && watched == trackBar1_) {
    // The end of a key press repeats the position, as the end of a drag does.
    const auto* key = static_cast<QKeyEvent*>(event);
    // Auto-repeated releases of a held key are skipped, so the extra "V" goes out once, at the
    // real release.
    if (ScrollsSlider(key->key()) && !key->isAutoRepeat()) TrackBar1Change();
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace client
