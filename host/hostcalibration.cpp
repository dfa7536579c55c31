// The host window's side of the calibration dialog: it reads the converter, drives with
// the window's own commands and saves through the window's configuration file.
#include <optional>

#include "calibrationdialog.h"
#include "hostmain.h"
#include "motinter.h"

namespace host {

void TMotorForm::KalibrierenClick() {
  if (calibration_) {
    calibration_->raise();
    calibration_->activateWindow();
    return;
  }
  CalibrationDialog::Hooks hooks;
  hooks.readCounts = []() -> std::optional<int> {
    std::uint8_t counts = 0;
    if (!motinter::DevicePresent.load() || !motinter::ReadConverterCounts(counts))
      return std::nullopt;
    return counts;
  };
  hooks.command = [this](const std::string& command) { LocalCommand(command); };
  hooks.moving = [] { return motinter::MoveRunning(); };
  hooks.save = [this](const std::vector<heading::CalibrationPoint>& points) {
    return config_.WriteCalibration(points, *this);
  };
  calibration_ = new CalibrationDialog(*motinter::Heading(), std::move(hooks), this);
  calibration_->setAttribute(Qt::WA_DeleteOnClose);
  calibration_->show();
}

}  // namespace host
