#pragma once
// A new key pair and a self-signed certificate for it, made with libcrypto (Qt makes no
// keys): an ECDSA P-256 key, SHA-256 signature, valid for ten years, named after the
// program. The client does not check names or issuers: it pins the certificate.
#include <QByteArray>
#include <QString>
#include <optional>

struct PemPair {
  QByteArray certificate;  // PEM
  QByteArray key;          // PEM, unencrypted PKCS#8
};

// The pair, or nullopt with `error` saying why (also: no libcrypto in this build).
std::optional<PemPair> MakeSelfSignedPair(const QString& commonName, QString* error);

// Whether the PEM key is the private half of the PEM certificate's public key (true where
// this build has no libcrypto to tell: the first handshake then fails instead).
bool KeyMatchesCertificate(const QByteArray& certificatePem, const QByteArray& keyPem);
