// Start-up to the connect dialog and peak memory of the client, each against a minimal Qt
// widgets program (an application object, the same input dialog, one window with a label)
// measured in the same run. The bench starts itself as a child in either role, so both
// include the process start, loading and Qt's platform set-up.
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <vector>

#include "benchstats.h"
#include "clientmain.h"

using client::TMotorForm;

namespace {

qint64 MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

long PeakKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

// Notes the moment a dialog is up, then cancels it.
struct DialogWatch {
  qint64 shownNs = 0;
  QTimer timer;
  DialogWatch() {
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      if (!d || !d->isVisible()) return;
      shownNs = MonotonicNs();
      timer.stop();
      d->reject();
    });
    timer.start();
  }
};

void Settle(QWidget& w) {
  w.show();
  QDeadlineTimer until(200);
  while (!until.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The child: prints "<ns from launch to the dialog> <peak KiB>".
int Probe(int argc, char** argv, bool client) {
  QApplication app(argc, argv);
  DialogWatch watch;
  if (client) {
    TMotorForm form;
    form.FormCreate();
    Settle(form);
  } else {
    QInputDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Computer to connect to"));
    dialog.setLabelText(QStringLiteral("Address Name:"));
    dialog.exec();
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("minimal")));
    window.resize(347, 578);
    Settle(window);
  }
  const qint64 launched = qEnvironmentVariable("BENCH_LAUNCH_NS").toLongLong();
  std::printf("%lld %ld\n", static_cast<long long>(watch.shownNs - launched), PeakKiB());
  return watch.shownNs ? 0 : 1;
}

bool RunChild(const QString& self, const char* role, double& ms, double& kib) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("BENCH_LAUNCH_NS"), QString::number(MonotonicNs()));
  p.setProcessEnvironment(env);
  p.start(self, {QStringLiteral("--probe"), QLatin1String(role)});
  if (!p.waitForFinished(20000) || p.exitCode() != 0) return false;
  const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
  if (parts.size() != 2) return false;
  ms = parts[0].toLongLong() / 1e6;
  kib = parts[1].toDouble();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc == 3 && QByteArray(argv[1]) == "--probe") return Probe(argc, argv, QByteArray(argv[2]) == "client");

  // A configuration that needs no password prompt, so the connect dialog comes first.
  QTemporaryDir dir;
  const QString ini = dir.filePath(QStringLiteral("pelmora.ini"));
  QFile f(ini);
  f.open(QIODevice::WriteOnly);
  f.write("[IP]\nPORT=1\nPassword=bench\nServername=127.0.0.1\n");
  f.close();
  qputenv("PELMORA_INI", ini.toLocal8Bit());

  QCoreApplication app(argc, argv);
  const QString self = QCoreApplication::applicationFilePath();
  constexpr int kRuns = 15;
  std::vector<double> clientMs, minimalMs, clientKiB, minimalKiB;
  for (int i = 0; i < kRuns; ++i) {  // alternating, so both see the same machine load
    double ms = 0, kib = 0;
    if (!RunChild(self, "client", ms, kib)) return std::printf("client probe failed\n"), 1;
    clientMs.push_back(ms);
    clientKiB.push_back(kib);
    if (!RunChild(self, "minimal", ms, kib)) return std::printf("minimal probe failed\n"), 1;
    minimalMs.push_back(ms);
    minimalKiB.push_back(kib);
  }
  const Figures cm = Summarise(clientMs), mm = Summarise(minimalMs);
  const Figures ck = Summarise(clientKiB), mk = Summarise(minimalKiB);
  std::printf("start-up to the connect dialog: client median %.1f ms, minimal Qt program %.1f ms, "
              "ratio %.2f (%d runs each; target: at most 1.30)\n",
              cm.median, mm.median, cm.median / mm.median, kRuns);
  std::printf("peak memory (VmHWM) with the window shown: client median %.0f KiB, minimal Qt "
              "program %.0f KiB, ratio %.2f (target: at most 1.30)\n",
              ck.median, mk.median, ck.median / mk.median);
  return 0;
}
