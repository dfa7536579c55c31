// pelmora: the client that turns the motor shaft of a tarvex host from across the network.
#include <QApplication>

#include "clientmain.h"

using client::TMotorForm;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TMotorForm form;
  form.FormCreate();
  form.show();
  return app.exec();
}
