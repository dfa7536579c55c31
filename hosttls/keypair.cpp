/*
 * Makes an EC key with a self-signed certificate in memory and returns both as PEM text, and tells
 * whether a given key fits a given certificate. The libcrypto objects allocated here sit in owning
 * pointers, so an early return frees what was already made. MakeSelfSignedPair works in a fixed
 * order (key, certificate fields, signature, PEM text), because the signature covers the fields as
 * they stand when it is made. Without libcrypto no pair can be made, and the match check answers
 * true.
 */
#include "keypair.h"

#ifdef HOSTTLS_HAVE_LIBCRYPTO
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <memory>

namespace {

template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;

// Ten years counted as 366 days each, 316224000 seconds: no leap year shortens them, and the
// number still fits a 32-bit long.
constexpr long kValiditySeconds = 10L * 366 * 24 * 3600;

// Takes the oldest entry off this thread's OpenSSL error queue. `step` is read as Latin-1, hence
// the \xFC in the callers' literals.
QString LastError(const char* step) {
  char text[256] = {};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  return QString::fromLatin1(step) + QStringLiteral(": ") + QString::fromLatin1(text);
}

// The pointer leads into the BIO's own buffer; QByteArray copies the bytes, so the result outlives
// the BIO.
QByteArray BioBytes(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return QByteArray(data, size);
}

}  // namespace

std::optional<PemPair> MakeSelfSignedPair(const QString& commonName, QString* error) {
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) return *error = LastError("EC-Schl\xFCssel"), std::nullopt;

  X509Ptr cert(X509_new());
  // A random 127-bit serial: two certificates of the same name never share one.
  unsigned char serialBytes[16];
  BnPtr serial(BN_new());
  if (!cert || RAND_bytes(serialBytes, sizeof serialBytes) != 1 || !serial) 
    return *error = LastError("Zertifikat"), std::nullopt;
  // The first byte is the most significant: 0xFF becomes 0x7F, so the number stays positive in DER
  // without an extra leading zero byte.
  serialBytes[0] &= 0x7F;
  BN_bin2bn(serialBytes, sizeof serialBytes, serial.get());
  const QByteArray cn = commonName.toUtf8();
  // Points into the certificate, which keeps ownership: not to be freed. Once CN is added, the
  // same name is set as issuer.
  X509_NAME* name = X509_get_subject_name(cert.get());
  // Stops at the first step that fails. Version 2 means X.509 v3 (counted from 0), and X509_sign
  // returns the signature's length, hence > 0.
  const bool built =
      X509_set_version(cert.get(), 2) == 1 &&
      BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) != nullptr &&
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr &&  // clocks differ
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValiditySeconds) != nullptr &&
      X509_set_pubkey(cert.get(), key.get()) == 1 &&
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(cn.constData()),
                                 int(cn.size()), -1, 0) == 1 &&
      X509_set_issuer_name(cert.get(), name) == 1 &&
      X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
  if (!built) return *error = LastError("Zertifikat"), std::nullopt;

  BioPtr certBio(BIO_new(BIO_s_mem()));
  BioPtr keyBio(BIO_new(BIO_s_mem()));
  if (!certBio || !keyBio || PEM_write_bio_X509(certBio.get(), cert.get()) != 1 ||
      PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return *error = LastError("PEM"), std::nullopt;
  return PemPair{BioBytes(certBio.get()), BioBytes(keyBio.get())};
}

bool KeyMatchesCertificate(const QByteArray& certificatePem, const QByteArray& keyPem) {
  BioPtr certBio(BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size())));
  BioPtr keyBio(BIO_new_mem_buf(keyPem.constData(), int(keyPem.size())));
  if (!certBio || !keyBio) return false;
  X509Ptr cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
  KeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  const bool matches = cert && key && X509_check_private_key(cert.get(), key.get()) == 1;
  // A PEM text that does not parse leaves entries in the queue, which a later TLS call or
  // LastError on this thread would take for its own.
  ERR_clear_error();
  return matches;
}

#else

bool KeyMatchesCertificate(const QByteArray&, const QByteArray&) { return true; }

std::optional<PemPair> MakeSelfSignedPair(const QString&, QString* error) {
  *error = QString::fromLatin1("dieser Build hat kein OpenSSL (libcrypto), kann keinen Schl\xFCssel machen");
  return std::nullopt;
}

#endif
