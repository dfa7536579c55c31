#pragma once
// Closes a window when the process is asked to end (SIGTERM, SIGINT, SIGHUP), through the
// event loop, so that its normal close handling (motor off, device closed) runs.
class QWidget;

// Installs the handlers once; later calls change the window. No effect where the platform
// has no such signals.
void CloseOnTerminationSignal(QWidget* window);
