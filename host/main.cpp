// tarvex: the motor host. Reads tarvex.ini (or TARVEX_INI), opens the module, serves
// one client, and runs until its window closes or the process is asked to end.
#include <QApplication>

#include "hostmain.h"
#include "termsignal.h"

using host::TMotorForm;

int main(int argc, char** argv) {
  // Qt's own event dispatcher: the host needs no GLib main loop, and it saves system calls
  // on every client message. An explicit QT_NO_GLIB in the environment is kept.
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("tarvex"));
  TMotorForm window(TMotorForm::DefaultIniPath(), /*echoLogToStderr=*/true);
  QObject::connect(&window, &TMotorForm::Closed, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  CloseOnTerminationSignal(&window);
  window.show();
  return app.exec();
}
