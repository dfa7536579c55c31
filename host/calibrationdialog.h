#pragma once
// "Kalibrieren": the operator drives (or turns by hand) the shaft to a heading they know,
// enters it and takes the point; the table shows each point's count, its degrees, what
// the present setting makes of that count and the difference; "Speichern" writes the
// points as [HEADING] Calibration (in effect from the next start).
//
// The dialog knows neither the module nor the file: it reads the converter, drives and
// saves through the hooks it is given.
#include <QDialog>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "heading.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class CalibrationDialog : public QDialog {
 public:
  struct Hooks {
    // The converter's count now (after invertADC); nullopt when the module does not answer.
    std::function<std::optional<int>()> readCounts;
    // One of the window's commands: "L", "S", "R".
    std::function<void(const std::string& command)> command;
    // Whether a move runs: a point taken then would not be where the shaft comes to rest.
    std::function<bool()> moving;
    // Writes the points; false when that failed (the writer has said so).
    std::function<bool(const std::vector<heading::CalibrationPoint>& points)> save;
  };

  // `present` is the setting the host runs with now: where it places a count, and on
  // which turn an entered heading lies.
  CalibrationDialog(heading::HeadingModel present, Hooks hooks, QWidget* parent = nullptr);

  const std::vector<heading::CalibrationPoint>& Points() const { return points_; }
  // How often the count is read while the dialog is open.
  static constexpr int kReadIntervalMs = 200;

 private:
  void ReadNow();
  void TakePoint();
  void RemovePoint();
  void Save();
  void ShowPoints();
  void Say(const std::string& text);  // Latin-1 bytes

  heading::HeadingModel present_;
  Hooks hooks_;
  std::vector<heading::CalibrationPoint> points_;  // sorted by counts
  std::optional<int> counts_;

  QLabel* lZaehler_;
  QLabel* lMeldung_;
  QLineEdit* eRichtung_;
  QTableWidget* tPunkte_;
  QLabel* lAbweichung_;
  QTimer readTimer_;
};
