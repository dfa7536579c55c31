#pragma once
// The trace window ("Verlauf"): shaft position and target of the recent reports against
// time, the stopping tolerance around the target, the letters where they matter ('B'
// stops, each move's final letter), and export of what it shows as CSV or PNG.
#include <QWidget>
#include <array>
#include <functional>

class QAreaSeries;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineSeries;
class QScatterSeries;
class QSpinBox;
class QTimer;
class TraceRecord;

class TraceWindow : public QWidget {
  Q_OBJECT
 public:
  // Shows `record` (owned by the caller, who feeds it); `now` gives the record's time in ms.
  TraceWindow(TraceRecord& record, std::function<qint64()> now, QWidget* parent = nullptr);

  // Redraws the series from the record for the span ending now; called after each report
  // while the window is shown, and by its own timer so that the time axis scrolls.
  void Refresh();

  // The span shown, in seconds.
  void SetSpanSeconds(int seconds);
  int SpanSeconds() const { return spanSeconds_; }

  // The reports shown, as the record's CSV; false (and the reason) when it cannot be written.
  bool ExportCsv(const QString& path, QString* error = nullptr);
  // The chart as a PNG picture; false when it cannot be written.
  bool ExportPng(const QString& path);

  // What the chart holds, for checks: position and target lines, the lettered points.
  const QLineSeries* PositionSeries() const { return ist_; }
  const QLineSeries* TargetSeries() const { return soll_; }
  const QScatterSeries* StopSeries() const { return stops_; }
  // The final letters' series, one per letter of kEndLetters.
  static constexpr std::array<char, 4> kEndLetters = {'S', 'B', 'r', 'l'};
  const QScatterSeries* EndSeries(char letter) const;
  QChartView* ChartView() const { return view_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void BuildSeries();
  void SaveCsvClick();
  void SavePngClick();
  qint64 ShownFromMs() const;

  TraceRecord& record_;
  std::function<qint64()> now_;
  int spanSeconds_ = 30;
  QChart* chart_ = nullptr;
  QChartView* view_ = nullptr;
  QLineSeries* ist_ = nullptr;
  QLineSeries* soll_ = nullptr;
  QLineSeries* bandHigh_ = nullptr;
  QLineSeries* bandLow_ = nullptr;
  QAreaSeries* band_ = nullptr;
  QScatterSeries* stops_ = nullptr;
  std::array<QScatterSeries*, 4> ends_{};
  QLabel* notice_ = nullptr;  // why no line is shown
  QLabel* saved_ = nullptr;   // the outcome of the last export
  QComboBox* span_ = nullptr;
  QSpinBox* tolerance_ = nullptr;
  QTimer* scroll_ = nullptr;
};
