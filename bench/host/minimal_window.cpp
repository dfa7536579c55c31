// The baseline program of the host benchmarks: the least a Qt widgets program with a
// window and a listening TCP server does. Each read from a client is answered with "??",
// so it also gives the round trip of a bare Qt event loop. Usage: minimal_window PORT
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTcpServer>
#include <QTcpSocket>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setCentralWidget(new QLabel(QStringLiteral("minimal")));
  window.resize(717, 164);
  window.show();
  QTcpServer server;
  QObject::connect(&server, &QTcpServer::newConnection, [&server] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);  // TCP_NODELAY
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        socket->readAll();
        socket->write("??", 2);
        socket->flush();
      });
    }
  });
  if (argc < 2 || !server.listen(QHostAddress::Any, quint16(QString::fromLatin1(argv[1]).toUInt())))
    return 1;
  return app.exec();
}
