// The calibration dialog on a simulated module with a bowed potentiometer: the shaft
// turned by hand to known headings, the points taken by typing and clicking, the
// residuals of the linear setting shown, the table saved into tarvex.ini.
#include "calibrationdialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "headingconfig.h"
#include "latin1.h"
#include "simmodule.h"
#include "tempdir.h"

namespace {

using heading::CalibrationPoint;

class CalibrationDialogTest : public ::testing::Test {
 protected:
  CalibrationDialogTest() {
    testsupport::WriteBytes(path_, kFile);
    dialog_.show();
  }

  // The converter of the module as the host counts it (invertADC on, the default).
  std::optional<int> Counts() {
    const std::uint8_t block[4] = {0x14, 0, 0, 0};
    std::uint8_t answer[2] = {0, 0};
    if (!module_->IoControl(4, block, 4, answer, 2)) return std::nullopt;
    return 255 - answer[1];
  }

  template <typename T>
  T* Find(const char* name) {
    T* widget = dialog_.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  void Click(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }
  // Types `heading` into the entry (a refused entry stays there to be mended: emptied
  // first) and takes the point with the shaft at `angle`.
  void TakeAt(double angle, const char* heading) {
    module_->SetShaftAngle(angle);
    Find<QLineEdit>("eRichtung")->clear();
    QTest::keyClicks(Find<QLineEdit>("eRichtung"), Latin1(heading));
    Click("bUebernehmen");
  }
  std::string Message() { return Latin1Bytes(Find<QLabel>("lMeldung")->text()); }
  std::string Cell(int row, int column) {
    const QTableWidgetItem* item = Find<QTableWidget>("tPunkte")->item(row, column);
    return item ? Latin1Bytes(item->text()) : "<none>";
  }

  static constexpr const char* kFile = "[IP]\r\nPassword=x\r\n[HEADING]\r\nOverlap=0\r\n\r\n[MOTOR]\r\n";
  testsupport::TempDir dir_;
  std::string path_ = dir_.File("tarvex.ini");
  std::shared_ptr<SimModule> module_ = std::make_shared<SimModule>(
      std::make_shared<ManualClock>(), SimModuleConfig{40.0, std::chrono::milliseconds(25), 180.0, {}, 20.0});
  std::vector<std::string> commands_;
  bool saveFails_ = false;
  bool moving_ = false;
  CalibrationDialog dialog_{heading::HeadingModel{},
                            {[this] { return Counts(); },
                             [this](const std::string& c) { commands_.push_back(c); },
                             [this] { return moving_; },
                             [this](const std::vector<CalibrationPoint>& points) {
                               if (saveFails_) return false;
                               IniFile ini(path_);
                               return WriteCalibration(ini, points);
                             }}};
};

TEST_F(CalibrationDialogTest, PointsAtKnownHeadingsFitTheBowedPotentiometer) {
  for (int angle = 0; angle < 360; angle += 45) TakeAt(angle, std::to_string(angle).c_str());
  TakeAt(360.0, "0\xB0");  // north at the far end of the travel is 360, as the setting has it
  ASSERT_EQ(Find<QTableWidget>("tPunkte")->rowCount(), 9);
  // At 180 the bowed track reads 200: count 142, which the linear setting puts at 200.5.
  EXPECT_EQ(Cell(4, 0), "142");
  EXPECT_EQ(Cell(4, 1), "180\xB0");
  EXPECT_EQ(Cell(4, 2), "200.5\xB0");
  EXPECT_EQ(Cell(4, 3), "-20.5\xB0");
  EXPECT_EQ(Cell(8, 0), "255");
  EXPECT_EQ(Cell(8, 1), "360\xB0");
  EXPECT_EQ(Latin1Bytes(Find<QLabel>("lAbweichung")->text()),
            "gr\xF6\xDF" "te Abweichung der bisherigen Einstellung: 20.5\xB0");

  Click("bSpeichern");
  EXPECT_EQ(Message(), "gespeichert, gilt ab dem n\xE4" "chsten Start");
  const std::string saved = testsupport::ReadBytes(path_);
  const std::string line = "Calibration=" + FormatCalibration(dialog_.Points()) + "\r\n";
  std::string expected = kFile;
  expected.insert(expected.find("\r\n\r\n[MOTOR]") + 2, line);  // after the section's last key
  EXPECT_EQ(saved, expected);

  // Read back as the host reads it, the table places the shaft within a count's width
  // everywhere, where the linear setting was 20 degrees off.
  std::vector<std::string> log;
  const heading::HeadingOptions options =
      ReadHeadingOptions(IniText(saved), [&log](const std::string& l) { log.push_back(l); });
  EXPECT_TRUE(log.empty());
  const heading::HeadingModel fitted = heading::HeadingModel::Make({}, options);
  ASSERT_TRUE(fitted.Calibrated());
  const heading::HeadingModel linear;
  double worstFitted = 0.0, worstLinear = 0.0;
  for (double angle = 0.0; angle <= 360.0; angle += 2.5) {
    module_->SetShaftAngle(angle);
    worstFitted = std::max(worstFitted, std::abs(fitted.ShaftDegrees(*Counts()) - angle));
    worstLinear = std::max(worstLinear, std::abs(linear.ShaftDegrees(*Counts()) - angle));
  }
  EXPECT_LT(worstFitted, 1.5);
  EXPECT_GT(worstLinear, 19.0);
}

TEST_F(CalibrationDialogTest, BadEntriesAndTablesAreRefusedAndTheFileKept) {
  TakeAt(90.0, "Ost");
  EXPECT_EQ(Message(), "Ost ist keine Gradzahl");
  EXPECT_EQ(Find<QTableWidget>("tPunkte")->rowCount(), 0);
  Click("bSpeichern");
  EXPECT_EQ(Message(), "mindestens 2 Punkte n\xF6tig");

  module_->SetAnswering(false);
  TakeAt(90.0, "90");
  EXPECT_EQ(Message(), "Modul antwortet nicht - kein Punkt \xFC" "bernommen");
  module_->SetAnswering(true);
  moving_ = true;
  TakeAt(90.0, "90");
  EXPECT_EQ(Message(), "Welle dreht noch - erst stoppen, dann den Punkt \xFC" "bernehmen");
  EXPECT_EQ(Find<QTableWidget>("tPunkte")->rowCount(), 0);
  moving_ = false;

  // Headings that fall while the count rises: the wiring is the other way round.
  TakeAt(90.0, "100,5");
  TakeAt(180.0, "50");
  EXPECT_EQ(Cell(0, 1), "100.5\xB0");  // a decimal comma as typed here
  Click("bSpeichern");
  EXPECT_EQ(Message().rfind("nicht gespeichert: nicht monoton", 0), 0u) << Message();
  EXPECT_EQ(testsupport::ReadBytes(path_), kFile);

  // The same count again replaces its point; a removed point is gone.
  TakeAt(180.0, "181");
  ASSERT_EQ(Find<QTableWidget>("tPunkte")->rowCount(), 2);
  EXPECT_EQ(Cell(1, 1), "181\xB0");
  Find<QTableWidget>("tPunkte")->selectRow(0);
  Click("bLoeschen");
  ASSERT_EQ(Find<QTableWidget>("tPunkte")->rowCount(), 1);
  EXPECT_EQ(Cell(0, 1), "181\xB0");

  for (int i = 1; i < 16; ++i) TakeAt(i * 10.0, std::to_string(i * 10).c_str());
  ASSERT_EQ(Find<QTableWidget>("tPunkte")->rowCount(), 16);
  TakeAt(300.0, "300");
  EXPECT_EQ(Message(), "h\xF6" "chstens 16 Punkte");
  EXPECT_EQ(Find<QTableWidget>("tPunkte")->rowCount(), 16);

  saveFails_ = true;
  Click("bSpeichern");
  EXPECT_EQ(Message(), "nicht gespeichert");
}

TEST_F(CalibrationDialogTest, ButtonsDriveAsTheWindowsDoAndTheCountIsShown) {
  Click("bLinks");
  Click("bStop");
  Click("bRechts");
  EXPECT_EQ(commands_, (std::vector<std::string>{"L", "S", "R"}));
  module_->SetShaftAngle(90.0);
  // The count follows the shaft within one read interval.
  QTRY_COMPARE_WITH_TIMEOUT(Latin1Bytes(Find<QLabel>("lZaehler")->text()),
                            std::string("Z\xE4hler: 74, bisher 104.5\xB0"), 5000);
}

}  // namespace
