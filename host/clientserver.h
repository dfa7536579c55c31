#pragma once
// tarvex's client port: listening, the connections it accepts, their password attempts
// and what is sent to them. Before login each text of a connection is a password attempt,
// answered to that connection; after it a command, handed to the host and answered to that
// connection too. Reports and the host's other texts go to the client: the connection that
// logged in first of those still open. A connection that has not logged in is sent nothing
// but the answers to its own attempts. Everything runs on the window's thread.
#include <QObject>
#include <QString>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "loginsecret.h"
#include "passwordgate.h"
#include "tlsstart.h"

class AcceptPause;
class ClientListener;
class PasswordCheck;
class QHostAddress;
class QTcpSocket;

// What the server asks of the host it serves; the window implements it.
class ClientServerHost {
 public:
  virtual ~ClientServerHost() = default;
  virtual void ServerLog(const std::string& line) = 0;
  virtual void ServerError(const std::string& text) = 0;  // a socket fault: logged and shown
  virtual void ServerStatus(const QString& text) = 0;     // the connection's status field
  virtual void ServerAccepted(const QString& peer) = 0;   // a connection was taken over
  virtual void ServerPortChosen(int port) = 0;            // PORT=0: the port the system chose
  virtual void ServerListenFailed() = 0;                  // after its error was reported
  // A logged-in connection sent `text`; `isPassword`: the text is the login's password,
  // never to be logged. The reply goes back by Reply before this returns.
  virtual void ServerCommand(quint64 connection, std::string_view text, bool isPassword) = 0;
  virtual void ServerLoggedInLeft() = 0;  // a logged-in connection ended
};

class ClientServer : public QObject {
 public:
  // Open connections beyond this are closed as soon as they are accepted; fewer where the
  // process may open too few descriptors for them and kSpareDescriptors besides.
  static constexpr std::size_t kMaxConnections = 16;
  static constexpr int kSpareDescriptors = 8;
  // A connection that has not logged in is read at most this much per turn, and closed
  // when this much waits at once: sixteen times the longest password attempt.
  static constexpr std::size_t kPreLoginReadLimit = 4096;
  // Texts of a connection kept while its password attempt is checked; beyond them it is
  // not read until they are answered.
  static constexpr std::size_t kMaxPendingTexts = 4;
  // Marks the gate's ids of other ports' attempts apart from the connections' own.
  static constexpr quint64 kOtherAttempt = quint64(1) << 63;

  // `password` is read at each attempt and must outlive the server.
  ClientServer(ClientServerHost& host, const PasswordCheck& password, QObject* parent = nullptr);
  ~ClientServer() override;

  // Before the first Listen: tarvex.ini's [TLS]. Off, nothing changes; on, the port speaks
  // TLS, or stays closed for good when TLS cannot be had (Listen then refuses, saying why).
  // The log's lines and the fingerprint are the caller's to show.
  TlsStart SetUpTls(const TlsSettings& settings, const std::filesystem::path& iniDir);

  // Starts listening on `port` unless it listens already; false (reported) on failure.
  bool Listen(int port);
  void Stop();  // closes every connection without disconnect handling, and the listener
  bool IsListening() const;
  int ListeningPort() const;  // 0 when it is not listening

  // Takes over a connection the listener accepted.
  void Accept(QTcpSocket* socket);

  bool HasClient() const;  // a connection has logged in
  int ConnectionCount() const { return int(connections_.size()); }  // logged in or not
  // Sends one text in one write: to the connection `connection` (Reply) or to the client
  // (SendToClient; none: nowhere). What the socket does not take at once is not sent again.
  void Reply(quint64 connection, std::string_view text);
  void SendToClient(std::string_view text);

  // Another port of the host (the web port) checks its attempts through the same gate, so
  // an address's failures count across both: `answer` comes at once or later, never after
  // ForgetOtherAttempt(attempt). Its attempt ids are its own.
  void CheckOtherAttempt(quint64 attempt, const QString& peer, std::string text,
                         std::function<void(bool matches)> answer);
  void ForgetOtherAttempt(quint64 attempt);
  // The open connections, those logged in first.
  struct Peer {
    QString address;
    bool loggedIn = false;
  };
  std::vector<Peer> Peers() const;
  QString ClientPeer() const;  // the client's address; empty while none has logged in

 private:
  struct Connection {
    QTcpSocket* socket = nullptr;
    bool Authorized = false;
    quint64 id = 0;                   // never reused, unlike a descriptor
    quint64 loggedInAs = 0;           // order of its login among all logins; 0: none yet
    QString peer;                     // its address, as shown and as attempts count it
    std::deque<std::string> pending;  // texts received and not yet handled
    bool checking = false;            // its password attempt is being checked
  };

  void NewConnections();
  // Works off a connection: its pending texts, then what it sent meanwhile, until a
  // password check runs, nothing is left, or it may not be read now.
  void Serve(quint64 connectionId);
  // One read: all bytes available are one message, cut to 255; false when nothing came
  // or the connection may not be read now (it may be closed then).
  bool ReadOne(Connection& connection);
  void HandleText(quint64 connectionId, const std::string& text);
  void Answer(Connection& connection, bool matches, std::string_view attempt);
  void Answered(quint64 connectionId, bool matches, const std::string& attempt);
  void Disconnected(quint64 connectionId);
  // The host closes a connection, saying why in the log; listening goes on.
  void Drop(quint64 connectionId, const std::string& why);
  void End(quint64 connectionId);  // closes it and forgets it, nothing else
  void Close(Connection& connection);  // no disconnect handling
  void Send(QTcpSocket* socket, std::string_view text);
  void SocketError(const QString& message);
  void HandshakeFailed(const QHostAddress& peer, const QString& why);
  Connection* Find(quint64 connectionId);
  const Connection* Client() const;

  ClientServerHost& host_;
  const PasswordCheck& password_;
  ClientListener* listener_ = nullptr;
  std::string closedWhy_;  // not empty: TLS was asked for and cannot be had; never listen
  int port_ = 0;  // as asked for at the last Listen (0: the system chooses)
  AcceptPause* acceptPause_ = nullptr;  // belongs to listener_
  std::vector<Connection> connections_;  // in accept order
  quint64 nextConnectionId_ = 1;
  quint64 logins_ = 0;
  std::size_t connectionCap_ = kMaxConnections;  // set when listening starts
  bool refusingLogged_ = false;  // the cap was reported since there was last room
  bool handshakeFailLogged_ = false;  // a failed handshake was reported since one last succeeded
  // Password attempts are checked here, so that a stream of attempts cannot hold up the
  // stop button, a client's S, or another connection's attempt.
  PasswordGate passwordGate_{[this](quint64 connection, bool matches, const std::string& attempt) {
    Answered(connection, matches, attempt);
  }};
  LoginSecret loginSecret_;
  std::map<quint64, std::function<void(bool)>> otherAttempts_;  // by gate id (kOtherAttempt set)
};
