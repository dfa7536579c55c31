/*
 * Draws the trace record as a chart that ends at the present moment and scrolls with the clock.
 * Refresh is the centre: it first lets the record end a quiet move, then rebuilds the series from
 * the points in the span, and repaints either the whole plot or just the series' layer. The span
 * box, the tolerance box, the timer and the show event lead there. The window keeps no copy of the
 * reports beyond the series drawn, and the tolerance set here is written back to the shared
 * record. The CSV export reads the record afresh, while the PNG is taken from the plot.
 */
#include "tracewindow.h"

#include <qcustomplot.h>

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "tracerecord.h"

namespace {

constexpr int kScrollMs = 250;     // the window looks at the clock this often while shown
constexpr int kMarkersUpTo = 400;  // a dot per report while the span holds no more than this
const QColor kIstBlue(0, 0, 255);
const QColor kSollRed(220, 0, 0);
const QColor kStopOrange(230, 120, 0);
const QColor kBandPink(255, 215, 215);
const QColor kTurnPurple(150, 0, 170);

// A new graph lands on the plot's current layer, so it is moved to the given one; a graph left
// elsewhere would be missed when only the series' layer is replotted.
QCPGraph* AddGraph(QCustomPlot* plot, QCPLayer* layer, const QString& name, QColor colour) {
  QCPGraph* g = plot->addGraph();
  g->setLayer(layer);
  g->setName(name);
  g->setPen(QPen(colour));
  return g;
}

// Points only: a marker of `shape` at each, no line.
QCPGraph* AddMarks(QCustomPlot* plot, QCPLayer* layer, const QString& name, QColor colour,
                   QCPScatterStyle::ScatterShape shape, double size) {
  QCPGraph* g = AddGraph(plot, layer, name, colour);
  g->setLineStyle(QCPGraph::lsNone);
  g->setScatterStyle(QCPScatterStyle(shape, colour, colour, size));
  return g;
}

}  // namespace

