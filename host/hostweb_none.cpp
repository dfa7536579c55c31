// The host window in a build without the web port (a Qt without WebSockets): [WEB] Port
// is answered in the log, and nothing listens.
#include "hostmain.h"

namespace host {

void TMotorForm::StartWebPort() {
  if (config_.Web().port != 0)
    WriteLn("Web-Port " + std::to_string(config_.Web().port) +
            ": in diesem Build nicht vorhanden (ohne Qt WebSockets gebaut)");
}
void TMotorForm::StopWebPort() {}
void TMotorForm::ShowPositionToPages(int, int, char) {}
void TMotorForm::ShowWhoToPages() {}
bool TMotorForm::ClientHoldsControl() { return false; }
void TMotorForm::CheckPassword(quint64, const QString&, std::string, std::function<void(bool)> answer) {
  answer(false);
}
void TMotorForm::ForgetPassword(quint64) {}
void TMotorForm::Goto(int, const QString&) {}
void TMotorForm::Stop(const QString&) {}
void TMotorForm::ControllerLeft(const QString&) {}
void TMotorForm::Left(const QString&) {}
void TMotorForm::Right(const QString&) {}

}  // namespace host
