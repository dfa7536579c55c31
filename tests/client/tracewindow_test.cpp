// The trace window in a client window logged in to a scripted host: the menu item opens
// it, the reports become its series, "Positionen laufend" off is said rather than drawn,
// export, and closing it leaves the main window as it was.
#include "tracewindow.h"

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <algorithm>
#include <climits>
#include <vector>

#include "clientmain.h"
#include "clienttestkit.h"
#include "clientwindowfixture.h"
#include "dial.h"
#include "isolatedhome.h"
#include "logpane.h"
#include "qt_loopback.h"
#include "tracerecord.h"

namespace {

using testsupport::WaitUntil;

QList<double> Keys(const QCPGraph* g) {
  QList<double> keys;
  for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) keys << it->key;
  return keys;
}
QList<double> Ys(const QCPGraph* g) {
  QList<double> ys;
  for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) ys << it->value;
  return ys;
}

class TraceWindowTest : public ClientWindowFixture {
 protected:
  // A client logged in, with running reports on or off.
  void Start(int sendChanges = 1) {
    IniOptions options;
    options.sendChanges = sendChanges;
    ClientWindowFixture::Start(IniText(options));
    ASSERT_TRUE(WaitUntil([&] { return host.Connected() && host.stream.startsWith("pw"); }));
  }
  // Opens the window through its menu item.
  TraceWindow* Open() {
    auto* item = form->findChild<QAction*>(QStringLiteral("Verlauf1"));
    EXPECT_NE(item, nullptr);
    if (!item) return nullptr;
    item->trigger();
    return form->TraceView();
  }
};

TEST_F(TraceWindowTest, MenuItemOpensItBesideTheMainWindow) {
  Start();
  auto* menu = form->findChild<QMenu*>(QStringLiteral("Ansicht1"));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title(), "&Ansicht");
  EXPECT_EQ(form->TraceView(), nullptr);  // nothing made before it is asked for
  TraceWindow* trace = Open();
  ASSERT_NE(trace, nullptr);
  EXPECT_TRUE(trace->isVisible());
  EXPECT_EQ(trace->windowTitle(), "Verlauf");
  EXPECT_TRUE(trace->isWindow());
  EXPECT_FALSE(trace->frameGeometry().intersects(form->frameGeometry()));
}

TEST_F(TraceWindowTest, ReportsBecomeTheSeriesWithTheirLetters) {
  Start();
  TraceWindow* trace = Open();
  ASSERT_NE(trace, nullptr);
  for (const char* r : {"#60,90", "#75,90", "#88,90", "#93,90", "#90,90"}) ASSERT_TRUE(Deliver(r));
  EXPECT_EQ(Ys(trace->PositionSeries()), (QList<double>{60, 75, 88, 93, 90}));
  // Reports within the default tolerance of 3 are the B stops.
  EXPECT_EQ(Ys(trace->StopSeries()), (QList<double>{88, 93, 90}));
  ASSERT_TRUE(Deliver("ok Goto 30"));  // the next move ends this one
  ASSERT_TRUE(Deliver("#85,30"));
  ASSERT_TRUE(Deliver("#40,30"));
  trace->Refresh();
  EXPECT_EQ(Ys(trace->EndSeries('B')), (QList<double>{90}));
  EXPECT_EQ(Ys(trace->StopSeries()), (QList<double>{88, 93}));
  // The target as steps: where it changed, and the last one once more at the present time.
  EXPECT_EQ(Ys(trace->TargetSeries()), (QList<double>{90, 30, 30}));
  const QList<double> times = Keys(trace->TargetSeries());
  for (int i = 1; i < times.size(); ++i) EXPECT_LE(times[i - 1], times[i]);
  // The dial took every report as before.
  EXPECT_EQ(form->IstAngle(), 40);
  EXPECT_EQ(form->SollAngle(), 30);
}

// A hunting shaft stands out: a cross where it turned back, and their count beside.
TEST_F(TraceWindowTest, TurnsOfAHuntingShaftAreMarkedAndCounted) {
  Start();
  TraceWindow* trace = Open();
  ASSERT_NE(trace, nullptr);
  ASSERT_TRUE(Deliver("ok Goto 90"));
  for (const char* r : {"#80,90", "#95,90", "#86,90", "#94,90", "#90,90"}) ASSERT_TRUE(Deliver(r));
  trace->Refresh();
  EXPECT_EQ(Ys(trace->TurnSeries()), (QList<double>{86, 94, 90}));
  EXPECT_EQ(trace->TurnsText(), "Richtungswechsel: 3");
}