// Builds the widgets before the first Refresh, which writes to the notice, the turn counter and
// the plot without null checks. Initial values are set before their signals are connected, because
// both handlers call Refresh. The timer is only prepared here; showEvent starts it.
TraceWindow::TraceWindow(TraceRecord& record, std::function<qint64()> now, QWidget* parent)
    : QWidget(parent, Qt::Window), record_(record), now_(std::move(now)) {
  setObjectName(QStringLiteral("TraceWindow"));
  setWindowTitle(QStringLiteral("Verlauf"));

  notice_ = new QLabel(
      QStringLiteral("\"Positionen laufend\" ist aus: der Host meldet dann nur Stopps und Enden, "
                     "daraus entsteht kein Verlauf. Unter Optionen einschalten."),
      this);
  notice_->setObjectName(QStringLiteral("TraceNotice"));
  notice_->setWordWrap(true);
  notice_->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));

  BuildPlot();

  span_ = new QComboBox(this);
  span_->setObjectName(QStringLiteral("TraceSpan"));
  for (int s : {10, 30, 60, 120, 300})
    span_->addItem(s < 60 ? QStringLiteral("%1 s").arg(s) : QStringLiteral("%1 min").arg(s / 60),
                   s);
  // Index 1 is 30 s, the initial value of spanSeconds_; the two must agree, as this selection is
  // made before the handler is connected and so changes nothing else.
  span_->setCurrentIndex(1);
  connect(span_, &QComboBox::currentIndexChanged, this,
          [this](int i) { SetSpanSeconds(span_->itemData(i).toInt()); });

  tolerance_ = new QSpinBox(this);
  tolerance_->setObjectName(QStringLiteral("TraceTolerance"));
  tolerance_->setRange(0, 90);
  tolerance_->setValue(record_.Tolerance());
  tolerance_->setSuffix(QString(QChar(0xB0)));
  tolerance_->setToolTip(QStringLiteral(
      "Stopptoleranz des Hosts (MaxBremsWeg; 2 bzw. 1 mit Pulsen): Berichte darin gelten als "
      "'B'. Gilt f\u00fcr die folgenden Berichte."));
  // The band is redrawn at once with the new width over the whole span, while letters already
  // given to earlier reports are not worked out again.
  connect(tolerance_, &QSpinBox::valueChanged, this, [this](int v) {
    record_.SetTolerance(v);
    Refresh();
  });

  auto* csv = new QPushButton(QStringLiteral("CSV speichern..."), this);
  csv->setObjectName(QStringLiteral("TraceSaveCsv"));
  connect(csv, &QPushButton::clicked, this, &TraceWindow::SaveCsvClick);
  auto* png = new QPushButton(QStringLiteral("PNG speichern..."), this);
  png->setObjectName(QStringLiteral("TraceSavePng"));
  connect(png, &QPushButton::clicked, this, &TraceWindow::SavePngClick);

  // The legend sits outside the plot, so that a report repaints only the series' layer.
  auto* legend = new QLabel(
      QString::fromUtf8("<span style='color:#0000ff'>\u2014\u25aa Ist</span> &nbsp; "
                        "<span style='color:#dc0000'>\u2014 Soll</span> &nbsp; "
                        "<span style='background:#ffd7d7'>&nbsp;Toleranz&nbsp;</span> &nbsp; "
                        "<span style='color:#e67800'>\u25a0 B: Stopp in der Toleranz</span> &nbsp; "
                        "<span style='color:#9600aa'>\u2715 Richtungswechsel</span> &nbsp; "
                        "Ende: \u25cf S gestoppt, \u25c6 B in der Toleranz, \u25b2 r rechte, "
                        "\u25bc l linke Grenze"),
      this);
  legend->setObjectName(QStringLiteral("TraceLegend"));
  legend->setWordWrap(true);

  saved_ = new QLabel(this);
  saved_->setObjectName(QStringLiteral("TraceSaved"));
  turnCount_ = new QLabel(this);
  turnCount_->setObjectName(QStringLiteral("TraceTurns"));

  auto* controls = new QHBoxLayout;
  controls->addWidget(new QLabel(QStringLiteral("Zeitraum:"), this));
  controls->addWidget(span_);
  controls->addWidget(new QLabel(QStringLiteral("Toleranz:"), this));
  controls->addWidget(tolerance_);
  controls->addWidget(turnCount_);
  controls->addStretch();
  controls->addWidget(saved_);
  controls->addWidget(csv);
  controls->addWidget(png);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(notice_);
  layout->addWidget(plot_, 1);
  layout->addWidget(legend);
  layout->addLayout(controls);
  resize(720, 460);

  scroll_ = new QTimer(this);
  scroll_->setInterval(kScrollMs);
  connect(scroll_, &QTimer::timeout, this, &TraceWindow::Refresh);
  Refresh();
}

