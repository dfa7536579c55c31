// The remembered password on Windows: a generic credential of the user's Credential
// Manager, through its own API (no QtKeychain there). The blob holds the 8-bit bytes as
// sent to the host; Windows protects it for the user.
#include <windows.h>
#include <wincred.h>

#include "passwordstore.h"
#include "passwordstore_testing.h"

namespace {

bool Unreachable = false;  // tests only
QString TestTarget;        // tests only

std::wstring TargetName() {
  if (!TestTarget.isEmpty()) return TestTarget.toStdWString();
  return (PasswordStore::Service() + u'/' + PasswordStore::Key()).toStdWString();
}

QString SystemError(DWORD code) {
  return QStringLiteral("Windows-Fehler %1").arg(code);
}

}  // namespace

void MakePasswordStoreUnreachableForTesting() { Unreachable = true; }
void UsePasswordStoreTargetForTesting(const QString& target) { TestTarget = target; }

// The Credential Manager answers synchronously; waitMs_ bounds only the asynchronous
// stores of other systems.
PasswordStore::ReadResult PasswordStore::Read() const {
  if (Unreachable) return {Status::Unavailable, {}, QStringLiteral("keine Antwort")};
  const std::wstring target = TargetName();
  PCREDENTIALW cred = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
    const DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return {Status::NotFound, {}, {}};
    return {Status::Unavailable, {}, SystemError(code)};
  }
  QByteArray password(reinterpret_cast<const char*>(cred->CredentialBlob),
                      qsizetype(cred->CredentialBlobSize));
  SecureZeroMemory(cred->CredentialBlob, cred->CredentialBlobSize);
  CredFree(cred);
  return {Status::Found, password, {}};
}

bool PasswordStore::Write(const QByteArray& password, QString* error) const {
  if (Unreachable) {
    if (error) *error = QStringLiteral("keine Antwort");
    return false;
  }
  std::wstring target = TargetName();
  std::wstring user = Key().toStdWString();
  QByteArray blob = password;
  CREDENTIALW cred{};
  cred.Type = CRED_TYPE_GENERIC;
  cred.TargetName = target.data();
  cred.UserName = user.data();
  cred.CredentialBlobSize = DWORD(blob.size());
  cred.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
  cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
  const bool written = CredWriteW(&cred, 0);
  const DWORD code = written ? 0 : GetLastError();
  SecureZeroMemory(blob.data(), size_t(blob.size()));
  if (written) return true;
  if (error) *error = SystemError(code);
  return false;
}
