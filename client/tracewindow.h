#pragma once
// The trace window ("Verlauf"): shaft position and target of the recent reports against
// time, the stopping tolerance around the target, the letters where they matter ('B'
// stops, each move's final letter), where a move's shaft turned back and how often (a
// hunting shaft stands out), and export of what it shows as CSV or PNG.
#include <QVector>
#include <QWidget>
#include <array>
#include <functional>

class QCPGraph;
class QCPLayer;
class QComboBox;
class QCustomPlot;
class QLabel;
class QSpinBox;
class QTimer;
class TraceRecord;

class TraceWindow : public QWidget {
  Q_OBJECT
 public:
  // Shows `record` (owned by the caller, who feeds it); `now` gives the record's time in ms.
  TraceWindow(TraceRecord& record, std::function<qint64()> now, QWidget* parent = nullptr);

  // Redraws the series from the record for the span ending now; called after each report
  // while the window is shown, and by its own timer so that the trace scrolls. Axes and
  // grid are redrawn only when the span changes or the values leave the shown range;
  // otherwise only the layer of the series is.
  void Refresh();

  // The span shown, in seconds.
  void SetSpanSeconds(int seconds);

  // The reports shown, as the record's CSV; false (and the reason) when it cannot be written.
  bool ExportCsv(const QString& path, QString* error = nullptr);
  // The chart as a PNG picture; false when it cannot be written.
  bool ExportPng(const QString& path);

  // What the chart holds, for checks: position and target lines, the lettered points.
  const QCPGraph* PositionSeries() const { return ist_; }
  const QCPGraph* TargetSeries() const { return soll_; }
  const QCPGraph* StopSeries() const { return stops_; }
  const QCPGraph* ToleranceHighSeries() const { return bandHigh_; }
  const QCPGraph* ToleranceLowSeries() const { return bandLow_; }
  // Where a move's shaft turned back, and how many such turns the span shows.
  const QCPGraph* TurnSeries() const { return turns_; }
  QString TurnsText() const;
  // The final letters' series, one per letter of kEndLetters.
  static constexpr std::array<char, 4> kEndLetters = {'S', 'B', 'r', 'l'};
  const QCPGraph* EndSeries(char letter) const;
  QCustomPlot* Plot() const { return plot_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void BuildPlot();
  void LabelEnds(const std::array<QVector<double>, 4>& keys,
                 const std::array<QVector<double>, 4>& values);
  void SaveCsvClick();
  void SavePngClick();
  qint64 ShownFromMs(qint64 now) const;  // the record's time where the span shown begins

  TraceRecord& record_;
  std::function<qint64()> now_;
  int spanSeconds_ = 30;
  QCustomPlot* plot_ = nullptr;
  QCPLayer* data_ = nullptr;  // the series, buffered apart from axes and grid
  QCPGraph* ist_ = nullptr;
  QCPGraph* soll_ = nullptr;
  QCPGraph* bandHigh_ = nullptr;
  QCPGraph* bandLow_ = nullptr;
  QCPGraph* stops_ = nullptr;
  QCPGraph* turns_ = nullptr;
  std::array<QCPGraph*, 4> ends_{};
  double shownFrom_ = 0, shownLow_ = 0, shownHigh_ = 0;  // axis ranges drawn
  QLabel* notice_ = nullptr;                             // why no line is shown
  QLabel* saved_ = nullptr;                              // the outcome of the last export
  QLabel* turnCount_ = nullptr;                          // the turns in the span shown
  QComboBox* span_ = nullptr;
  QSpinBox* tolerance_ = nullptr;
  QTimer* scroll_ = nullptr;
};
