// The client window in-process against a scripted host on loopback: configuration,
// connect dialog and login, reports, commands, the dial and the target field.
#include <gtest/gtest.h>

#include <iostream>
#include <ostream>

#include <QAction>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QSlider>
#include <QPushButton>
#include <QToolButton>

#include "clientmain.h"
#include "qt_loopback.h"
#include "clienttestkit.h"
#include "clientwindowfixture.h"
#include "dial.h"
#include "isolatedhome.h"
#include "logpane.h"
#include "casename.h"
#include "sliderinput.h"

namespace {

// The host's grant of a login. Most scripts below return it for "pw"; one appends a report to it,
// and the timer test sends it late by hand.
const QByteArray kAccepted = "ok, Zugang erlaubt";

using testsupport::WaitUntil;

// Adds lookup by object name, access to the log and reference drawings to the fixture, so a test
// can compare what the window shows with what the host received.
class ClientWindowTest : public ClientWindowFixture {
 protected:
  // Returns once the password has reached the host. An empty password would satisfy startsWith at
  // once, before any connection, so the test with an empty password calls Start itself.
  void StartConnected(const IniOptions& o = {}) {
    Start(IniText(o));
    ASSERT_TRUE(WaitUntil([&] { return host.stream.startsWith(o.password); }));
  }

