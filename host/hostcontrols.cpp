// The host window's controls and menus, as designed: positions, captions, fonts and the
// object names that tests and the operator's documentation refer to.
#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QVBoxLayout>

#include "hostmain.h"
#include "logpane.h"

namespace host {

namespace {

// Sized in pixels, not points, so that the text keeps its proportion to the pixel geometries below
// whatever the screen's font resolution.
QFont PixelFont(int pixels) {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(pixels);
  return font;
}

}  // namespace

// Builds the window from the top down and connects the signals last. The font and palette set on
// the window pass down to its children, so a control without a font of its own, such as bRechts,
// gets the 10 pixel one.
void TMotorForm::BuildControls() {
  setFont(PixelFont(10));
  resize(717, 164);
  move(333, 121);
  setWindowTitle(QStringLiteral("tarvex - Motorsteuerung Host V1.0"));
  // The window and the log have the button-face colour.
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  // Base is the background of entry fields as well, so eIst and eSoll take the same colour as the
  // log.
  face.setColor(QPalette::Base, face.color(QPalette::Button));
  setPalette(face);

  auto* central = new QWidget(this);
  // SetUpClientTls casts the central widget's layout back to QVBoxLayout and inserts its field at
  // Memo2's index, so the layout must keep this type and hold Memo2 directly.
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

  // Panel1 has no layout: its children sit at fixed pixels relative to it and do not move when the
  // window is resized. The buttons are 75 wide with 5 between them: 112 + 75 = 187, and the next
  // starts at 192. A wider button means shifting what stands to its right.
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
  // Works on a copy of the button's palette, so only the text colour changes and the rest stays as
  // inherited.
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
  // Without a layout nothing else fits the label to its text. The size is computed from the font,
  // so this has to follow setFont.
  Label1->adjustSize();

  eIst = new QLineEdit(Panel1);
  eIst->setObjectName("eIst");
  eIst->setGeometry(552, 0, 41, 21);
  // Read-only still allows focus, selection and copying, which is why the field has a place in the
  // tab order below.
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
  // The stretch of 1 gives the log all the height left over; the bevel (2) and the panel (32) keep
  // theirs when the window grows.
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
  // The comma expression adds the width of the panel just placed before i moves on: panel 0 lies
  // at x = 0, panel 1 at 600. They end at 900, so at the initial width of 717 the second one is
  // cut off.
  for (int i = 0, x = 0; i < 2; x += widths[i], ++i) {
    statusPanels_[i] = new QLabel(panels);
    statusPanels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    statusPanels_[i]->setGeometry(x, 0, widths[i], 19);
    statusPanels_[i]->setFrameShape(QFrame::Panel);
    statusPanels_[i]->setFrameShadow(QFrame::Sunken);
  }
  status->addWidget(panels, 1);
  setStatusBar(status);

  // Each call puts its second widget right after its first, so the pairs must follow the chain in
  // order. A control added in between needs both its neighbours' calls changed. Without these
  // calls Tab would follow the order of creation and reach bLinks before bStop.
  setTabOrder(bStop, eSoll);
  setTabOrder(eSoll, eIst);
  setTabOrder(eIst, TrackBar1);
  setTabOrder(TrackBar1, bLinks);
  setTabOrder(bLinks, bRechts);
  setTabOrder(bRechts, Memo2);

  connect(bLinks, &QPushButton::clicked, this, &TMotorForm::bLinksClick);
  connect(bStop, &QPushButton::clicked, this, &TMotorForm::bStopClick);
  connect(bRechts, &QPushButton::clicked, this, &TMotorForm::bRechtsClick);
  // valueChanged fires for changes made by code as well as by the user, so setting the slider
  // elsewhere also runs TrackBar1Change. The initial value above is set before this connection
  // exists.
  connect(TrackBar1, &QSlider::valueChanged, this, &TMotorForm::TrackBar1Change);
}

// Creates both menus and keeps their actions in members. The actions belong to their menus, which
// delete them.
void TMotorForm::BuildMenus() {
  auto addItem = [this](QMenu* menu, const char* name, const QString& text, bool checkable) {
    QAction* action = menu->addAction(text);
    action->setObjectName(name);
    // A checkable item starts unchecked; a different initial state has to be set after this method
    // has run.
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
  ADCWerteAnzeigen =
      addItem(options, "ADCWerteAnzeigen", QStringLiteral("ADC-Werte anzeigen"), true);
  ADCWerteInvertieren =
      addItem(options, "ADCWerteInvertieren", QStringLiteral("ADC-Werte invertieren"), true);
  RichtungUmdrehen =
      addItem(options, "RichtungUmdrehen", QStringLiteral("Richtung umdrehen"), true);
  PositionLaufendSenden =
      addItem(options, "PositionLaufendSenden", QStringLiteral("Position laufend senden"), true);
  options->addSeparator();
  Kalibrieren = addItem(options, "Kalibrieren", QStringLiteral("Kalibrieren..."), false);

  // triggered comes only from the user's choice or an explicit trigger(), not from setChecked, so
  // code can update a check mark without running the handler. For a checkable item the mark has
  // already flipped when the handler runs.
  connect(ListenItem, &QAction::triggered, this, &TMotorForm::ListenItemClick);
  connect(Disconnect1, &QAction::triggered, this, &TMotorForm::Disconnect1Click);
  connect(Exit1, &QAction::triggered, this, &TMotorForm::Exit1Click);
  connect(ADCWerteAnzeigen, &QAction::triggered, this, &TMotorForm::ADCWerteAnzeigenClick);
  connect(ADCWerteInvertieren, &QAction::triggered, this, &TMotorForm::ADCWerteInvertierenClick);
  connect(RichtungUmdrehen, &QAction::triggered, this, &TMotorForm::RichtungUmdrehenClick);
  // "Position laufend senden" only toggles; the notice handler reads it.
  connect(Kalibrieren, &QAction::triggered, this, &TMotorForm::KalibrierenClick);
}

}  // namespace host