void TraceWindow::BuildPlot() {
  plot_ = new QCustomPlot(this);
  plot_->setObjectName(QStringLiteral("TraceChart"));
  plot_->setNotAntialiasedElements(QCP::aeAll);  // exact colours, and cheaper
  // The series on top of all: one buffer above the axes' (the legend is a label outside).
  plot_->addLayer(QStringLiteral("data"), plot_->layer(plot_->layerCount() - 1),
                  QCustomPlot::limAbove);
  data_ = plot_->layer(QStringLiteral("data"));
  // A buffered layer has its own paint buffer, which is what lets Refresh replot it without
  // redrawing axes and grid.
  data_->setMode(QCPLayer::lmBuffered);

  // Graphs of one layer are drawn in the order they are added: band first, then the lines, then
  // the marks on top.
  bandHigh_ = AddGraph(plot_, data_, QStringLiteral("Toleranz"), kBandPink);
  bandLow_ = AddGraph(plot_, data_, QString(), kBandPink);
  bandHigh_->setBrush(kBandPink);  // opaque, under the lines: no blending
  // Fills the area between the two band edges; without a partner graph the brush would fill down
  // to the zero line.
  bandHigh_->setChannelFillGraph(bandLow_);
  soll_ = AddGraph(plot_, data_, QStringLiteral("Soll"), kSollRed);
  ist_ = AddGraph(plot_, data_, QStringLiteral("Ist"), kIstBlue);
  // The target holds until the next report: steps.
  for (QCPGraph* g : {bandHigh_, bandLow_, soll_}) g->setLineStyle(QCPGraph::lsStepLeft);
  stops_ = AddMarks(plot_, data_, QStringLiteral("B: Stopp in der Toleranz"), kStopOrange,
                    QCPScatterStyle::ssSquare, 6);  // squares: there may be hundreds
  turns_ = AddMarks(plot_, data_, QStringLiteral("Richtungswechsel"), kTurnPurple,
                    QCPScatterStyle::ssCross, 11);
  // Parallel to kEndLetters: circle for S, diamond for B, triangle for r, inverted triangle for l.
  // A change of order there must be made here and in the legend text too.
  const QCPScatterStyle::ScatterShape shapes[] = {
      QCPScatterStyle::ssCircle, QCPScatterStyle::ssDiamond, QCPScatterStyle::ssTriangle,
      QCPScatterStyle::ssTriangleInverted};
  for (std::size_t i = 0; i < kEndLetters.size(); ++i)
    ends_[i] = AddMarks(plot_, data_, QStringLiteral("Ende ") + QChar::fromLatin1(kEndLetters[i]),
                        Qt::black, shapes[i], 11);

  plot_->xAxis->setLabel(QStringLiteral("Zeit [s] (0 = jetzt)"));
  plot_->yAxis->setLabel(QStringLiteral("Grad"));
  plot_->legend->setVisible(false);
}

// Gives nullptr for a letter that is not in kEndLetters.
const QCPGraph* TraceWindow::EndSeries(char letter) const {
  for (std::size_t i = 0; i < kEndLetters.size(); ++i)
    if (kEndLetters[i] == letter) return ends_[i];
  return nullptr;
}

// Selecting the matching entry fires the box's handler, which calls this method again with the
// same value; by then the index agrees, so the nesting stops after one level. A span not on the
// list, such as 45, is shown all the same and leaves the box as it was. Values below 1 become 1.
void TraceWindow::SetSpanSeconds(int seconds) {
  spanSeconds_ = std::max(1, seconds);
  const int i = span_->findData(spanSeconds_);
  if (i >= 0 && i != span_->currentIndex()) span_->setCurrentIndex(i);
  Refresh();
}

// Multiplied in 64 bits. With now at 100000 and a span of 30 s this gives 70000; early in the
// record the result is negative and simply takes in every report.
qint64 TraceWindow::ShownFromMs(qint64 now) const { return now - spanSeconds_ * qint64(1000); }