  // Looks the child up by its object name. A missing one is recorded as a failure under its name
  // and null is returned.
  template <typename W>
  W* Find(const char* name) {
    W* w = form->findChild<W*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QString Text(const char* name) { return Find<QLineEdit>(name)->text(); }
  QStringList Log() { return form->Log()->Lines(); }
  bool LogHas(const QString& line) { return Log().contains(line); }
  // Paints the two pointers with the window's own DrawArrows, geometry and overlay size, so
  // overlays can be compared pixel for pixel. The order is target, then actual, the reverse of a
  // report: "#5,7" is checked with Expected(7, 5).
  QImage Expected(double target, double actual) {
    QImage img(form->Overlay().size(), QImage::Format_RGB32);
    DrawArrows(img, form->Geometry(), target, actual);
    return img;
  }
  QWidget* Image2() { return Find<QWidget>("Image2"); }
};

// --- the window --------------------------------------------------------------------------

struct ControlCase {
  const char* name;
  QRect geometry;  // in the client area below the menu bar; empty size: a label's position
};

TEST_F(ClientWindowTest, ControlsSitWhereTheyAreDesigned) {
  StartConnected();
  EXPECT_TRUE(form->windowTitle().startsWith("Motorsteuerung Client V1.0"));
  EXPECT_EQ(form->size(), QSize(347, 578));
  QWidget* client = Find<QWidget>("ClientArea");
  // Positions are relative to ClientArea. Image1 and Image2 have the same rectangle on purpose:
  // one holds the face, the other takes the mouse and the pointers lie over the face.
  for (const ControlCase& c : {
           ControlCase{"bStop", {128, 94, 75, 25}}, ControlCase{"bLinks", {24, 112, 75, 27}},
           ControlCase{"bRechts", {232, 114, 75, 25}}, ControlCase{"TrackBar1", {32, 150, 273, 33}},
           ControlCase{"eIst", {64, 188, 41, 24}}, ControlCase{"esoll", {256, 188, 41, 21}},
           ControlCase{"Image1", {32, 220, 270, 270}}, ControlCase{"Image2", {32, 220, 270, 270}},
           ControlCase{"Panel1", {0, 2, 347, 32}}, ControlCase{"LFast", {16, 152, 0, 0}},
           ControlCase{"lSlow", {312, 152, 0, 0}}, ControlCase{"lIst", {32, 192, 0, 0}},
           ControlCase{"lSoll", {216, 192, 0, 0}}}) {
    QWidget* w = Find<QWidget>(c.name);
    ASSERT_NE(w, nullptr);
    // mapTo brings the widget's origin into ClientArea coordinates, even if its direct parent is
    // another widget such as a panel.
    const QRect at(w->mapTo(client, QPoint(0, 0)), w->size());
    // QRect::isEmpty is true for the 0 x 0 entries. Those labels are checked by their top left
    // corner alone, which keeps the font's text width out of the test.
    if (c.geometry.isEmpty())
      EXPECT_EQ(at.topLeft(), c.geometry.topLeft()) << c.name;
    else
      EXPECT_EQ(at, c.geometry) << c.name;
  }
  EXPECT_EQ(Find<QWidget>("Memo2")->height(), 51);
  EXPECT_TRUE(Find<QPlainTextEdit>("Memo2")->isReadOnly());
  EXPECT_EQ(Find<QPushButton>("bStop")->text(), "Stopp");
  EXPECT_EQ(Find<QLabel>("LFast")->text(), "F");
  EXPECT_EQ(Find<QLabel>("lSlow")->text(), "S");

  auto* speed = Find<QToolButton>("SpeedButton1");
  EXPECT_EQ(speed->geometry(), QRect(6, 2, 27, 28));
  EXPECT_EQ(speed->focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(speed->icon().pixmap(24, 24).isNull());
  const QImage face = Find<QLabel>("Image1")->pixmap().toImage();
  EXPECT_EQ(face.size(), QSize(270, 270));
  // The mask drops the alpha byte, so the comparison is between colours alone.
  EXPECT_EQ(face.pixel(1, 1) & 0xFFFFFF, 0xC0C0C0u);

  auto* slider = Find<QSlider>("TrackBar1");
  EXPECT_EQ(slider->minimum(), 0);
  EXPECT_EQ(slider->maximum(), 10);
  EXPECT_EQ(slider->tickInterval(), 1);
  EXPECT_EQ(slider->tickPosition(), QSlider::TicksBelow);

  EXPECT_EQ(Find<QLabel>("StatusPanel0")->width(), 300);
  EXPECT_EQ(Find<QLabel>("StatusPanel1")->width(), 50);
  EXPECT_EQ(Find<QMenu>("Verbindung1")->title(), "&Verbindung");
  EXPECT_EQ(Find<QMenu>("Optionen1")->title(), "&Optionen");
  QStringList items;
  // Separators become "-", which lets one list comparison check texts, order and grouping
  // together.
  for (QAction* a : Find<QMenu>("Verbindung1")->actions()) items << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(items, (QStringList{"&Connect...", "&Disconnect", "-", "E&xit"}));
  auto* option = Find<QAction>("Positionenlaufend1");
  EXPECT_EQ(option->text(), "&Positionen laufend ");
  EXPECT_TRUE(option->isCheckable());
}

// --- configuration and password -------------------------------------------------------

TEST_F(ClientWindowTest, MissingFileLogsItAndUsesTheDefaults) {
  // The path exists as a name but the file is not created. Since ini is set before Start, Start
  // keeps it and ignores the empty text it is given.
  ini = std::make_unique<TempIni>(QByteArray(), /*create=*/false);
  Start({}, [](const SeenDialog&) { return std::optional<QString>(); });  // cancel both
  const QString path = ini->Path();
  // Fatal on purpose: the two index accesses below need both lines.
  ASSERT_GE(Log().size(), 2);
  EXPECT_EQ(Log()[0], path + " nicht gefunden, nehme Defaultwerte");
  EXPECT_EQ(Log()[1], path);
  EXPECT_EQ(form->Config().port, 1024);
  EXPECT_EQ(form->Config().timeout, 1000);
  EXPECT_TRUE(Find<QAction>("Positionenlaufend1")->isChecked());
  // No password remembered (no storage reachable): the prompt comes before the connect
  // dialog.
  ASSERT_EQ(answerer->seen.size(), 2);
  EXPECT_EQ(answerer->seen[0].objectName, "PasswordDialog");
  EXPECT_EQ(answerer->seen[1].objectName, "ConnectDialog");
}

// A "*" in the file leads to the password prompt. The typed password must reach the host and yet
// appear neither in the ini, nor in any file under the test's home, nor in the log.
TEST_F(ClientWindowTest, PromptedPasswordServesThisRunOnlyWhenNothingRemembersIt) {
  IniOptions o;
  o.password = "*";
  Start(IniText(o), [](const SeenDialog& d) {
    return d.objectName == "PasswordDialog" ? std::optional<QString>("geheim17") : d.text;
  });
  ASSERT_TRUE(host.WaitForStream("geheim17"));
  const SeenDialog& prompt = answerer->seen.at(0);
  EXPECT_EQ(prompt.title, QString::fromUtf8("Passwort für Kommunikation mit tarvex eingeben"));
  EXPECT_EQ(prompt.label, "Passwort:");
  EXPECT_EQ(prompt.text, "");
  EXPECT_EQ(prompt.echo, QLineEdit::Password);
  EXPECT_EQ(prompt.maxLength, 255);
  bool said = false;
  // The line is matched by its beginning, so whatever follows that text in the log does not matter
  // here.
  for (const QString& line : Log())
    said |= line.startsWith(QString::fromUtf8("Passwort nur für diesen Lauf, nicht gemerkt"));
  EXPECT_TRUE(said) << Log().join('\n').toStdString();
  EXPECT_FALSE(ini->Content().contains("geheim17"));
  EXPECT_FALSE(AnyFileHolds(IsolatedHome(), "geheim17"));
  EXPECT_FALSE(Log().join('\n').contains("geheim17"));
}

TEST_F(ClientWindowTest, CancelledPromptSendsNothingAndTheLoginFails) {
  IniOptions o;
  o.password = "*";
  // A short non-zero timeout is needed for the outcome: with 0 no login check takes place and the
  // wait for an exit code would run out.
  o.timeout = 200;
  Start(IniText(o), [](const SeenDialog& d) {
    return d.objectName == "PasswordDialog" ? std::nullopt : std::optional<QString>(d.text);
  });
  ASSERT_TRUE(WaitUntil([&] { return exitCode.has_value(); }));
  EXPECT_EQ(*exitCode, 1);
  EXPECT_TRUE(host.messages.isEmpty());
}

TEST_F(ClientWindowTest, PasswordFromTheFileIsUsedWithoutPrompt) {
  IniOptions o;
  // The quotes belong to the ini syntax. What goes to the host is the text between them, with its
  // blank.
  o.password = "'Mein Pass'";
  Start(IniText(o));
  ASSERT_TRUE(host.WaitForStream("Mein Pass"));
  EXPECT_FALSE(answerer->Saw("PasswordDialog"));
}

// --- connect dialog, connection, login -------------------------------------------------

TEST_F(ClientWindowTest, CancelledConnectDialogLeavesTheWindowUsable) {
  IniOptions o;
  o.server = "127.0.0.1";
  o.timeout = 300;
  // An empty optional stands for Cancel. With a password in the file the connect dialog is the
  // single dialog that appears.
  Start(IniText(o), [](const SeenDialog&) { return std::optional<QString>(); });
  ASSERT_EQ(answerer->seen.size(), 1);
  const SeenDialog& d = answerer->seen[0];
  EXPECT_EQ(d.title, "Computer to connect to");
  EXPECT_EQ(d.label, "Address Name:");
  EXPECT_EQ(d.text, "127.0.0.1");
  // Gives a connection that should not happen time to show up at the host before its absence is
  // checked.
  QTest::qWait(100);
  EXPECT_FALSE(host.Connected());
  // No connection means no running login check, although Timeout is 300. Otherwise the window
  // would end itself with a login error while the user still decides.
  EXPECT_FALSE(Find<QTimer>("Timer1")->isActive());
  EXPECT_TRUE(form->isVisible());

  // From here the dialog is confirmed with the offered name. The tool button asks again, which
  // makes it the second dialog seen.
  answerer->answer = [](const SeenDialog& d) { return std::optional<QString>(d.text); };
  Find<QToolButton>("SpeedButton1")->click();
  ASSERT_TRUE(host.WaitForStream("pw"));
  EXPECT_EQ(answerer->seen.size(), 2);
  EXPECT_TRUE(Find<QTimer>("Timer1")->isActive());
}

TEST_F(ClientWindowTest, StatusNamesThePeerFoundByReverseLookup) {
  StartConnected();
  const QHostInfo info = QHostInfo::fromName(QStringLiteral("127.0.0.1"));
  // For an address without a name, QHostInfo gives back the address itself as hostName. The window
  // is then expected to show "connected to " with nothing behind it.
  const QString name = info.hostName() == "127.0.0.1" ? QString() : info.hostName();
  auto* panel = Find<QLabel>("StatusPanel0");
  EXPECT_TRUE(WaitUntil([&] { return panel->text() == "connected to " + name; }))
      << panel->text().toStdString();
}

struct ErrorCase {
  const char* server;
  bool closedPort;
};
// Lets gtest print a failing case as readable text instead of the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const ErrorCase& c) {
  return os << c.server << (c.closedPort ? " closed port" : "");
}
class ConnectErrorTest : public ClientWindowTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ConnectErrorTest, IsLoggedWithoutABox) {
  IniOptions o;
  o.server = GetParam().server;
  if (GetParam().closedPort) {
    // Listening on port 0 obtains a free port from the system. The probe closes at the end of this
    // block, so the client then meets a port on which nobody listens.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    o.port = probe.serverPort();
  }
  Start(IniText(o));
  const QString line = QStringLiteral("Error connecting to : ") + QString::fromLatin1(GetParam().server);
  // The long limit is for the unknown host name, whose lookup can take several seconds before it
  // fails.
  EXPECT_TRUE(WaitUntil([&] { return LogHas(line); }, 15000)) << Log().join('\n').toStdString();
  EXPECT_EQ(answerer->seen.size(), 1);  // the connect dialog only
  // A failed connection is not a failed login: the program goes on running.
  EXPECT_FALSE(exitCode.has_value());
}
INSTANTIATE_TEST_SUITE_P(Cases, ConnectErrorTest,
                         ::testing::Values(ErrorCase{"127.0.0.1", true},
                                           ErrorCase{"no-such-host.invalid", false}));

TEST_F(ClientWindowTest, AcceptedLoginAsksForThePositionThenForReports) {
  // The script sees each message from the client and returns the answer to it. An empty result
  // leaves the message unanswered, here the "P" and the "SendChanges".
  host.script = [](const QByteArray& m) { return m == "pw" ? kAccepted : QByteArray(); };
  IniOptions o;
  o.timeout = 300;
  StartConnected(o);
  ASSERT_TRUE(host.WaitForStream("pwPSendChanges"));
  // Two separate writes: glued together the host would refuse "PSendChanges".
  EXPECT_EQ(host.messages, (QList<QByteArray>{"pw", "P", "SendChanges"}));
  EXPECT_TRUE(form->Authorized());
  EXPECT_TRUE(LogHas("Sollwert einstellen  => roter Pfeil anclicken und mit Maus drehen"));
  EXPECT_TRUE(LogHas("ok, Zugang erlaubt"));
  EXPECT_FALSE(exitCode.has_value());
}

// Calls `seen` whenever the watched object is about to handle an event of `type`.
class EventWatch : public QObject {
 public:
  // The watcher must be destroyed before anything that its callback refers to. Qt removes the
  // event filter by itself when the watcher goes.
  EventWatch(QObject* watched, QEvent::Type type, std::function<void()> seen)
      : type_(type), seen_(std::move(seen)) {
    watched->installEventFilter(this);
  }
  // Runs before the watched object handles the event, so the callback sees the state prior to the
  // handler. Returning false lets the event continue; true would swallow it and the login timer
  // would have no effect.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_) seen_();
    return false;
  }

