// tarvex: the motor host. Reads tarvex.ini (or TARVEX_INI), opens the module, serves
// one client, and runs until its window closes or the process is asked to end.
#include <QApplication>

#include "hostmain.h"
#include "termsignal.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("tarvex"));
  TMotorForm window(TMotorForm::DefaultIniPath(), /*echoLogToStderr=*/true);
  QObject::connect(&window, &TMotorForm::Closed, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  CloseOnTerminationSignal(&window);
  window.show();
  return app.exec();
}