TEST_F(TraceWindowTest, TheDialShowsAReportBeforeTheTraceDrawsIt) {
  Start();
  TraceWindow* trace = Open();
  ASSERT_NE(trace, nullptr);
  ASSERT_TRUE(Deliver("#60,90"));
  QImage atTrace;
  QObject::connect(trace->Plot(), &QCustomPlot::beforeReplot, trace,
                   [&] { atTrace = form->Overlay(); });
  ASSERT_TRUE(Deliver("#2000,2100"));  // far outside the axis: the whole chart is drawn anew
  QImage expected(form->Overlay().size(), QImage::Format_RGB32);
  DrawArrows(expected, form->Geometry(), 300, 200);
  ASSERT_FALSE(atTrace.isNull());
  EXPECT_EQ(atTrace, expected);
  // The trace keeps the numbers as reported, the dial's turned into 0 to 359.
  EXPECT_EQ(Ys(trace->PositionSeries()), (QList<double>{60, 2000}));
  EXPECT_EQ(Ys(trace->TargetSeries()).back(), 2100);
}

TEST_F(TraceWindowTest, AQuietMoveEndsWithItsLetter) {
  Start();
  TraceWindow* trace = Open();
  ASSERT_NE(trace, nullptr);
  ASSERT_TRUE(Deliver("#300,360"));
  ASSERT_TRUE(Deliver("#340,400"));
  ASSERT_TRUE(Deliver("#360,400"));
  // The window's own timer ends the move once no report came for a second.
  ASSERT_TRUE(WaitUntil([&] { return trace->EndSeries('r')->dataCount() == 1; }, 3000));
  EXPECT_EQ(Ys(trace->EndSeries('r')), (QList<double>{360}));
  // Its letter stands above it.
  ASSERT_EQ(trace->Plot()->itemCount(), 1);
  auto* label = qobject_cast<QCPItemText*>(trace->Plot()->item(0));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "r");
  EXPECT_EQ(label->position->value(), 360);
}

TEST_F(TraceWindowTest, StopMarksTheReportsS) {
  Start();
  TraceWindow* trace = Open();
  ASSERT_NE(trace, nullptr);
  ASSERT_TRUE(Deliver("#100,200"));
  ASSERT_TRUE(Deliver("#120,200"));
  ASSERT_TRUE(Deliver("ok, Stop R120"));
  ASSERT_TRUE(Deliver("#121,200"));
  EXPECT_EQ(Ys(trace->EndSeries('S')), (QList<double>{120, 121}));
}

TEST_F(TraceWindowTest, WithoutRunningReportsItSaysSoAndDrawsNoLine) {
  Start(/*sendChanges=*/0);
  TraceWindow* trace = Open();
  ASSERT_NE(trace, nullptr);
  auto* notice = trace->findChild<QLabel*>(QStringLiteral("TraceNotice"));
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_TRUE(notice->text().contains("Positionen laufend"));
  ASSERT_TRUE(Deliver("#88,90"));
  ASSERT_TRUE(Deliver("#120,200"));
  EXPECT_EQ(trace->PositionSeries()->dataCount(), 0);
  EXPECT_EQ(form->IstAngle(), 120);  // the dial still shows them

  form->findChild<QAction*>(QStringLiteral("Positionenlaufend1"))->trigger();  // on
  EXPECT_FALSE(notice->isVisible());
  ASSERT_TRUE(Deliver("#130,200"));
  EXPECT_EQ(Ys(trace->PositionSeries()), (QList<double>{130}));
  form->findChild<QAction*>(QStringLiteral("Positionenlaufend1"))->trigger();  // off again
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(trace->PositionSeries()->dataCount(), 0);
}