 private:
  QEvent::Type type_;
  std::function<void()> seen_;
};

// Timeout=5000 gives the login five seconds: a host that grants it at 4.9 s gets in. The
// test's clock starts when the connection is established (before the window starts its
// timer) and is read when the timer's event reaches the timer, the moment of the decision.
TEST_F(ClientWindowTest, LoginTimerDecidesNoEarlierThanItsInterval) {
  constexpr qint64 kTimeoutMs = 5000;
  // 100 ms before the end: late enough that a timer firing too early would refuse this login,
  // early enough to count as granted in time.
  constexpr qint64 kGrantAtMs = 4900;
  constexpr qint64 kNsPerMs = 1000000;
  QElapsedTimer sinceConnected;
  // -1 means that the moment has not come yet; both times are set once, at the first occurrence.
  qint64 authorizedAtNs = -1;
  qint64 decidedAtNs = -1;
  bool authorizedAtDecision = false;
  std::unique_ptr<EventWatch> decision;
  // Runs before FormCreate, where connecting begins, so the hooks below are in place before the
  // first change of the socket's state.
  onBuilt = [&](TMotorForm& window) {
    auto* socket = window.findChild<QTcpSocket*>(QStringLiteral("ClientSocket"));
    auto* timer = window.findChild<QTimer*>(QStringLiteral("Timer1"));
    ASSERT_NE(socket, nullptr);
    ASSERT_NE(timer, nullptr);
    // stateChanged comes before connected, whose handler starts the login timer.
    QObject::connect(socket, &QAbstractSocket::stateChanged, [&](QAbstractSocket::SocketState s) {
      // The clock has to run before "pw" arrives, since the host's script computes the rest of the
      // waiting time from it.
      if (s == QAbstractSocket::ConnectedState) sinceConnected.start();
    });
    // Qt calls slots in the order they were connected. A handler that the window connected while
    // it was built has therefore already processed the text when Authorized() is asked here.
    QObject::connect(socket, &QIODevice::readyRead, [&] {  // after the window's own handler
      if (authorizedAtNs < 0 && form->Authorized()) authorizedAtNs = sinceConnected.nsecsElapsed();
    });
    decision = std::make_unique<EventWatch>(timer, QEvent::Timer, [&] {
      // Later timer events, such as the one for the choice of reports, must not overwrite the
      // moment of the login decision.
      if (decidedAtNs >= 0) return;
      decidedAtNs = sinceConnected.nsecsElapsed();
      // Read before the window's own handler runs, so this is the state on which the decision is
      // based.
      authorizedAtDecision = form->Authorized();
    });
  };
  QTimer grant;
  grant.setSingleShot(true);
  // Qt's default coarse timer may be off by 5 percent, up to 245 ms at 4900. The grant could then
  // come at 5145 ms, after the interval.
  grant.setTimerType(Qt::PreciseTimer);
  QObject::connect(&grant, &QTimer::timeout, [&] { host.Send(kAccepted); });
  host.script = [&](const QByteArray& m) {
    // Waits for what is left of the 4900 ms: if "pw" arrives 12 ms after the connection, the timer
    // gets 4888. The lower bound of 0 covers a machine so slow that the moment has passed.
    if (m == "pw") grant.start(int(std::max<qint64>(0, kGrantAtMs - sinceConnected.elapsed())));
    return QByteArray();
  };
  IniOptions o;
  o.timeout = int(kTimeoutMs);
  StartConnected(o);
  // Ten seconds beyond the interval, so a loaded machine delays the test instead of failing it.
  ASSERT_TRUE(WaitUntil([&] { return decidedAtNs >= 0; }, int(kTimeoutMs) + 10000));

  // Compared in nanoseconds to avoid rounding. A coarse timer may fire 5 percent early, here at
  // 4750 ms, before the grant at 4900; this check catches that.
  EXPECT_GE(decidedAtNs, kTimeoutMs * kNsPerMs)
      << "decided after " << decidedAtNs / kNsPerMs << " ms of " << kTimeoutMs;
  // Whether the login must hold depends on when the window really took in the grant, not on when
  // it was planned.
  if (authorizedAtNs >= 0 && authorizedAtNs < kTimeoutMs * kNsPerMs) {
    // Granted within the interval: the login holds.
    EXPECT_TRUE(authorizedAtDecision);
    EXPECT_TRUE(host.WaitForStream("pwPSendChanges"));
    EXPECT_FALSE(exitCode.has_value());
  } else {
    // If no grant was taken in at all, the -1 divided by 1000000 gives 0 ms in this note.
    std::cerr << "note: the grant came after the interval on this loaded machine ("
              << authorizedAtNs / kNsPerMs << " ms); only the decision's time is checked\n";
  }
}

