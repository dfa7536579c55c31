// The client window's controls and menu, placed as designed in the client area below
// the menu bar.
#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>

#include "clientmain.h"
#include "dialimage.h"
#include "logpane.h"

namespace client {

namespace {

// Returns the pointer it was given with its full type, so a widget can be created, named, placed
// and stored in one expression. The coordinates are relative to the widget's parent.
template <typename W>
W* Place(W* w, const char* name, int x, int y, int width, int height) {
  w->setObjectName(QLatin1String(name));
  w->setGeometry(x, y, width, height);
  return w;
}

// Takes no size because adjustSize fits the label to its caption in the current font. The parent
// owns the label, so callers may drop the result.
QLabel* PlaceLabel(QWidget* parent, const char* name, const char* caption, int x, int y) {
  auto* l = new QLabel(QString::fromLatin1(caption), parent);
  l->setObjectName(QLatin1String(name));
  l->move(x, y);
  l->adjustSize();
  return l;
}

}  // namespace

// Fills the menu bar and sets positionenLaufend_, which SendChanges reads without a null check, so
// this has to run before a connection can deliver a report.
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
  // Checked before the connect below, and the signal used there is triggered, which setChecked
  // does not emit; neither this call nor the one in the handler starts the handler.
  positionenLaufend_->setChecked(true);
  // The handler toggles the mark itself, as the menu item does on a click.
  connect(positionenLaufend_, &QAction::triggered, this, [this](bool checked) {
    // Qt has already flipped the mark when triggered arrives, so this puts back the state from
    // before the click. With the mark on, a click delivers checked == false and the mark is set on
    // again before PositionenLaufendClick runs.
    positionenLaufend_->setChecked(!checked);
    PositionenLaufendClick();
  });

  QMenu* ansicht = menuBar()->addMenu(QStringLiteral("&Ansicht"));
  ansicht->setObjectName(QStringLiteral("Ansicht1"));
  QAction* verlauf = ansicht->addAction(QStringLiteral("&Verlauf..."));
  verlauf->setObjectName(QStringLiteral("Verlauf1"));
  connect(verlauf, &QAction::triggered, this, &TMotorForm::VerlaufClick);
}

// Builds the central widget and the status bar. The connection code writes to eIst_, esoll_ and
// statusPanel0_ unguarded, so this must run before connecting. Every widget gets a parent, which
// deletes it; the member pointers do not own anything.
void TMotorForm::BuildControls() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("ClientArea"));
  setCentralWidget(client);
  // Shared by the bevel, the panel and the log pane, which stack without gaps: 0 to 2, 2 to 34 and
  // 34 to 85.
  const int width = 347;

  auto* bevel = Place(new QFrame(client), "Bevel1", 0, 0, width, 2);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);

  auto* panel = Place(new QFrame(client), "Panel1", 0, 2, width, 32);
  panel->setFrameShape(QFrame::NoFrame);
  speedButton1_ = Place(new QToolButton(panel), "SpeedButton1", 6, 2, 27, 28);
  // A click leaves the keyboard focus where it was.
  speedButton1_->setFocusPolicy(Qt::NoFocus);
  speedButton1_->setAutoRaise(true);
  speedButton1_->setIcon(QIcon(QStringLiteral(":/pelmora/connector.png")));
  speedButton1_->setIconSize(QSize(24, 24));
  connect(speedButton1_, &QToolButton::clicked, this, &TMotorForm::FileConnectItemClick);

  memo2_ = Place(new LogPane(client), "Memo2", 0, 34, width, 51);
  // Works on a copy of the palette, which takes effect only through setPalette. The pane's
  // background takes the button colour instead of the usual text field colour.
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
  // Range and value are set before valueChanged is connected, so building the slider does not call
  // TrackBar1Change.
  trackBar1_->setRange(0, 10);
  trackBar1_->setValue(0);
  trackBar1_->setTickInterval(1);
  trackBar1_->setTickPosition(QSlider::TicksBelow);
  // Qt's default page step of 10 would cross the whole range at once; with 1, a page key moves a
  // single position.
  trackBar1_->setPageStep(1);
  // Every change, and the end of a drag or key press once more, like the slider's scroll
  // notices; the key releases reach TMotorForm::eventFilter.
  connect(trackBar1_, &QSlider::valueChanged, this, &TMotorForm::TrackBar1Change);
  connect(trackBar1_, &QSlider::sliderReleased, this, &TMotorForm::TrackBar1Change);
  trackBar1_->installEventFilter(this);
  PlaceLabel(client, "lSlow", "S", 312, 152);

  PlaceLabel(client, "lIst", "Ist", 32, 192);
  eIst_ = Place(new QLineEdit(client), "eIst", 64, 188, 41, 24);
  PlaceLabel(client, "lSoll", "Soll", 216, 192);
  esoll_ = Place(new QLineEdit(client), "esoll", 256, 188, 41, 21);
  // The form filters events for this field as well as for trackBar1_, so eventFilter has to go by
  // the watched object.
  esoll_->installEventFilter(this);

  const QImage face(QStringLiteral(":/pelmora/dialface.png"));
  image1_ = Place(new QLabel(client), "Image1", 32, 220, 270, 270);
  image1_->setPixmap(QPixmap::fromImage(face));
  // If the face image cannot be loaded, the geometry and the overlay both fall back to 270 x 270,
  // the size of image1_. They must use the same size, or mouse positions on the overlay would not
  // match the dial geometry.
  geometry_ = DialGeometry::FromFace(face.isNull() ? QSize(270, 270) : face.size());
  image2_ = new DialImage(face.isNull() ? QSize(270, 270) : face.size(), client);
  image2_->setObjectName(QStringLiteral("Image2"));
  // Same origin as image1_ and the same parent, so the overlay covers the face exactly from its
  // top left corner. Raised, it lies above the face and is the one that receives the mouse.
  image2_->move(32, 220);
  image2_->raise();
  connect(image2_, &DialImage::MouseDown, this, &TMotorForm::Image2MouseDown);
  connect(image2_, &DialImage::MouseMove, this, &TMotorForm::Image2MouseMove);
  connect(image2_, &DialImage::MouseUp, this, &TMotorForm::Image2MouseUp);

  QStatusBar* status = statusBar();
  status->setObjectName(QStringLiteral("StatusBar1"));
  statusPanel0_ = new QLabel(status);
  statusPanel0_->setObjectName(QStringLiteral("StatusPanel0"));
  // The fixed width keeps the second panel in place when a host name of another length is shown.
  statusPanel0_->setFixedWidth(300);
  statusPanel1_ = new QLabel(status);
  statusPanel1_->setObjectName(QStringLiteral("StatusPanel1"));
  statusPanel1_->setFixedWidth(50);
  status->addWidget(statusPanel0_);
  status->addWidget(statusPanel1_);
}

}  // namespace client
