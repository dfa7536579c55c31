// One full overlay redraw (showarrows), and a position report's way from the host's
// write to the repainted dial, over loopback; then the same with the trace window open,
// both repainted, side by side with the dial alone.
#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QFile>
#include <QInputDialog>
#include <QAction>
#include <qcustomplot.h>
#include <QTimer>
#include <cstdio>

#include "benchstats.h"
#include "clientmain.h"
#include "tracewindow.h"

using client::TMotorForm;

namespace {

void BenchShowarrows(TMotorForm& form) {
  constexpr int kRuns = 5000;
  std::vector<double> ms;
  ms.reserve(kRuns);
  QElapsedTimer t;
  for (int i = 0; i < kRuns; ++i) {
    t.start();
    form.showarrows((i * 37) % 360, (i * 11) % 360);
    ms.push_back(t.nsecsElapsed() / 1e6);
  }
  // Its two parts on their own.
  QImage overlay(form.Overlay().size(), QImage::Format_RGB32), shown;
  std::vector<double> drawMs, composeMs;
  for (int i = 0; i < kRuns; ++i) {
    t.start();
    DrawArrows(overlay, form.Geometry(), (i * 37) % 360, (i * 11) % 360);
    drawMs.push_back(t.nsecsElapsed() / 1e6);
    t.start();
    OverlayToTransparent(overlay, shown);
    composeMs.push_back(t.nsecsElapsed() / 1e6);
  }
  std::printf("  of which drawing the pointers: median %.4f ms; black made transparent: median "
              "%.4f ms\n", Summarise(drawMs).median, Summarise(composeMs).median);
  const Figures f = Summarise(ms);
  std::printf("showarrows, one full overlay redraw: median %.4f ms, p99 %.4f ms, max %.4f ms "
              "(%d runs; target: under 0.2 ms)\n", f.median, f.p99, f.max, kRuns);
}

// Milliseconds of each report from the host's write until `dial` (and `trace`, when not
// null) is repainted; empty when a report did not arrive.
std::vector<double> TimeReports(TMotorForm& form, QTcpSocket& host, QWidget* trace, int runs) {
  QWidget* dial = form.findChild<QWidget*>(QStringLiteral("Image2"));
  std::vector<double> ms;
  ms.reserve(runs);
  QElapsedTimer t;
  for (int i = 0; i < runs; ++i) {
    const int ist = i % 360, soll = (i * 7 + 1) % 360;
    t.start();
    host.write("#" + QByteArray::number(ist) + "," + QByteArray::number(soll));
    host.flush();
    QElapsedTimer limit;
    limit.start();
    while ((form.IstAngle() != ist || form.SollAngle() != soll) && limit.elapsed() < 2000)
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    dial->repaint();  // paint now rather than at the next idle moment
    if (trace) trace->repaint();
    ms.push_back(t.nsecsElapsed() / 1e6);
    if (form.IstAngle() != ist) {
      std::printf("report %d did not arrive\n", i);
      return {};
    }
  }
  return ms;
}

void BenchReport(TMotorForm& form, QTcpSocket& host) {
  constexpr int kRuns = 1000;
  const std::vector<double> ms = TimeReports(form, host, nullptr, kRuns);
  if (ms.empty()) return;
  const Figures f = Summarise(ms);
  std::printf("report from the host's write to the repainted dial: median %.4f ms, p99 %.4f ms, "
              "max %.4f ms (%d reports over loopback; target: under 1 ms)\n",
              f.median, f.p99, f.max, kRuns);
}

// With the trace window open on a full span of reports (its 30 s at the default 50 ms
// poll are 600 reports), alternating rounds with and without it so that both see the
// same machine. The measured reports join the span too.
void BenchReportWithTrace(TMotorForm& form, QTcpSocket& host) {
  constexpr int kRounds = 10, kRuns = 30;
  // Off and on again: the trace starts afresh, without the reports measured before.
  QAction* running = form.findChild<QAction*>(QStringLiteral("Positionenlaufend1"));
  running->trigger();
  running->trigger();
  form.findChild<QAction*>(QStringLiteral("Verlauf1"))->trigger();
  TraceWindow* trace = form.TraceView();
  QWidget* chart = trace->Plot();
  for (int i = 0; i < 600; ++i) {  // the history the span shows, arriving like reports
    host.write("#" + QByteArray::number(100 + i % 40) + ",120");
    host.flush();
    QElapsedTimer limit;
    limit.start();
    while (form.IstAngle() != 100 + i % 40 && limit.elapsed() < 2000)
      QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  const long long before = trace->PositionSeries()->dataCount();
  std::vector<double> with, without;
  for (int round = 0; round < kRounds; ++round) {
    trace->show();
    QCoreApplication::processEvents();
    const std::vector<double> w = TimeReports(form, host, chart, kRuns);
    trace->hide();
    QCoreApplication::processEvents();
    const std::vector<double> wo = TimeReports(form, host, nullptr, kRuns);
    if (w.empty() || wo.empty()) return;
    with.insert(with.end(), w.begin(), w.end());
    without.insert(without.end(), wo.begin(), wo.end());
  }
  std::printf("  reports in the trace's span: %lld at the start, %lld at the end\n", before,
              static_cast<long long>(trace->PositionSeries()->dataCount()));
  const Figures a = Summarise(without), b = Summarise(with);
  std::printf("report to the repainted dial, trace window closed: median %.4f ms, p99 %.4f ms "
              "(%d reports)\n", a.median, a.p99, kRounds * kRuns);
  std::printf("report to the repainted dial and trace, trace window open: median %.4f ms, p99 "
              "%.4f ms (%d reports; target: under 1 ms)\n", b.median, b.p99, kRounds * kRuns);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  QTemporaryDir dir;
  const QString ini = dir.filePath(QStringLiteral("pelmora.ini"));
  QFile f(ini);
  f.open(QIODevice::WriteOnly);
  f.write("[IP]\nPORT=" + QByteArray::number(server.serverPort()) +
          "\nPassword=bench\nServername=127.0.0.1\nTimeout=0\n");
  f.close();
  qputenv("PELMORA_INI", ini.toLocal8Bit());

  TMotorForm form;
  // Confirms the connect dialog as soon as it is up.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [] {
    if (auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) d->accept();
  });
  answer.start(1);
  form.FormCreate();
  answer.stop();
  form.show();
  if (!server.waitForNewConnection(5000)) {
    std::printf("the client did not connect\n");
    return 1;
  }
  QTcpSocket* host = server.nextPendingConnection();
  QElapsedTimer limit;
  limit.start();
  while (host->bytesAvailable() == 0 && limit.elapsed() < 2000) {
    QCoreApplication::processEvents();
    host->waitForReadyRead(10);
  }
  host->readAll();  // the password

  BenchShowarrows(form);
  BenchReport(form, *host);
  BenchReportWithTrace(form, *host);
  return 0;
}