TEST_F(ClientWindowTest, ReportChoiceFollowsTheAnswerToP) {
  // Here "P" gets a position at once. The choice of reports follows it, and with sendChanges at 0
  // it reads "NoChanges".
  host.script = [](const QByteArray& m) {
    if (m == "pw") return kAccepted;
    if (m == "P") return QByteArray("#10,20");
    return QByteArray();
  };
  IniOptions o;
  o.timeout = 200;
  o.sendChanges = 0;
  StartConnected(o);
  ASSERT_TRUE(host.WaitForStream("pwPNoChanges"));
  EXPECT_EQ(host.messages, (QList<QByteArray>{"pw", "P", "NoChanges"}));
  // 0xB0 is the degree sign in Latin-1. As UTF-8 the single byte would be invalid, hence
  // fromLatin1 here and in the other field checks.
  EXPECT_EQ(Text("eIst"), QString::fromLatin1("10\xB0"));
}

TEST_F(ClientWindowTest, ReportChoiceWaitsForPWhenNoAnswerComes) {
  QElapsedTimer sinceP;
  host.script = [&](const QByteArray& m) {
    // Starts when "P" arrives at the host, the earliest point from which the client's wait can be
    // measured here.
    if (m == "P") sinceP.start();
    return m == "pw" ? kAccepted : QByteArray();
  };
  IniOptions o;
  o.timeout = 200;
  StartConnected(o);
  ASSERT_TRUE(host.WaitForStream("pwPSendChanges"));
  EXPECT_EQ(host.messages.size(), 3);
  // With no answer to "P", the client lets another Timeout of 200 ms pass before it sends its
  // choice.
  EXPECT_GE(sinceP.elapsed(), 200);
}

TEST_F(ClientWindowTest, AcceptanceWithAReportInTheSameReadCountsAsLogin) {
  host.script = [](const QByteArray& m) {
    // Both texts go out in one write. Behind other text a "#" is no report, as the case "x#1,2"
    // below shows, but behind the acceptance it must be read as one: actual 5, target 7.
    return m == "pw" ? kAccepted + "#5,7" : QByteArray();
  };
  IniOptions o;
  o.timeout = 300;
  StartConnected(o);
  ASSERT_TRUE(host.WaitForStream("pwPSendChanges"));
  EXPECT_TRUE(form->Authorized());
  EXPECT_FALSE(exitCode.has_value());
  EXPECT_EQ(Text("eIst"), QString::fromLatin1("5\xB0"));
  EXPECT_EQ(Text("esoll"), QString::fromLatin1("7\xB0"));
  EXPECT_EQ(form->Overlay(), Expected(7, 5));
}