TEST_F(TraceWindowTest, ExportsWhatItShowsAsCsvAndPng) {
  Start();
  TraceWindow* trace = Open();
  ASSERT_NE(trace, nullptr);
  ASSERT_TRUE(Deliver("#60,90"));
  ASSERT_TRUE(Deliver("#89,90"));
  QTemporaryDir dir;
  const QString csvPath = dir.filePath("verlauf.csv");
  ASSERT_TRUE(trace->ExportCsv(csvPath));
  QFile csv(csvPath);
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = csv.readAll().split('\n');
  ASSERT_EQ(lines.size(), 4);  // header, two reports, the empty rest after the last newline
  EXPECT_EQ(lines[0], "zeit_s,ist,soll,zustand,ende");
  EXPECT_TRUE(lines[1].endsWith(",60,90,,0")) << lines[1].constData();
  EXPECT_TRUE(lines[2].endsWith(",89,90,B,0")) << lines[2].constData();

  const QString pngPath = dir.filePath("verlauf.png");
  ASSERT_TRUE(trace->ExportPng(pngPath));
  const QImage png(pngPath);
  EXPECT_FALSE(png.isNull());
  EXPECT_EQ(png.size(), trace->Plot()->size());
  // The position line is drawn: the picture holds the series' blue.
  bool blue = false;
  for (int y = 0; y < png.height() && !blue; ++y)
    for (int x = 0; x < png.width() && !blue; ++x) blue = png.pixel(x, y) == qRgb(0, 0, 255);
  EXPECT_TRUE(blue);

  QString why;
  EXPECT_FALSE(trace->ExportCsv(dir.filePath("missing/verlauf.csv"), &why));
  EXPECT_FALSE(why.isEmpty());
  EXPECT_FALSE(trace->ExportPng(dir.filePath("missing/verlauf.png")));
}

TEST_F(TraceWindowTest, ClosingItLeavesTheMainWindowAsItWas) {
  Start();
  TraceWindow* trace = Open();
  ASSERT_NE(trace, nullptr);
  ASSERT_TRUE(Deliver("#60,90"));
  trace->close();
  EXPECT_FALSE(trace->isVisible());
  EXPECT_TRUE(form->isVisible());
  ASSERT_TRUE(Deliver("#70,90"));
  EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("eIst"))->text(),
            QString::fromLatin1("70\xB0"));
  QImage expected(form->Overlay().size(), QImage::Format_RGB32);
  DrawArrows(expected, form->Geometry(), 90, 70);
  EXPECT_EQ(form->Overlay(), expected);
  // Reopened, it shows what came meanwhile.
  EXPECT_EQ(Open(), trace);
  EXPECT_EQ(Ys(trace->PositionSeries()), (QList<double>{60, 70}));
}

// Reports carry any 32-bit numbers: the tolerance band around them and the value axis
// still hold every value shown, and the axis is no wider than its margins make it.
TEST(TraceWindowRangeTest, ExtremeReportsGiveASaneValueAxis) {
  struct Report {
    qint64 ms;
    int ist, soll;
  };
  struct RangeCase {
    const char* name;
    int tolerance;
    std::vector<Report> reports;  // shown from 10000 ms on (30 s before the time 40000)
  };
  const std::vector<RangeCase> cases = {
      {"targets at the top, one before the span", 3, {{1000, 0, INT_MAX}, {39000, INT_MAX, INT_MAX}}},
      {"targets at the bottom, one before the span", 90,
       {{1000, 0, INT_MIN}, {39000, INT_MIN, INT_MIN}}},
      {"both ends at once", 3, {{39000, INT_MIN, INT_MAX}, {39500, INT_MAX, INT_MIN}}},
  };
  for (const RangeCase& c : cases) {
    TraceRecord record;
    record.SetTolerance(c.tolerance);
    TraceWindow window(record, [] { return qint64(40000); });
    for (const Report& r : c.reports) record.AddReport(r.ms, r.ist, r.soll);
    window.Refresh();

    // What is shown: the positions in the span, the targets with their band, also the one
    // in force when the span begins.
    const auto first = std::find_if(c.reports.begin(), c.reports.end(),
                                    [](const Report& r) { return r.ms >= 10000; });
    double lowest = 1e300, highest = -1e300;
    QList<double> high, low;
    for (auto it = first == c.reports.begin() ? first : std::prev(first); it != c.reports.end(); ++it) {
      if (it >= first) lowest = std::min(lowest, double(it->ist)), highest = std::max(highest, double(it->ist));
      const double top = double(it->soll) + c.tolerance, bottom = double(it->soll) - c.tolerance;
      lowest = std::min(lowest, bottom);
      highest = std::max(highest, top);
      if (high.isEmpty() || high.back() != top) high << top, low << bottom;
    }
    high << high.back();  // the last target once more at the present time
    low << low.back();
    EXPECT_EQ(Ys(window.ToleranceHighSeries()), high) << c.name;
    EXPECT_EQ(Ys(window.ToleranceLowSeries()), low) << c.name;

    const QCPRange axis = window.Plot()->yAxis->range();
    EXPECT_LE(axis.lower, lowest) << c.name;
    EXPECT_GE(axis.upper, highest) << c.name;
    EXPECT_LE(axis.upper - axis.lower, 1.25 * (highest - lowest) + 10) << c.name;
  }
}

}  // namespace
