/*
 * Turns a termination signal into an ordinary close of the window. The signal handler only writes
 * one byte into a socket pair; a notifier on the other end wakes the event loop, where Qt calls
 * are allowed again and the window is closed.
 */
#include "termsignal.h"

#include <QPointer>
#include <QWidget>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace {

int SignalPipe[2] = {-1, -1};
QPointer<QWidget> Target;

// Only an async-signal-safe write here; the event loop does the rest.
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(SignalPipe[0], &byte, 1);
}

}  // namespace

void CloseOnTerminationSignal(QWidget* window) {
  Target = window;
  // A descriptor other than -1 doubles as the mark that the handlers are installed.
  if (SignalPipe[0] != -1) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(SignalPipe[1], QSocketNotifier::Read, window);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char buffer[16];
    // Takes up to 16 waiting bytes at once, so signals in quick succession can end in a single
    // close.
    [[maybe_unused]] const ssize_t got = ::read(SignalPipe[1], buffer, sizeof buffer);
    if (Target) Target->close();
  });
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

#else

void CloseOnTerminationSignal(QWidget*) {}

#endif
