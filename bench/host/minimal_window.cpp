// The baseline for the start-up benchmark: the least a Qt widgets program with a window
// and a listening TCP server does. Usage: minimal_window PORT
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTcpServer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setCentralWidget(new QLabel(QStringLiteral("minimal")));
  window.resize(717, 164);
  window.show();
  QTcpServer server;
  if (argc < 2 || !server.listen(QHostAddress::Any, quint16(QString::fromLatin1(argv[1]).toUInt())))
    return 1;
  return app.exec();
}