void TraceWindow::Refresh() {
  const qint64 now = now_();
  // Must come before the points are read: when reports have stopped, it is this clock check that
  // ends the move and gives its last point the final mark.
  record_.EndMoveIfQuiet(now);
  notice_->setVisible(!record_.RunningReports());
  const qint64 from = ShownFromMs(now);
  // In double: reported numbers are any 32-bit values, and the band around them is wider.
  const double tolerance = record_.Tolerance();

  QVector<double> keys, ist, sollKeys, soll, high, low, stopKeys, stops, turnKeys, turns;
  std::array<QVector<double>, 4> endKeys, ends;
  double lowest = HUGE_VAL, highest = -HUGE_VAL;
  const auto& points = record_.Points();
  // The binary search relies on the reports being in order of time; it finds the first one at or
  // after the start of the span.
  const auto first = std::lower_bound(points.begin(), points.end(), from,
                                      [](const TracePoint& p, qint64 ms) { return p.ms < ms; });
  if (first != points.begin()) {  // the target in force before the span reaches into it
    const double before = std::prev(first)->soll;
    // That target is entered at the left edge, so its line and band start there and not at the
    // first report shown. It also counts towards the value range.
    sollKeys.append(-spanSeconds_);
    soll.append(before);
    high.append(before + tolerance);
    low.append(before - tolerance);
    lowest = before - tolerance;
    highest = before + tolerance;
  }
  keys.reserve(qsizetype(points.end() - first));
  ist.reserve(qsizetype(points.end() - first));
  for (auto it = first; it != points.end(); ++it) {
    const TracePoint& p = *it;
    const double t = (p.ms - now) / 1000.0;  // seconds before now
    keys.append(t);
    ist.append(p.ist);
    const double target = p.soll;
    // Targets 90, 90, 120 yield two entries, at the first and the third report. The four vectors
    // sollKeys, soll, high and low must grow together, since both band edges share the target's
    // keys.
    if (soll.isEmpty() || soll.back() != target) {  // steps: only where the target changes
      sollKeys.append(t);
      soll.append(target);
      high.append(target + tolerance);
      low.append(target - tolerance);
    }
    if (p.turn) turnKeys.append(t), turns.append(p.ist);
    // An end goes to its letter's series alone, so a move that ends in 'B' gets a diamond and no
    // orange square. An end whose letter is 0 matches no series and stays unmarked.
    if (p.end) {
      for (std::size_t i = 0; i < kEndLetters.size(); ++i)
        if (kEndLetters[i] == p.letter) endKeys[i].append(t), ends[i].append(p.ist);
    } else if (p.letter == 'B') {
      stopKeys.append(t);
      stops.append(p.ist);
    }
    lowest = std::min({lowest, double(p.ist), target - tolerance});
    highest = std::max({highest, double(p.ist), target + tolerance});
  }
  // The final true tells the plot that the keys are already sorted. That holds because report
  // times never decrease, the left edge comes first and the closing 0 comes last.
  ist_->setData(keys, ist, true);
  // Above the limit the default style draws no dots and the line stands alone.
  ist_->setScatterStyle(keys.size() <= kMarkersUpTo
                            ? QCPScatterStyle(QCPScatterStyle::ssSquare, kIstBlue, kIstBlue, 3)
                            : QCPScatterStyle());
  if (!soll.isEmpty()) {  // the last target stands until now
    sollKeys.append(0);
    soll.append(soll.back());
    high.append(high.back());
    low.append(low.back());
  }
  soll_->setData(sollKeys, soll, true);
  bandHigh_->setData(sollKeys, high, true);
  bandLow_->setData(sollKeys, low, true);
  stops_->setData(stopKeys, stops, true);
  turns_->setData(turnKeys, turns, true);
  turnCount_->setText(QStringLiteral("Richtungswechsel: %1").arg(turnKeys.size()));
  for (std::size_t i = 0; i < ends_.size(); ++i) ends_[i]->setData(endKeys[i], ends[i], true);
  LabelEnds(endKeys, ends);

  // The time axis counts back from now and stays; the value axis follows the values shown:
  // at once when they leave it, and when they fill less than half of it.
  if (lowest > highest) lowest = 0, highest = 360;
  // A tenth of the height, but at least 5. With nothing to show, the range 0 to 360 gets a margin
  // of 36 and the axis runs from -36 to 396.
  const double margin = std::max(5.0, std::floor((highest - lowest) / 10));
  const double bottom = lowest - margin, top = highest + margin;
  // Suppose 75 to 105 is drawn. Values from 85 to 95 need 80 to 100, and twice 20 is not below 30,
  // so the axis stays; values from 88 to 91 need 83 to 96, and twice 13 is, so it closes in. The
  // first call always passes, as shownFrom_ starts at 0 and a span is at least 1 s.
  const bool moved = -spanSeconds_ != shownFrom_ || bottom < shownLow_ || top > shownHigh_ ||
                     2 * (top - bottom) < shownHigh_ - shownLow_;
  if (moved) {
    shownFrom_ = -spanSeconds_;
    shownLow_ = bottom;
    shownHigh_ = top;
    plot_->xAxis->setRange(shownFrom_, 0);
    plot_->yAxis->setRange(shownLow_, shownHigh_);
    plot_->replot();
  } else {
    data_->replot();  // the series' layer alone; axes and grid stay as drawn
  }
}

