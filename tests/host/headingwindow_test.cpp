// The heading keys in the host window: the Ist field, the converter counts, the report
// and the target field agree on one shaft position; "Kalibrieren" in the options menu
// takes points from the module and saves them into tarvex.ini.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "calibrationdialog.h"
#include "hostwindow_fixture.h"

namespace hosttest {
namespace {

void PressEnter(QLineEdit* field, const QString& text) {
  field->setText(text);
  QTest::keyPress(field, Qt::Key_Return);
  QTest::keyRelease(field, Qt::Key_Return);
}

// -90..450: 540 degrees over the converter's counts, north at count 64 (of 255).
const std::string kOverlap = "[MOTOR]\nWinkel=540\n[HEADING]\nNorthOffset=-90\nOverlap=1\n";

class HeadingWindowTest : public HostWindowTest {};

TEST_F(HeadingWindowTest, IstFieldCountsAndReportShowTheOneShaftPosition) {
  // The simulated shaft at 307 of its 360: count 217, shaft position 217 * 540/255 - 90.
  StartHost(IniText("sim", kOverlap + "[SIM]\nStartAngle=307\n"));
  ASSERT_TRUE(WaitUntil([&] { return Field("eIst")->text() == QString::fromLatin1("370\xB0"); }))
      << Field("eIst")->text().toStdString();
  auto peer = LoggedInPeer();
  peer->Send("P");
  EXPECT_TRUE(peer->WaitFor("#370,0"));
  Item("ADCWerteAnzeigen")->trigger();
  EXPECT_EQ(Field("eIst")->text(), "217");
  Item("ADCWerteAnzeigen")->trigger();
  EXPECT_EQ(Field("eIst")->text(), QString::fromLatin1("370\xB0"));
  // Heading 10 from the target field: on the shaft's own turn, 370, not an unwind to 10.
  PressEnter(Field("eSoll"), "10");
  EXPECT_EQ(LastLogLine(), "ok Goto 10");
  EXPECT_EQ(motinter::Target.load(), 370);
  motinter::StopMotion();
}

TEST_F(HeadingWindowTest, KalibrierenTakesPointsFromTheModuleAndSavesThem) {
  StartHost();
  QAction* item = Item("Kalibrieren");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), "Kalibrieren...");
  item->trigger();
  auto* dialog = window_->findChild<CalibrationDialog*>("CalibrationDialog");
  ASSERT_NE(dialog, nullptr);
  // The shaft at 180 of the module: count 128 once the host turns the reading round.
  EXPECT_TRUE(dialog->findChild<QLabel*>("lZaehler")->text().startsWith(
      QString::fromLatin1("Z\xE4hler: 128")))
      << dialog->findChild<QLabel*>("lZaehler")->text().toStdString();
  auto* entry = dialog->findChild<QLineEdit*>("eRichtung");
  auto* take = dialog->findChild<QPushButton*>("bUebernehmen");
  entry->setText("182,5");
  QTest::mouseClick(take, Qt::LeftButton);
  module_->SetShaftAngle(10);
  entry->setText("8");
  QTest::mouseClick(take, Qt::LeftButton);
  ASSERT_EQ(dialog->Points().size(), 2u);
  QTest::mouseClick(dialog->findChild<QPushButton*>("bSpeichern"), Qt::LeftButton);
  EXPECT_NE(ReadIni().find("\n[HEADING]\nCalibration=7:8;128:182.5\n"), std::string::npos)
      << ReadIni();
  // A second click raises the open dialog instead of opening another.
  item->trigger();
  EXPECT_EQ(window_->findChildren<CalibrationDialog*>().size(), 1);
}

}  // namespace
}  // namespace hosttest