TEST_F(ClientWindowTest, RefusedPasswordEndsTheProgramWithCodeOne) {
  // The refusal is returned whatever the client sends. The window logs it, and the login check
  // after 200 ms then finds no authorization.
  host.script = [](const QByteArray&) { return QByteArray("kein Zugang erlaubt"); };
  IniOptions o;
  o.timeout = 200;
  StartConnected(o);
  ASSERT_TRUE(WaitUntil([&] { return exitCode.has_value(); }));
  EXPECT_EQ(*exitCode, 1);
  EXPECT_TRUE(LogHas("kein Zugang erlaubt"));
  // Fatal, because the next line takes the last dialog seen and needs it to be there.
  ASSERT_TRUE(answerer->Saw("LoginError"));
  const SeenDialog& box = answerer->seen.last();
  EXPECT_EQ(box.title, "Error");
  EXPECT_EQ(box.text, "Passwort falsch oder Timeout");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(host.messages, (QList<QByteArray>{"pw"}));  // no "P" after a failed login
}

TEST_F(ClientWindowTest, FailedLoginEndsTheApplicationsEventLoopWithCodeOne) {
  host.script = [](const QByteArray&) { return QByteArray("kein Zugang erlaubt"); };
  IniOptions o;
  // QCoreApplication::exit does nothing while no event loop runs, so the failure has to come after
  // exec() below has started; 300 ms leaves room for that.
  o.timeout = 300;
  Start(IniText(o), {}, /*ownExit=*/true);  // the program's own exit path
  QTimer bound;  // ends with the test, so it never reaches a later one
  bound.setSingleShot(true);
  // Ends a loop that would otherwise hang. The code 99 differs from the expected 1, so this way
  // out fails the test.
  QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  bound.start(10000);
  EXPECT_EQ(QApplication::exec(), 1);
  EXPECT_TRUE(answerer->Saw("LoginError"));
}

TEST_F(ClientWindowTest, EmptyPasswordSendsNothingAndTimesOut) {
  IniOptions o;
  o.password = "";
  o.timeout = 200;
  // Start instead of StartConnected: no text will arrive to wait for, and the exit code is the
  // event to wait on.
  Start(IniText(o));
  ASSERT_TRUE(WaitUntil([&] { return exitCode.has_value(); }));
  EXPECT_EQ(*exitCode, 1);
  EXPECT_TRUE(host.Connected());
  EXPECT_TRUE(host.messages.isEmpty());
}

TEST_F(ClientWindowTest, TimeoutZeroChecksNoLoginAndSendsNoP) {
  host.script = [](const QByteArray&) { return QByteArray("kein Zugang erlaubt"); };
  StartConnected();  // Timeout=0
  // Longer than the default timeout of 1000 ms, so a Timeout of 0 that was replaced by the default
  // would show up as a login error.
  QTest::qWait(1200);
  EXPECT_FALSE(exitCode.has_value());
  EXPECT_FALSE(answerer->Saw("LoginError"));
  EXPECT_EQ(host.messages, (QList<QByteArray>{"pw"}));
}

// --- position reports ---------------------------------------------------------------------

struct ReportCase {
  const char* text;
  // The values behind the display, as angles within one turn. They are listed apart from the field
  // texts and the drawing because a faulty report changes some of them and leaves others.
  int ist, soll;
  const char* eIst;
  const char* esoll;
  double drawnTarget, drawnActual;
};
std::ostream& operator<<(std::ostream& os, const ReportCase& c) { return os << c.text; }
class ReportTest : public ClientWindowTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportTest, ShowsTheLastValidReport) {
  const ReportCase& c = GetParam();
  StartConnected();
  // Sets a known state first. Whatever the second report leaves alone still shows 20 and 30, which
  // tells "unchanged" from "set to 0".
  ASSERT_TRUE(Deliver("#20,30"));
  // Deliver waits for the log, which takes in texts that are no report as well, so the ignored
  // cases end their wait too.
  ASSERT_TRUE(Deliver(c.text));
  EXPECT_EQ(form->IstAngle(), c.ist);
  EXPECT_EQ(form->SollAngle(), c.soll);
  EXPECT_EQ(Text("eIst"), QString::fromLatin1(c.eIst));
  EXPECT_EQ(Text("esoll"), QString::fromLatin1(c.esoll));
  EXPECT_EQ(form->Overlay(), Expected(c.drawnTarget, c.drawnActual));
}
// Of several reports in one read the last counts: "#1,2#3,4" gives 3 and 4. Angles are brought
// into one turn, 370 - 360 = 10 and -90 + 360 = 270. A number with a fault updates its value but
// not the display: "#12x,30" leaves ist at 12 while field and pointer stay at 20.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportTest,
    ::testing::Values(ReportCase{"#12,30", 12, 30, "12\xB0", "30\xB0", 30, 12},
                      ReportCase{"#13,300", 13, 300, "13\xB0", "300\xB0", 300, 13},
                      ReportCase{"#1,2#3,4", 3, 4, "3\xB0", "4\xB0", 4, 3},
                      ReportCase{"#12,30#13,30", 13, 30, "13\xB0", "30\xB0", 30, 13},
                      // no comma: the target becomes 0, field and drawing stay
                      ReportCase{"#77", 77, 0, "77\xB0", "30\xB0", 30, 20},
                      // a faulty number stops there, keeping the value read so far
                      ReportCase{"#12x,30", 12, 30, "20\xB0", "30\xB0", 30, 20},
                      ReportCase{"#5,9x", 5, 9, "5\xB0", "30\xB0", 30, 20},
                      ReportCase{"#,40", 0, 30, "20\xB0", "30\xB0", 30, 20},
                      ReportCase{"ok Goto 90", 20, 30, "20\xB0", "30\xB0", 30, 20},
                      ReportCase{"x#1,2", 20, 30, "20\xB0", "30\xB0", 30, 20},
                      // shaft positions of a travel beyond one turn ([HEADING] on the
                      // host): the Ist field shows the position, the dial its heading
                      ReportCase{"#370,380", 10, 20, "370\xB0", "20\xB0", 20, 10},
                      ReportCase{"#-90,-45", 270, 315, "-90\xB0", "315\xB0", 315, 270}));

