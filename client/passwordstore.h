#pragma once
// The entered password, kept in the platform's protected credential storage (Secret
// Service, Credential Manager, Keychain) and never anywhere in the clear.
#include <QByteArray>
#include <QString>

class PasswordStore {
 public:
  enum class Status { Found, NotFound, Unavailable };
  struct ReadResult {
    Status status;
    QByteArray password;  // 8-bit bytes as sent to the host; empty unless Found
    QString error;        // why the storage did not answer, for the log
  };

  // `waitMs` bounds each request: the storage answers asynchronously, and one that does
  // not answer in time counts as unavailable.
  explicit PasswordStore(int waitMs = 5000) : waitMs_(waitMs) {}

  // The password remembered for the client, or why there is none.
  ReadResult Read() const;
  // Remembers `password`; false (with `error` set) when the storage did not take it.
  bool Write(const QByteArray& password, QString* error = nullptr) const;

  // Where the password is kept: the same names on every system.
  static const QString& Service() {
    static const QString s = QStringLiteral("pelmora");
    return s;
  }
  static const QString& Key() {
    static const QString k = QStringLiteral("tarvex-password");
    return k;
  }

 private:
  int waitMs_;
};
