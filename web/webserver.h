#pragma once
// The web port: a page of a few static files and a WebSocket on a port of its own, for
// turning the shaft from a phone's browser. Everything runs on the window's thread.
//
// A page logs in with the host's password (POST /login, the password as the body, never
// in a URL); the answer sets a session cookie (HttpOnly, SameSite=Strict, Secure under
// TLS), and the page opens its WebSocket (/ws) with it; an upgrade without a known
// session, or from another site's page (Origin), is refused. Who moves: one page at a
// time controls. A page that logs in while none controls takes control; any other page
// takes it with "take" ("Steuerung übernehmen"), which every page sees. Pages that
// watch may stop the shaft but not move it. While another client of the host holds control
// (SetControlHeldElsewhere), every page watches.
//
// Bounds: at most kMaxHttpConnections requests at once, each head within 4096 bytes
// and kHeadTimeout; at most kMaxPages pages; a page's messages at most kMaxPageMessage
// bytes and kMaxMessagesPerSecond a second (beyond that it is closed); a page that does
// not read what it is sent is dropped when kMaxUnsent bytes wait for it.
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QtNetwork/qtnetworkglobal.h>  // QT_CONFIG(ssl)
#include <QWebSocketServer>
#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "clientlistener.h"

#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#endif

class QTcpSocket;
class QWebSocket;
class WebBackend;

struct WebSettings {
  QHostAddress address = QHostAddress::LocalHost;  // 127.0.0.1 unless configured otherwise
  quint16 port = 0;                                // 0: no web port
  bool tls = false;  // the port speaks TLS with tlsConfiguration; the cookie is then Secure
#if QT_CONFIG(ssl)
  QSslConfiguration tlsConfiguration;
#endif
};

class WebServer : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxHttpConnections = 16;
  static constexpr int kMaxPages = 16;
  static constexpr std::chrono::milliseconds kHeadTimeout{10000};
  static constexpr int kMaxMessagesPerSecond = 20;
  static constexpr qint64 kMaxUnsent = 64 * 1024;
  static constexpr std::size_t kMaxSessions = 64;
  static constexpr std::size_t kLogLines = 25;

  WebServer(const WebSettings& settings, WebBackend& backend, QObject* parent = nullptr);
  ~WebServer() override;

  // Listens as the settings say and logs the outcome; false (and nothing listens) when
  // the port is 0 or cannot be had.
  bool Start();
  void Close();
  bool IsListening() const { return http_.isListening(); }
  quint16 Port() const { return http_.serverPort(); }

  // From the host: a position notice, a line of its log, its other clients.
  void ShowPosition(int position, int target, char letter);
  void ShowLogLine(const std::string& line);
  void ShowOtherClients(const QStringList& clients);
  // Another client of the host holds control (`holder` names it; empty: none does): no page
  // controls meanwhile, and none may take control until it lets go.
  void SetControlHeldElsewhere(const QString& holder);
  bool PageInControl() const { return controller_ != nullptr; }

  int PageCount() const { return int(pages_.size()); }

 private:
  struct Request {
    QTcpSocket* socket = nullptr;
    quint64 id = 0;
    QString peer;
    bool checking = false;  // its password is being checked
  };
  struct Page {
    QWebSocket* socket = nullptr;
    QString name;  // "Seite 2 (127.0.0.1)"
    QElapsedTimer window;
    int messagesInWindow = 0;
  };

  void Accept();
  void Read(quint64 id);
  void Respond(Request& request, int status, const QByteArray& extraHeaders, const QByteArray& contentType,
               const QByteArray& body);
  void Login(quint64 id, const QByteArray& body);
  void Upgrade(Request& request, const std::string& session);
  void DropRequest(quint64 id);
  void Detach(QTcpSocket* socket);  // its read and disconnect events no longer reach the server
  Request* FindRequest(quint64 id);
  void PageConnected();
  void PageMessage(QWebSocket* socket, const QString& text);
  void PageClosed(QWebSocket* socket);
  Page* FindPage(QWebSocket* socket);
  void SendTo(Page& page, const QByteArray& json);
  void SendToAll(const QByteArray& json);
  void SendWho();
  QString NewSession();
  int openSockets_ = 0;  // accepted and not yet destroyed, pages among them

  WebSettings settings_;
  WebBackend& backend_;
  ClientListener http_;  // plain, or TLS handing on finished handshakes
  QWebSocketServer sockets_;
  std::vector<Request> requests_;
  quint64 nextRequest_ = 1;
  std::deque<std::string> sessions_;  // the newest last
  std::map<std::pair<QString, quint16>, std::string> upgrading_;  // peer -> session, in the handshake
  std::vector<Page> pages_;  // in the order they connected
  int nextPage_ = 1;
  QWebSocket* controller_ = nullptr;  // the page in control, or none
  QByteArray lastPosition_;           // sent to a page as it connects
  std::deque<QString> logLines_;
  QStringList others_;
  QString heldElsewhere_;  // the host's client that holds control, or empty
  // Context of what sockets tell the server when they are destroyed: declared last, so
  // gone first, before the members those calls touch.
  QObject lifetime_;
};
