// The host window on its own: layout, log, start-up, local commands and options.
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <filesystem>

#include <ostream>

#include "casename.h"
#include "hostwindow_fixture.h"
#include "sliderinput.h"

namespace hosttest {
namespace {

// Operates the host window as a user at the machine would, through its buttons, slider, fields and
// menu items, and checks the log, the fields, the motor values and the configuration file. A local
// command runs inside the click or key event, so its reply can be checked at once, whereas
// positions and states come back as posted notices and have to be waited for. Settings are read
// when the window is built, so a test that needs others passes its own configuration text at the
// start.
QString Degrees(int value) { return QString::fromLatin1(std::to_string(value) + "\xB0"); }

std::int32_t CurrentPosition() {
  std::int32_t position = 0;
  motinter::ReadPosition(position);
  return position;
}

// The host acts on the release of Return, so both halves of the keystroke are sent. The text
// replaces what the field showed, including a degree sign.
void PressEnter(QLineEdit* field, const QString& text) {
  field->setText(text);
  QTest::keyPress(field, Qt::Key_Return);
  QTest::keyRelease(field, Qt::Key_Return);
}

TEST_F(HostWindowTest, ControlsSitWhereDesignedAndTakeFocusInOrder) {
  StartHost();
  EXPECT_EQ(window_->size(), QSize(717, 164));
  EXPECT_EQ(window_->pos(), QPoint(333, 121));
  EXPECT_TRUE(window_->windowTitle().contains("Motorsteuerung Host V1.0"));

  struct Placed {
    const char* name;
    QRect geometry;
  };
  for (const Placed& p :
       {Placed{"bLinks", {112, 0, 75, 25}}, Placed{"bStop", {192, 0, 75, 25}},
        Placed{"bRechts", {272, 0, 75, 25}}, Placed{"TrackBar1", {352, 0, 150, 45}},
        Placed{"eIst", {552, 0, 41, 21}}, Placed{"eSoll", {640, 0, 41, 21}}}) {
    QWidget* control = Child(p.name);
    ASSERT_NE(control, nullptr) << p.name;
    EXPECT_EQ(control->geometry(), p.geometry) << p.name;
    // Geometry is relative to the parent, so the numbers above fix the place only together with
    // the right panel.
    EXPECT_EQ(control->parentWidget()->objectName(), "Panel1") << p.name;
  }
  EXPECT_EQ(Child<QPushButton>("bLinks")->text(), "Links");
  EXPECT_EQ(Child<QPushButton>("bStop")->text(), "stopp");
  EXPECT_TRUE(Child<QPushButton>("bStop")->font().bold());
  EXPECT_EQ(Child<QPushButton>("bRechts")->text(), "Rechts");
  EXPECT_TRUE(Field("eIst")->isReadOnly());
  EXPECT_EQ(Child("Panel1")->height(), 32);
  EXPECT_EQ(Child("Bevel1")->height(), 2);
  auto* slider = Child<QSlider>("TrackBar1");
  EXPECT_EQ(slider->minimum(), 0);
  EXPECT_EQ(slider->maximum(), 10);
  EXPECT_EQ(slider->pageStep(), 2);
  EXPECT_EQ(Child<QStatusBar>("StatusBar1")->height(), 21);
  EXPECT_EQ(Child("StatusPanel0")->width(), 600);
  EXPECT_EQ(Child("StatusPanel1")->width(), 300);
  ASSERT_NE(Child<LogPane>("Memo2"), nullptr);

  // Tab order among the focusable controls, starting at bStop, which has the focus.
  EXPECT_EQ(window_->focusWidget(), Child("bStop"));
  QStringList order;
  QWidget* w = Child("bStop");
  // Seven is the number of controls that Tab can reach. The inner loop skips widgets without tab
  // focus, such as labels, and steps at least once, as it would otherwise stay on the current
  // control.
  for (int i = 0; i < 7; ++i) {
    order << w->objectName();
    do w = w->nextInFocusChain();
    while (!(w->focusPolicy() & Qt::TabFocus));
  }
  EXPECT_EQ(order,
            QStringList({"bStop", "eSoll", "eIst", "TrackBar1", "bLinks", "bRechts", "Memo2"}));
}

TEST_F(HostWindowTest, LogKeepsTheNewest25Lines) {
  StartHost();
  for (int i = 1; i <= 26; ++i) window_->WriteLn("Zeile " + std::to_string(i));
  const QStringList lines = LogLines();
  ASSERT_EQ(lines.size(), 25);
  EXPECT_EQ(lines.first(), "Zeile 2");
  EXPECT_EQ(lines.last(), "Zeile 26");
  // The pane itself shows the same lines once it has caught up.
  EXPECT_TRUE(WaitUntil([&] { return window_->Log()->toPlainText() == lines.join('\n'); }, 2000))
      << window_->Log()->toPlainText().toStdString();
  window_->ClrScr();
  EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(HostWindowTest, StartupWithModuleLogsQueriesAndListens) {
  StartHost();
  // An exact comparison: the position query made at start-up must leave no line. Its effect shows
  // in the two fields and in the "?" of the status bar.
  EXPECT_EQ(LogLines(),
            QStringList({QString::fromStdString(IniPath()), "ok, Motortreiber geladen"}));
  EXPECT_EQ(window_->ReplyText(), "");  // the reply of "P" is empty and not logged
  EXPECT_EQ(Field("eIst")->text(), Degrees(CurrentPosition()));
  EXPECT_EQ(Field("eSoll")->text(), Degrees(motinter::Target.load()));
  EXPECT_EQ(window_->StatusText(1), "?");
  EXPECT_TRUE(window_->IsListening());
  EXPECT_TRUE(Item("ListenItem")->isChecked());
  EXPECT_EQ(window_->StatusText(0), "Listening...");
  EXPECT_FALSE(Item("ADCWerteAnzeigen")->isChecked());
}

TEST_F(HostWindowTest, StartupWithoutModuleDoesNotListenAndMovesAreNotMade) {
  // The socket path lies in the temporary directory and is never created, so opening the device
  // fails for a reason known in advance, which the last log line must repeat.
  const std::string device = "unix:" + dir_.filePath("nomodule.sock").toStdString();
  StartHost(IniText(device));
  // The fixed line, then the system's reason.
  const QStringList lines = LogLines();
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(
      lines[lines.size() - 2],
      " Mist, kann den Motortreiber nicht laden - Modul-USB-Treiber da? Motor angeschlossen?");
#ifdef _WIN32
  const std::string reason = "unix:PFAD gibt es unter Windows nicht";
#else
  const std::string reason = "No such file or directory (errno 2)";
#endif
  EXPECT_EQ(lines.last().toStdString(), " Grund: " + device + ": " + reason);
  EXPECT_FALSE(window_->IsListening());
  EXPECT_FALSE(Item("ListenItem")->isChecked());
  EXPECT_EQ(window_->StatusText(0), "");

  Child<QPushButton>("bRechts")->click();
  // The command itself is accepted and answered as usual. That no move was made is told afterwards
  // by the 'M' notice, hence the wait before the next look at the log.
  EXPECT_EQ(LastLogLine(), "ok, Rechts");
  ASSERT_TRUE(WaitUntil([&] { return window_->StatusText(1) == "M"; }));
  EXPECT_EQ(LastLogLine(), QString::fromLatin1("kein Modul vorhanden, Fahrt nicht ausgef\xFChrt: "
                                               "Ziel 360\xB0, Richtung R"));

  // The operator can still start the server.
  Item("ListenItem")->trigger();
  EXPECT_TRUE(window_->IsListening());
  EXPECT_EQ(window_->StatusText(0), "Listening...");
}

TEST_F(HostWindowTest, SliderIsEnabledOnlyWithPulses) {
  StartHost(IniText("sim", "[MOTOR]\nWithPulses=0\n"));
  EXPECT_FALSE(Child("TrackBar1")->isEnabled());
  // The old window must be gone before the motor settings are reset, because it still shuts the
  // motor down itself. Without the reset, settings from the first start would carry over into the
  // second, as they belong to the process and not to the window.
  window_.reset();
  motinter::ResetMotorSettings();
  StartHost(IniText("sim", "[MOTOR]\nWithPulses=1\n"));
  EXPECT_TRUE(Child("TrackBar1")->isEnabled());
}

TEST_F(HostWindowTest, SliderSendsItsPositionAsPulsePauseAndLogsTheEmptyReply) {
  StartHost();
  const qsizetype before = LogLines().size();
  Child<QSlider>("TrackBar1")->setValue(4);
  // One slider step is 5 ms of pause, so position 4 gives 20.
  EXPECT_EQ(motinter::Stop.load(), 20);
  EXPECT_EQ(LogLines().size(), before + 1);
  // The slider's command is logged by its reply, which is empty, so a blank line is added. The
  // query at start-up, empty as well, adds none.
  EXPECT_EQ(LastLogLine(), "");
}

// The host's slider executes one command per change of position, and nothing more when
// a key press or a drag ends.
struct HostSliderCase {
  const char* name;
  // A plain function pointer; the lambdas in the table convert to it because they capture nothing.
  void (*act)(QSlider*);
  // Counts changes of the slider's value, not key or mouse events.
  int commands;
  std::int32_t pulsePauseMs;
};
// Lets a failing case print its name in place of the struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const HostSliderCase& c) { return os << c.name; }
class HostSliderTest : public HostWindowTest, public ::testing::WithParamInterface<HostSliderCase> {};

TEST_P(HostSliderTest, ExecutesOneCommandPerChange) {
  const HostSliderCase& c = GetParam();
  // Pulses have to be on, since the slider is disabled without them and would ignore keys and
  // mouse.
  StartHost(IniText("sim", "[MOTOR]\nWithPulses=1\n"));
  // This form of StartHost does not wait for the first position notice, so the test does, to have
  // start-up finished before it counts log lines.
  ASSERT_TRUE(WaitUntil([&] { return !Field("eIst")->text().isEmpty(); }));
  const QStringList before = LogLines();
  c.act(Child<QSlider>("TrackBar1"));
  // Gives a surplus command that is still queued the chance to run and spoil the count.
  QCoreApplication::processEvents();
  const QStringList after = LogLines();
  ASSERT_EQ(after.size(), before.size() + c.commands) << after.join('|').toStdString();
  for (qsizetype i = before.size(); i < after.size(); ++i) EXPECT_EQ(after[i], "");  // V's empty replies
  EXPECT_EQ(motinter::Stop.load(), c.pulsePauseMs);
}
// From 0, an arrow key moves one step (5 ms) and PageUp two at once, which is still one command
// (10 ms). The held arrow is a press and two repeats, the drag passes 1, 2 and 3: three commands
// each and 15 ms. The names become part of the test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostSliderTest,
    ::testing::Values(
        HostSliderCase{"RightArrow", [](QSlider* s) { testsupport::PressAndReleaseKey(s, Qt::Key_Right); }, 1, 5},
        HostSliderCase{"PageUp", [](QSlider* s) { testsupport::PressAndReleaseKey(s, Qt::Key_PageUp); }, 1, 10},
        HostSliderCase{"RightArrowHeld", [](QSlider* s) { testsupport::PressAndReleaseKey(s, Qt::Key_Right, 2); },
                       3, 15},
        HostSliderCase{"DragToThree", [](QSlider* s) { testsupport::DragSliderHandle(s, 3); }, 3, 15}),
    [](const ::testing::TestParamInfo<HostSliderCase>& info) { return std::string(info.param.name); });

TEST_F(HostWindowTest, ButtonsDriveAndStopTheMotor) {
  StartHost();
  Child<QPushButton>("bRechts")->click();
  EXPECT_EQ(LastLogLine(), "ok, Rechts");
  EXPECT_EQ(motinter::Target.load(), 360);
  // Of the two latch bits under 0x0A, 0x08 alone means driving right and both together mean motor
  // off. The motor starts in the background, hence the wait.
  ASSERT_TRUE(WaitUntil([&] { return (module_->Latch() & 0x0A) == 0x08; }));

  Child<QPushButton>("bStop")->click();
  // R is the direction that was interrupted. The position behind it depends on timing, so just the
  // beginning is compared.
  EXPECT_TRUE(LastLogLine().startsWith("ok, Stop R")) << LastLogLine().toStdString();
  // Checked without waiting: the stop command must have switched the motor off by the time it
  // returns.
  EXPECT_EQ(module_->Latch() & 0x0A, 0x0A);

  Child<QPushButton>("bLinks")->click();
  EXPECT_EQ(LastLogLine(), "ok, Links");
  EXPECT_EQ(motinter::Target.load(), 0);
}

TEST_F(HostWindowTest, AdcDisplayShowsCountsAndRedisplaysFromStoredCounts) {
  StartHost();
  // A notice made by hand gives known values. On the scale of 255 counts to 360 degrees, 180 lies
  // at 127.5 and is stored as 127, and 360 as 255.
  window_->PostNotice({'S', "#180,360"});
  ASSERT_TRUE(WaitUntil([&] { return Field("eIst")->text() == Degrees(180); }));
  EXPECT_EQ(Field("eSoll")->text(), Degrees(360));
  EXPECT_EQ(window_->IstAdc(), 127);
  EXPECT_EQ(window_->SollAdc(), 255);

  // Switching the display brings no new notice; both fields are rewritten from the stored counts.
  Item("ADCWerteAnzeigen")->trigger();
  EXPECT_EQ(Field("eIst")->text(), "127");
  EXPECT_EQ(Field("eSoll")->text(), "255");

  Item("ADCWerteAnzeigen")->trigger();  // degrees of the stored counts, not of the notice
  // 127 * 360 / 255 = 179.3, so the degree lost in storing the count becomes visible.
  EXPECT_EQ(Field("eIst")->text(), Degrees(179));
  EXPECT_EQ(Field("eSoll")->text(), Degrees(360));

  Item("ADCWerteAnzeigen")->trigger();
  // 90 and 91 degrees come to 63.75 and 64.46 counts, so both show as 64.
  window_->PostNotice({'B', "#90,91"});
  ASSERT_TRUE(WaitUntil([&] { return Field("eIst")->text() == "64"; }));
  EXPECT_EQ(Field("eSoll")->text(), "64");
}

struct EntryCase {
  // True when the field is switched to ADC counts before the entry.
  bool adc;
  const char* text;
  std::int32_t target;  // -1: the target stays as it was
  const char* logged;
};

// Shown in test names by mode and entry.
void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << (c.adc ? "adc_" : "deg_") << testsupport::CaseName(c.text);
}

class TargetEntryTest : public HostWindowTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(TargetEntryTest, EnterReleaseInSollSendsN) {
  const EntryCase c = GetParam();
  StartHost();
  motinter::Target.store(77);
  // Taken before the entry, so that a refused one can be shown to leave the stored count alone.
  const std::int32_t sollAdcBefore = window_->SollAdc();
  // The mode must be set before Enter, as it decides how the entered text is read; switching also
  // rewrites the field.
  if (c.adc) Item("ADCWerteAnzeigen")->trigger();
  PressEnter(Field("eSoll"), QString::fromLatin1(c.text));
  EXPECT_EQ(LastLogLine(), QString::fromLatin1(c.logged));
  EXPECT_EQ(motinter::Target.load(), c.target < 0 ? 77 : c.target);
  if (c.adc) {
    // An accepted count is stored as it was typed, so it is compared with the number read from the
    // text and not with the target in degrees.
    EXPECT_EQ(window_->SollAdc(), c.target < 0 ? sollAdcBefore : ReadIntText(c.text).value);
  }
}

// Counts are turned into the nearest degree: 100 * 360 / 255 = 141.2 gives 141, and $10,
// hexadecimal for 16, gives 22.6 and so 23. In degrees the sign is dropped and the rest goes out
// behind an N, which is why the refusal of "12x" names "N12x", while a bad count is refused
// without the N.
INSTANTIATE_TEST_SUITE_P(
    Entries, TargetEntryTest,
    ::testing::Values(EntryCase{false, "90", 90, "ok Goto 90"},
                      EntryCase{false, "90\xB0", 90, "ok Goto 90"},
                      EntryCase{false, "12x", -1, "N12x huch, wat dat"},
                      EntryCase{true, "100", 141, "ok Goto 141"},
                      EntryCase{true, "$10", 23, "ok Goto 23"},
                      // A count that is not a number is refused rather than sent as 0.
                      EntryCase{true, "abc", -1, "abc huch, wat dat"}));

TEST_F(HostWindowTest, OtherKeysInSollDoNothing) {
  StartHost();
  const QStringList before = LogLines();
  Field("eSoll")->setText("90");
  QTest::keyRelease(Field("eSoll"), Qt::Key_A);
  QTest::keyPress(Field("eSoll"), Qt::Key_Return);  // the press alone sends nothing
  // An executed command would have logged at least its reply, so an unchanged log means that none
  // ran.
  EXPECT_EQ(LogLines(), before);
}

TEST_F(HostWindowTest, CheckMarksComeFromTheFile) {
  // Both motor values are the opposite of what a file without them gives, so the check marks can
  // only have come from this text.
  StartHost("[IP]\nPORT=" + std::to_string(port_) +
            "\nPassword=x\nSendChanges=1\n"
            "[MOTOR]\ninvertADC=0\ninvertDir=1\n[USB]\nDevice=sim\n");
  EXPECT_TRUE(Item("PositionLaufendSenden")->isChecked());
  EXPECT_FALSE(Item("ADCWerteInvertieren")->isChecked());
  EXPECT_TRUE(Item("RichtungUmdrehen")->isChecked());
}

TEST_F(HostWindowTest, InversionOptionsSetTheMotorAndWriteTheFile) {
  StartHost();
  ASSERT_TRUE(Item("ADCWerteInvertieren")->isChecked());
  Item("ADCWerteInvertieren")->trigger();
  EXPECT_FALSE(motinter::invertADC.load());
  // The configuration written at the start has no [MOTOR] section, so the first change must add
  // the header with the key right below it.
  EXPECT_NE(ReadIni().find("[MOTOR]\nInvertADC=0\n"), std::string::npos) << ReadIni();

  Item("RichtungUmdrehen")->trigger();
  EXPECT_TRUE(motinter::invertDir.load());
  EXPECT_NE(ReadIni().find("InvertDir=1\n"), std::string::npos) << ReadIni();

  Item("ADCWerteInvertieren")->trigger();
  EXPECT_TRUE(motinter::invertADC.load());
  const std::string ini = ReadIni();
  EXPECT_NE(ini.find("InvertADC=1\n"), std::string::npos) << ini;
  // Going back has to replace the earlier line; a second one beside it would leave two values for
  // one key.
  EXPECT_EQ(ini.find("InvertADC=0"), std::string::npos) << ini;
  EXPECT_TRUE(OpenErrorBoxes().empty());
}

TEST_F(HostWindowTest, FailedWriteShowsTheErrorBoxAndTheOptionStillChanges) {
  StartHost();
  const std::string before = ReadIni();
  // Takes away write permission after the host has read the file, so that start-up succeeds and
  // just the later change fails.
  std::filesystem::permissions(IniPath(), std::filesystem::perms::owner_read |
                                              std::filesystem::perms::group_read |
                                              std::filesystem::perms::others_read);
  Item("RichtungUmdrehen")->trigger();

  EXPECT_TRUE(Item("RichtungUmdrehen")->isChecked());
  // The motor takes the new direction even though it could not be saved, and the file keeps its
  // old content.
  EXPECT_TRUE(motinter::invertDir.load());
  EXPECT_EQ(ReadIni(), before);
  const QString message =
      QString::fromStdString("nach " + IniPath() + " kann nicht geschrieben werden.");
  // The box does not block, so the menu action has already returned and the box can be found among
  // the window's children.
  const auto boxes = OpenErrorBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes.front()->text(), message);
  EXPECT_EQ(boxes.front()->icon(), QMessageBox::Critical);
  EXPECT_EQ(LastLogLine(), message);
  boxes.front()->close();
  // The window carries on: a local command still runs.
  Child<QPushButton>("bLinks")->click();
  EXPECT_EQ(LastLogLine(), "ok, Links");
}

TEST_F(HostWindowTest, ClosingDuringAMoveStopsTheMotorBeforeTheDeviceCloses) {
  StartHost();
  QSignalSpy closed(window_.get(), &TMotorForm::Closed);
  Child<QPushButton>("bRechts")->click();
  // Waits until the motor really drives, as closing a window whose motor has not started yet would
  // prove nothing about the stop.
  ASSERT_TRUE(WaitUntil([&] { return (module_->Latch() & 0x0A) == 0x08; }));
  // Forgets the writes that started the move, so that the list below holds those made from here
  // on.
  module_->ClearPort1Writes();

  window_->close();
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(DeviceHandle.load(), kInvalidDeviceHandle);
  EXPECT_FALSE(window_->IsListening());
  // Read after the device handle is gone, so the last entry is the final state in which the motor
  // was left.
  const auto writes = module_->Port1Writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().value & 0x0A, 0x0A);  // motor off was the last thing written
  EXPECT_EQ(motinter::MotorState.load(), 'S');
}

}  // namespace
}  // namespace hosttest
