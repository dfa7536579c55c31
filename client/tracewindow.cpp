#include "tracewindow.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSaveFile>
#include <QScatterSeries>
#include <QSpinBox>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "tracerecord.h"

namespace {

constexpr int kScrollMs = 250;  // the time axis moves on at this rate while shown

QScatterSeries* LetterSeries(const QString& name, const QString& label, QColor colour, qreal size) {
  auto* s = new QScatterSeries;
  s->setName(name);
  s->setColor(colour);
  s->setBorderColor(colour);
  s->setMarkerSize(size);
  s->setPointLabelsVisible(true);
  s->setPointLabelsFormat(label);  // no @-field: every point carries the letter itself
  s->setPointLabelsColor(colour);
  s->setPointLabelsClipping(false);
  return s;
}

}  // namespace

TraceWindow::TraceWindow(TraceRecord& record, std::function<qint64()> now, QWidget* parent)
    : QWidget(parent, Qt::Window), record_(record), now_(std::move(now)) {
  setObjectName(QStringLiteral("TraceWindow"));
  setWindowTitle(QStringLiteral("Verlauf"));

  notice_ = new QLabel(QStringLiteral(
      "\"Positionen laufend\" ist aus: der Host meldet dann nur Stopps und Enden, "
      "daraus entsteht kein Verlauf. Unter Optionen einschalten."), this);
  notice_->setObjectName(QStringLiteral("TraceNotice"));
  notice_->setWordWrap(true);
  notice_->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));

  BuildSeries();
  view_ = new QChartView(chart_, this);
  view_->setObjectName(QStringLiteral("TraceChart"));

  span_ = new QComboBox(this);
  span_->setObjectName(QStringLiteral("TraceSpan"));
  for (int s : {10, 30, 60, 120, 300})
    span_->addItem(s < 60 ? QStringLiteral("%1 s").arg(s) : QStringLiteral("%1 min").arg(s / 60), s);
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

  saved_ = new QLabel(this);
  saved_->setObjectName(QStringLiteral("TraceSaved"));

  auto* controls = new QHBoxLayout;
  controls->addWidget(new QLabel(QStringLiteral("Zeitraum:"), this));
  controls->addWidget(span_);
  controls->addWidget(new QLabel(QStringLiteral("Toleranz:"), this));
  controls->addWidget(tolerance_);
  controls->addStretch();
  controls->addWidget(saved_);
  controls->addWidget(csv);
  controls->addWidget(png);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(notice_);
  layout->addWidget(view_, 1);
  layout->addLayout(controls);
  resize(720, 460);

  scroll_ = new QTimer(this);
  scroll_->setInterval(kScrollMs);
  connect(scroll_, &QTimer::timeout, this, &TraceWindow::Refresh);
  Refresh();
}

void TraceWindow::BuildSeries() {
  chart_ = new QChart;
  chart_->setTitle(QStringLiteral("Ist und Soll"));
  chart_->legend()->setAlignment(Qt::AlignBottom);
  chart_->setAnimationOptions(QChart::NoAnimation);

  bandHigh_ = new QLineSeries(chart_);
  bandLow_ = new QLineSeries(chart_);
  band_ = new QAreaSeries(bandHigh_, bandLow_);
  band_->setName(QStringLiteral("Toleranz"));
  band_->setColor(QColor(255, 0, 0, 40));
  band_->setBorderColor(QColor(255, 0, 0, 40));
  soll_ = new QLineSeries;
  soll_->setName(QStringLiteral("Soll"));
  soll_->setPen(QPen(QColor(220, 0, 0), 2));
  ist_ = new QLineSeries;
  ist_->setName(QStringLiteral("Ist"));
  ist_->setPen(QPen(QColor(0, 0, 255), 2));
  ist_->setPointsVisible(true);  // every report a dot: pulse steps and hunting show
  ist_->setMarkerSize(5);
  stops_ = LetterSeries(QStringLiteral("B-Stopp"), QStringLiteral("B"), QColor(230, 120, 0), 8);
  for (std::size_t i = 0; i < kEndLetters.size(); ++i)
    ends_[i] = LetterSeries(QStringLiteral("Ende ") + QChar::fromLatin1(kEndLetters[i]),
                            QString(QChar::fromLatin1(kEndLetters[i])), QColor(0, 0, 0), 12);

  auto* time = new QValueAxis;
  time->setTitleText(QStringLiteral("Zeit [s]"));
  time->setLabelFormat(QStringLiteral("%.0f"));
  auto* degrees = new QValueAxis;
  degrees->setTitleText(QString::fromUtf8("Grad"));
  degrees->setLabelFormat(QStringLiteral("%.0f"));
  chart_->addAxis(time, Qt::AlignBottom);
  chart_->addAxis(degrees, Qt::AlignLeft);
  QList<QAbstractSeries*> all{band_, soll_, ist_, stops_};
  for (QScatterSeries* e : ends_) all.append(e);
  for (QAbstractSeries* s : all) {
    chart_->addSeries(s);
    s->attachAxis(time);
    s->attachAxis(degrees);
  }
}