void TraceWindow::LabelEnds(const std::array<QVector<double>, 4>& keys,
                            const std::array<QVector<double>, 4>& values) {
  // One label per end shown, kept from refresh to refresh and moved with the trace.
  int used = 0;
  // The labels serve as a pool: item number `used` takes the next end, a new one is made when the
  // pool runs out, and the surplus is removed afterwards. The cast below holds only while the plot
  // has no items other than these labels.
  for (std::size_t i = 0; i < kEndLetters.size(); ++i) {
    for (int k = 0; k < keys[i].size(); ++k, ++used) {
      if (used == plot_->itemCount()) {
        // The constructor registers the label with the plot, which owns it from then on; that is
        // why the lookup by index below finds it.
        auto* label = new QCPItemText(plot_);
        label->setLayer(data_);
        label->setFont(QFont(plot_->font().family(), 11, QFont::Bold));
        label->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        // The bottom padding lifts the letter clear of the marker drawn at the same point.
        label->setPadding(QMargins(0, 0, 0, 8));
      }
      auto* label = static_cast<QCPItemText*>(plot_->item(used));
      label->setText(QString(QChar::fromLatin1(kEndLetters[i])));
      label->position->setCoords(keys[i][k], values[i][k]);
    }
  }
  while (plot_->itemCount() > used) plot_->removeItem(plot_->itemCount() - 1);
}

QString TraceWindow::TurnsText() const { return turnCount_->text(); }

// Nothing replaces an existing file until commit() succeeds, so a failed export leaves the old one
// intact. The span is taken at the moment of writing, after the file dialog has closed, and the
// times are those of the record, not seconds before now.
bool TraceWindow::ExportCsv(const QString& path, QString* error) {
  QSaveFile file(path);
  const QByteArray csv = record_.Csv(ShownFromMs(now_()));
  if (file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size() && file.commit())
    return true;
  if (error) *error = file.errorString();
  return false;
}

// Without a size given, the picture takes the plot's present size.
bool TraceWindow::ExportPng(const QString& path) { return plot_->savePng(path); }

void TraceWindow::SaveCsvClick() {
  const QString path =
      QFileDialog::getSaveFileName(this, QStringLiteral("Verlauf als CSV speichern"),
                                   QStringLiteral("verlauf.csv"), QStringLiteral("CSV (*.csv)"));
  // An empty path means the dialog was cancelled; the message of the previous export stays.
  if (path.isEmpty()) return;
  QString why;
  saved_->setText(ExportCsv(path, &why) ? QStringLiteral("gespeichert: ") + path
                                        : QStringLiteral("CSV nicht gespeichert: ") + why);
}

void TraceWindow::SavePngClick() {
  const QString path =
      QFileDialog::getSaveFileName(this, QStringLiteral("Verlauf als PNG speichern"),
                                   QStringLiteral("verlauf.png"), QStringLiteral("PNG (*.png)"));
  if (path.isEmpty()) return;
  saved_->setText(ExportPng(path) ? QStringLiteral("gespeichert: ") + path
                                  : QStringLiteral("PNG nicht gespeichert: ") + path);
}

// Reports that arrive while the window is hidden go into the record without a redraw, so the chart
// is brought up to date before the timer takes over.
void TraceWindow::showEvent(QShowEvent* e) {
  Refresh();
  scroll_->start();
  QWidget::showEvent(e);
}

// The record goes on filling; only the periodic redrawing rests until the window is shown again.
void TraceWindow::hideEvent(QHideEvent* e) {
  scroll_->stop();
  QWidget::hideEvent(e);
}
