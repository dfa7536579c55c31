// One full overlay redraw (showarrows), and a position report's way from the host's
// write to the repainted dial, over loopback.
#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QFile>
#include <QInputDialog>
#include <QTimer>
#include <cstdio>

#include "benchstats.h"
#include "clientmain.h"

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

void BenchReport(TMotorForm& form, QTcpSocket& host) {
  constexpr int kRuns = 1000;
  QWidget* dial = form.findChild<QWidget*>(QStringLiteral("Image2"));
  std::vector<double> ms;
  ms.reserve(kRuns);
  QElapsedTimer t;
  for (int i = 0; i < kRuns; ++i) {
    const int ist = i % 360, soll = (i * 7 + 1) % 360;
    t.start();
    host.write("#" + QByteArray::number(ist) + "," + QByteArray::number(soll));
    host.flush();
    QElapsedTimer limit;
    limit.start();
    while ((form.IstAngle() != ist || form.SollAngle() != soll) && limit.elapsed() < 2000)
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    dial->repaint();  // paint now rather than at the next idle moment
    ms.push_back(t.nsecsElapsed() / 1e6);
    if (form.IstAngle() != ist) {
      std::printf("report %d did not arrive\n", i);
      return;
    }
  }
  const Figures f = Summarise(ms);
  std::printf("report from the host's write to the repainted dial: median %.4f ms, p99 %.4f ms, "
              "max %.4f ms (%d reports over loopback; target: under 1 ms)\n",
              f.median, f.p99, f.max, kRuns);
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
  return 0;
}
