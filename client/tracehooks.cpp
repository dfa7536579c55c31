// The client window's side of the trace: the menu item that opens the trace window, and
// what the window passes on of each report and reply.
#include "clientmain.h"
#include "tracewindow.h"

namespace client {

void TMotorForm::VerlaufClick() {
  if (!traceWindow_) {
    traceWindow_ = new TraceWindow(
        trace_, [this] { return traceClock_.elapsed(); }, this);
    traceWindow_->move(frameGeometry().topRight() + QPoint(8, 0));  // beside, not over the dial
  }
  traceWindow_->show();
  traceWindow_->raise();
}

void TMotorForm::TraceReport(int ist, int soll) {
  trace_.AddReport(traceClock_.elapsed(), ist, soll);
  if (traceWindow_ && traceWindow_->isVisible()) traceWindow_->Refresh();
}

void TMotorForm::TraceReply(const QByteArray& text) {
  trace_.AddReply(text);
}

void TMotorForm::TraceRunningReports(bool on) {
  trace_.SetRunningReports(on);
  if (traceWindow_) traceWindow_->Refresh();
}

}  // namespace client