const QScatterSeries* TraceWindow::EndSeries(char letter) const {
  for (std::size_t i = 0; i < kEndLetters.size(); ++i)
    if (kEndLetters[i] == letter) return ends_[i];
  return nullptr;
}

void TraceWindow::SetSpanSeconds(int seconds) {
  spanSeconds_ = std::max(1, seconds);
  const int i = span_->findData(spanSeconds_);
  if (i >= 0 && i != span_->currentIndex()) span_->setCurrentIndex(i);
  Refresh();
}

qint64 TraceWindow::ShownFromMs() const { return now_() - spanSeconds_ * qint64(1000); }

void TraceWindow::Refresh() {
  const qint64 now = now_();
  record_.EndMoveIfQuiet(now);
  notice_->setVisible(!record_.RunningReports());
  const qint64 from = now - spanSeconds_ * qint64(1000);
  const int tolerance = record_.Tolerance();

  QList<QPointF> ist, soll, high, low, stops;
  std::array<QList<QPointF>, 4> ends;
  int lowest = INT_MAX, highest = INT_MIN;
  bool first = true;
  for (const TracePoint& p : record_.Points()) {
    if (p.ms < from) continue;
    const qreal t = p.ms / 1000.0;
    // The target holds until the next report: drawn as steps.
    if (!first && soll.back().y() != p.soll) {
      soll.append(QPointF(t, soll.back().y()));
      high.append(QPointF(t, high.back().y()));
      low.append(QPointF(t, low.back().y()));
    }
    first = false;
    ist.append(QPointF(t, p.ist));
    soll.append(QPointF(t, p.soll));
    high.append(QPointF(t, p.soll + tolerance));
    low.append(QPointF(t, p.soll - tolerance));
    if (p.end) {
      for (std::size_t i = 0; i < kEndLetters.size(); ++i)
        if (kEndLetters[i] == p.letter) ends[i].append(QPointF(t, p.ist));
    } else if (p.letter == 'B') {
      stops.append(QPointF(t, p.ist));
    }
    lowest = std::min({lowest, p.ist, p.soll - tolerance});
    highest = std::max({highest, p.ist, p.soll + tolerance});
  }
  if (!soll.isEmpty()) {  // the last target stands until now
    soll.append(QPointF(now / 1000.0, soll.back().y()));
    high.append(QPointF(now / 1000.0, high.back().y()));
    low.append(QPointF(now / 1000.0, low.back().y()));
  }
  ist_->replace(ist);
  soll_->replace(soll);
  bandHigh_->replace(high);
  bandLow_->replace(low);
  stops_->replace(stops);
  for (std::size_t i = 0; i < ends_.size(); ++i) ends_[i]->replace(ends[i]);

  if (lowest > highest) {
    lowest = 0;
    highest = 360;
  }
  const int margin = std::max(5, (highest - lowest) / 10);
  chart_->axes(Qt::Horizontal).first()->setRange(from / 1000.0, now / 1000.0);
  chart_->axes(Qt::Vertical).first()->setRange(lowest - margin, highest + margin);
  view_->viewport()->update();
}

bool TraceWindow::ExportCsv(const QString& path, QString* error) {
  QSaveFile file(path);
  const QByteArray csv = record_.Csv(ShownFromMs());
  if (file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size() && file.commit()) return true;
  if (error) *error = file.errorString();
  return false;
}

bool TraceWindow::ExportPng(const QString& path) { return view_->grab().save(path, "PNG"); }

void TraceWindow::SaveCsvClick() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Verlauf als CSV speichern"),
                                                    QStringLiteral("verlauf.csv"),
                                                    QStringLiteral("CSV (*.csv)"));
  if (path.isEmpty()) return;
  QString why;
  saved_->setText(ExportCsv(path, &why) ? QStringLiteral("gespeichert: ") + path
                                        : QStringLiteral("CSV nicht gespeichert: ") + why);
}

void TraceWindow::SavePngClick() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Verlauf als PNG speichern"),
                                                    QStringLiteral("verlauf.png"),
                                                    QStringLiteral("PNG (*.png)"));
  if (path.isEmpty()) return;
  saved_->setText(ExportPng(path) ? QStringLiteral("gespeichert: ") + path
                                  : QStringLiteral("PNG nicht gespeichert: ") + path);
}

void TraceWindow::showEvent(QShowEvent* e) {
  Refresh();
  scroll_->start();
  QWidget::showEvent(e);
}

void TraceWindow::hideEvent(QHideEvent* e) {
  scroll_->stop();
  QWidget::hideEvent(e);
}