TEST_F(ClientWindowTest, ReportWithoutTargetThenAClickSendsNZero) {
  StartConnected();
  ASSERT_TRUE(Deliver("#20,30"));
  ASSERT_TRUE(Deliver("#77"));
  // Forgets the password received so far, so the expected text starts with the click.
  host.stream.clear();
  // The point is off the kite, so nothing is turned; the release sends the current target. That is
  // 0 after "#77", although the field still shows 30.
  QTest::mouseClick(Image2(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(host.WaitForStream("N0"));
}

TEST_F(ClientWindowTest, EmptyReadLogsAnEmptyLineAndIsNoReport) {
  StartConnected();
  ASSERT_TRUE(Deliver("#20,30"));
  const int before = Log().size();
  // Called directly, because a socket with nothing to read gives no signal that would lead here.
  form->ClientSocketRead();  // nothing available
  ASSERT_EQ(Log().size(), before + 1);
  EXPECT_EQ(Log().last(), "");
  EXPECT_EQ(form->IstAngle(), 20);
  EXPECT_EQ(form->SollAngle(), 30);
}

TEST_F(ClientWindowTest, ReadIsCutTo255Characters) {
  StartConnected();
  // 4 + 300 = 304 characters, of which 255 stay: "#1,2" and 251 times "z".
  const QByteArray longText = "#1,2" + QByteArray(300, 'z');
  host.Send(longText);
  // Deliver cannot serve here: it waits for a log line equal to the whole text, and the shortened
  // line is not.
  ASSERT_TRUE(WaitUntil([&] { return !Log().isEmpty() && Log().last().startsWith("#1,2"); }));
  EXPECT_EQ(Log().last().size(), 255);
}

// --- commands ---------------------------------------------------------------------------

TEST_F(ClientWindowTest, ButtonsSliderAndMenuSendTheirCommands) {
  StartConnected();  // not logged in: commands go out all the same
  QByteArray expected = "pw";
  // The expected stream grows with every step, "pw", "pwL", "pwLR" and so on, so the order of the
  // commands is checked along with their text.
  auto step = [&](const std::function<void()>& act, const QByteArray& sent) {
    act();
    expected += sent;
    EXPECT_TRUE(host.WaitForStream(expected)) << "expected " << sent.toStdString() << ", stream "
                                              << host.stream.toStdString();
  };
  step([&] { Find<QPushButton>("bLinks")->click(); }, "L");
  step([&] { Find<QPushButton>("bRechts")->click(); }, "R");
  step([&] { Find<QPushButton>("bStop")->click(); }, "S");
  step([&] { Find<QSlider>("TrackBar1")->setValue(3); }, "V3");
  // A step from 3 to 4 without a key or a drag. Such a change sends its value once, with no
  // repetition at the end of a gesture.
  step([&] { Find<QSlider>("TrackBar1")->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, "V4");
  // Anything sent by this entry would stand before "NoChanges" in the next step's stream; the
  // check of the connection at the end covers the rest.
  Find<QAction>("Disconnect1")->trigger();  // has no action
  step([&] { Find<QAction>("Positionenlaufend1")->trigger(); }, "NoChanges");
  EXPECT_FALSE(Find<QAction>("Positionenlaufend1")->isChecked());
  EXPECT_TRUE(host.Connected());
}

// The slider sends its position at every change, and once more when a drag or a key
// press ends. The stop button's "S" closes each case: what came before it is all there is.
struct SliderCase {
  // Also used as the name of the generated test, so it must be unique and consist of letters and
  // digits.
  const char* name;
  int start;
  void (*act)(QSlider*);
  // What the gesture alone sends, without the "S" that closes the case.
  const char* sent;
};
std::ostream& operator<<(std::ostream& os, const SliderCase& c) { return os << c.name; }
class SliderTest : public ClientWindowTest, public ::testing::WithParamInterface<SliderCase> {};

TEST_P(SliderTest, SendsEachPositionAndRepeatsItWhenTheGestureEnds) {
  const SliderCase& c = GetParam();
  StartConnected();
  auto* slider = Find<QSlider>("TrackBar1");
  slider->setValue(c.start);
  // Setting 5 sends "V5", but setting 0 on a slider that stands at 0 is no change and sends
  // nothing. The wait keeps the preparation out of the stream that is cleared next.
  ASSERT_TRUE(host.WaitForStream(c.start == 0 ? QByteArray("pw") : "pwV" + QByteArray::number(c.start)));
  host.stream.clear();
  c.act(slider);
  Find<QPushButton>("bStop")->click();
  EXPECT_TRUE(host.WaitForStream(QByteArray(c.sent) + "S")) << "stream " << host.stream.toStdString();
}
using testsupport::DragSliderHandle;
using testsupport::PressAndReleaseKey;
// A held key counts as one press and two repeats, "V1V2V3", and its release adds "V3". The left
// arrow at 0 changes nothing, so the release alone sends "V0". Page down moves by 1, from 5 to 4,
// while End jumps to 10 in a single change.
INSTANTIATE_TEST_SUITE_P(
    Cases, SliderTest,
    ::testing::Values(
        SliderCase{"RightArrowFromZero", 0, [](QSlider* s) { PressAndReleaseKey(s, Qt::Key_Right); }, "V1V1"},
        SliderCase{"LeftArrowAtZeroOnlyEnds", 0, [](QSlider* s) { PressAndReleaseKey(s, Qt::Key_Left); }, "V0"},
        SliderCase{"RightArrowHeldRepeatsTwice", 0,
                   [](QSlider* s) { PressAndReleaseKey(s, Qt::Key_Right, 2); }, "V1V2V3V3"},
        SliderCase{"PageDownFromFive", 5, [](QSlider* s) { PressAndReleaseKey(s, Qt::Key_PageDown); }, "V4V4"},
        SliderCase{"EndFromZero", 0, [](QSlider* s) { PressAndReleaseKey(s, Qt::Key_End); }, "V10V10"},
        SliderCase{"LetterKeySendsNothing", 5, [](QSlider* s) { PressAndReleaseKey(s, Qt::Key_A); }, ""},
        SliderCase{"DragFromZeroToThree", 0, [](QSlider* s) { DragSliderHandle(s, 3); }, "V1V2V3V3"},
        SliderCase{"DragFromFiveToThree", 5, [](QSlider* s) { DragSliderHandle(s, 3); }, "V4V3V3"}),
    [](const ::testing::TestParamInfo<SliderCase>& info) { return std::string(info.param.name); });

TEST_F(ClientWindowTest, OptionToggleIsWrittenAndReadAtTheNextStart) {
  StartConnected();
  Find<QAction>("Positionenlaufend1")->trigger();
  ASSERT_TRUE(host.WaitForStream("pwNoChanges"));
  // Both spellings of the key are accepted; the value below [MOTOR] is what counts.
  EXPECT_TRUE(ini->Content().contains("[MOTOR]\nSendchanges=0\n") ||
              ini->Content().contains("[MOTOR]\nSendChanges=0\n"))
      << ini->Content().toStdString();
  // The first client is gone before the second starts. The ini object stays, so Start ignores its
  // empty argument and the new window reads the file that the first one wrote.
  form.reset();
  Start({});
  EXPECT_FALSE(Find<QAction>("Positionenlaufend1")->isChecked());
}

TEST_F(ClientWindowTest, ExitClosesTheConnectionAndTheWindow) {
  StartConnected();
  ASSERT_TRUE(host.Connected());
  Find<QAction>("Exit1")->trigger();
  EXPECT_FALSE(form->isVisible());
  // The window is hidden at once, but the host learns of the closed connection through the event
  // loop and has to be waited for.
  EXPECT_TRUE(WaitUntil([&] { return !host.Connected(); }));
}

TEST_F(ClientWindowTest, HostClosingTheConnectionShowsNothing) {
  StartConnected();
  const QString status = Find<QLabel>("StatusPanel0")->text();
  const int lines = Log().size();
  host.Close();
  auto* socket = Find<QTcpSocket>("ClientSocket");
  // The client's socket is watched, not the host's, because the client notices the close later
  // than the host performs it.
  ASSERT_TRUE(WaitUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; }));
  QCoreApplication::processEvents();  // whatever the close may still post
  EXPECT_EQ(Log().size(), lines);
  Find<QPushButton>("bLinks")->click();  // not sent: the connection is closed
  // Time for an error or an exit that the press on a closed connection might set off.
  QTest::qWait(50);
  EXPECT_FALSE(exitCode.has_value());
}

// --- the dial ----------------------------------------------------------------------------

TEST_F(ClientWindowTest, StartUpPointsBothPointersUp) {
  StartConnected();
  EXPECT_EQ(Text("esoll"), QString::fromLatin1("0\xB0"));
  EXPECT_EQ(form->Overlay(), Expected(0, 0));
  // The dial's centre is (135, 135). 115 pixels above it lies the blue arrow of the actual
  // position, 75 above it the red kite of the target.
  EXPECT_EQ(form->Overlay().pixel(135, 20), 0xFF0000FFu);
  EXPECT_EQ(form->Overlay().pixel(135, 60), kKiteRed);
}

TEST_F(ClientWindowTest, ComposedDialShowsTheFaceThroughBlack) {
  StartConnected();
  // The rectangle is the dial's place in ClientArea, so the picture holds face and pointers as the
  // user sees them and its coordinates match those of the overlay.
  const QImage shot = Find<QWidget>("ClientArea")->grab(QRect(32, 220, 270, 270)).toImage();
  EXPECT_EQ(shot.pixel(135, 60) & 0xFFFFFF, 0xFF0000u);  // the kite
  EXPECT_EQ(shot.pixel(135, 20) & 0xFFFFFF, 0x0000FFu);  // the arrow
  EXPECT_EQ(shot.pixel(2, 2) & 0xFFFFFF, 0xC0C0C0u);     // the face's background
}

struct DragCase {
  // Where the mouse is dragged to, in Image2's coordinates.
  QPoint to;
  // Clockwise from straight up around (135, 135): (235, 135) lies 100 to the right and gives 90,
  // (85, 85) lies 50 left and 50 up and gives 315.
  int angle;
};

TEST_F(ClientWindowTest, DraggingTheKiteTurnsTheTargetAndReleaseSendsIt) {
  StartConnected();
  const DialGeometry& g = form->Geometry();
  host.stream.clear();
  QByteArray expected;
  int target = 0;
  for (const DragCase& c : {DragCase{{235, 135}, 90}, DragCase{{85, 85}, 315},
                            DragCase{{185, 185}, 135}, DragCase{{135, 235}, 180}}) {
    // The kite stands where the previous round left it, so the grip is computed from the current
    // target, turned from degrees into radians. A fixed point would miss the kite from the second
    // round on.
    const QPoint grip = g.Point(target / 180.0 * M_PI, 40);  // inside the kite
    // A drag starts on the kite's red alone. Stopping here tells a misplaced grip from a drag that
    // does not work.
    ASSERT_EQ(form->Overlay().pixel(grip), kKiteRed) << "target " << target;
    QTest::mousePress(Image2(), Qt::LeftButton, {}, grip);
    // A move with the button held names no button as its cause but lists the left one among those
    // pressed.
    QMouseEvent move(QEvent::MouseMove, QPointF(c.to), Image2()->mapToGlobal(QPointF(c.to)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Image2(), &move);
    EXPECT_EQ(form->SollAngle(), c.angle);
    EXPECT_EQ(Text("esoll"), QString::number(c.angle) + QChar(0xB0));
    // Checked before the release: field, angle and drawing follow the mouse during the drag, while
    // the command goes out when the button is let go.
    EXPECT_EQ(form->Overlay(), Expected(c.angle, 0));
    QTest::mouseRelease(Image2(), Qt::LeftButton, {}, c.to);
    expected += "N" + QByteArray::number(c.angle);
    EXPECT_TRUE(host.WaitForStream(expected)) << host.stream.toStdString();
    target = c.angle;
  }
}

TEST_F(ClientWindowTest, PressOffTheKiteStartsNoDrag) {
  StartConnected();
  host.stream.clear();
  // The move to (235, 135) would turn the target to 90 if either press had started a drag.
  for (QPoint press : {QPoint(10, 10), QPoint(135, 20)}) {  // black, blue
    QTest::mousePress(Image2(), Qt::LeftButton, {}, press);
    QMouseEvent move(QEvent::MouseMove, QPointF(235, 135), Image2()->mapToGlobal(QPointF(235, 135)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Image2(), &move);
    QTest::mouseRelease(Image2(), Qt::LeftButton, {}, QPoint(235, 135));
    EXPECT_EQ(form->SollAngle(), 0);
  }
  // Each release of the left button sends the target even without a drag, hence one "N0" for each
  // of the two presses.
  EXPECT_TRUE(host.WaitForStream("N0N0"));
  // The right button on the kite starts no drag either.
  QTest::mousePress(Image2(), Qt::RightButton, {}, QPoint(135, 60));
  // The held button is now the right one, in the event as well, so the move matches the press
  // before it.
  QMouseEvent move(QEvent::MouseMove, QPointF(235, 135), Image2()->mapToGlobal(QPointF(235, 135)),
                   Qt::NoButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(Image2(), &move);
  EXPECT_EQ(form->SollAngle(), 0);
}

struct FieldCase {
  const char* text;
  const char* shown;  // the field afterwards
  // The number in the command, and the window's target angle afterwards.
  int sent;
  // Whether the text is refused, which the log shows as "wat dat".
  bool watDat;
  double drawn;  // the target the kite shows
};
std::ostream& operator<<(std::ostream& os, const FieldCase& c) {
  return os << "'" << testsupport::CaseName(c.text) << "'";
}
class TargetFieldTest : public ClientWindowTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(TargetFieldTest, EnterReadsTheTargetAndSendsIt) {
  const FieldCase& c = GetParam();
  StartConnected();
  auto* field = Find<QLineEdit>("esoll");
  // Sets a target of 120 first, so a refused text that falls back to the previous target differs
  // from one that is read as 0.
  field->setText(QStringLiteral("120"));
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(host.WaitForStream("pwN120"));
  const int logLines = Log().size();

  field->setText(QString::fromLatin1(c.text));
  QTest::keyClick(field, Qt::Key_Return);
  // Enter sends a command in either case: a refused text repeats the old target and gives
  // "pwN120N120".
  EXPECT_TRUE(host.WaitForStream("pwN120N" + QByteArray::number(c.sent))) << host.stream.toStdString();
  EXPECT_EQ(field->text(), QString::fromLatin1(c.shown));
  EXPECT_EQ(form->SollAngle(), c.sent);
  // The log must have grown and end with the message. For accepted texts the same expression has
  // to be false.
  EXPECT_EQ(Log().size() > logLines && Log().last() == "wat dat", c.watDat);
  EXPECT_EQ(form->Overlay(), Expected(c.drawn, 0));
}
// Values are brought into one turn: 400 becomes 40, -90 becomes 270. For 44.5 the three outputs
// differ: the command carries 44, the field shows 45 and the kite is drawn at 44.5. A leading
// blank, an exponent and one degree sign at the end are accepted, a blank at the end or a second
// degree sign is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, TargetFieldTest,
    ::testing::Values(FieldCase{"90", "90\xB0", 90, false, 90},
                      FieldCase{"400\xB0", "40\xB0", 40, false, 40},
                      FieldCase{"-90", "270\xB0", 270, false, 270},
                      FieldCase{"44.5", "45\xB0", 44, false, 44.5},
                      FieldCase{" 1e2\xB0", "100\xB0", 100, false, 100},
                      FieldCase{".", "0\xB0", 0, false, 0},
                      // not numbers: "wat dat", the previous target again, the text kept
                      FieldCase{"abc", "abc", 120, true, 120},
                      FieldCase{"\xB0", "\xB0", 120, true, 120},
                      FieldCase{"90 ", "90 ", 120, true, 120},
                      FieldCase{"90\xB0\xB0", "90\xB0\xB0", 120, true, 120}));

}  // namespace
