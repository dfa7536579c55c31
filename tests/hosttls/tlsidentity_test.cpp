// The client port's certificate and key: read from tarvex.ini's [TLS], made at the first
// start beside tarvex.ini (the key for its owner only), loaded again unchanged, and refused
// with a clear reason when the files do not make a pair.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <filesystem>

#include "inifile.h"
#include "keypair.h"
#include "clientlistener.h"
#include "tempdir.h"
#include "tlsidentity.h"
#include "tlssettings.h"
#include "tlsstart.h"

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

// Follows the TLS settings through three steps: ReadTlsSettings turns ini text into a switch and
// two paths, LoadTlsIdentity turns those into a certificate and key or an error, and
// PrepareClientListener applies the result to a listener and words the log lines. On() is the
// switch alone with both paths empty, which makes LoadTlsIdentity use its own pair in the
// directory passed along. That pair stays on disk between calls, so a second call with the same
// directory plays the next start of the host.
TlsSettings On() { return TlsSettings{true, {}, {}}; }

TEST(TlsSettingsTest, OffByDefaultAndPathsTakenFromTheIniDirectory) {
  // Only path arithmetic is checked here, so this directory need not exist.
  const fs::path dir = "/etc/tarvex";
  EXPECT_FALSE(ReadTlsSettings(IniText(""), dir).on);
  EXPECT_FALSE(ReadTlsSettings(IniText("[TLS]\nOn=yes\n"), dir).on);  // no number: default
  // Section and key names are written in lower or mixed case on purpose: they have to match
  // regardless of case.
  const TlsSettings s = ReadTlsSettings(
      IniText("[tls]\non=1\nCertificate=certs/host.pem\nKey=/secret/host.key\n"), dir);
  EXPECT_TRUE(s.on);
  // A relative path hangs below the ini's directory, while the absolute key path on the next line
  // stays as it is.
  EXPECT_EQ(s.certificate, dir / "certs/host.pem");
  EXPECT_EQ(s.key, fs::path("/secret/host.key"));
  const TlsSettings none = ReadTlsSettings(IniText("[TLS]\nOn=1\n"), dir);
  // Empty paths are the sign for the host's own pair, the same state that On() builds.
  EXPECT_TRUE(none.certificate.empty());
  EXPECT_TRUE(none.key.empty());
}

TEST(TlsIdentityTest, FirstStartMakesThePairBesideTheIniAndTheNextLoadsIt) {
  TempDir dir("tlsid");
  const TlsIdentityResult first = LoadTlsIdentity(On(), dir.path());
  ASSERT_TRUE(first.ok) << first.error.toStdString();
  EXPECT_TRUE(first.made);
  EXPECT_EQ(first.certificateFile, dir.path() / kOwnCertificateFile);
  EXPECT_EQ(first.keyFile, dir.path() / kOwnKeyFile);
  // A SHA-256 digest has 32 bytes: 31 groups of two upper-case hex digits with a colon and a last
  // one without, 95 characters in all.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9A-F]{2}:){31}[0-9A-F]{2}$"))
                  .match(first.fingerprint)
                  .hasMatch())
      << first.fingerprint.toStdString();
#ifndef _WIN32
  // Comparing under the full mask demands exactly 0600; a further bit for group or others fails
  // the test.
  EXPECT_EQ(fs::status(first.keyFile).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
  EXPECT_NE(ReadBytes(first.keyFile).find("PRIVATE KEY"), std::string::npos);

  const TlsIdentityResult again = LoadTlsIdentity(On(), dir.path());
  ASSERT_TRUE(again.ok) << again.error.toStdString();
  EXPECT_FALSE(again.made);
  // An equal fingerprint proves that the stored certificate was read back, since a newly made one
  // would have another.
  EXPECT_EQ(again.fingerprint, first.fingerprint);

  TempDir other("tlsid");  // every host gets a pair of its own
  EXPECT_NE(LoadTlsIdentity(On(), other.path()).fingerprint, first.fingerprint);
}

TEST(TlsIdentityTest, NamedFilesAreLoadedAndNothingIsMade) {
  // `own` holds the named files and `dir` plays the ini's directory, so a pair made by mistake
  // would be found in `dir`.
  TempDir own("tlsid"), dir("tlsid");
  QString error;
  const std::optional<PemPair> pair = MakeSelfSignedPair(QStringLiteral("mine"), &error);
  ASSERT_TRUE(pair) << error.toStdString();
  WriteBytes(own.path() / "c.pem", pair->certificate.toStdString());
  WriteBytes(own.path() / "k.pem", pair->key.toStdString());
  const TlsIdentityResult r =
      LoadTlsIdentity(TlsSettings{true, own.path() / "c.pem", own.path() / "k.pem"}, dir.path());
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_FALSE(r.made);
  // The name given to MakeSelfSignedPair identifies the certificate as the one from c.pem.
  EXPECT_EQ(r.certificate.subjectInfo(QSslCertificate::CommonName).value(0), QStringLiteral("mine"));
  EXPECT_FALSE(fs::exists(dir.path() / kOwnKeyFile));
}

// Each case: what is wrong, and a word the refusal must contain.
TEST(TlsIdentityTest, FilesThatMakeNoPairAreRefusedAndLeftAsTheyWere) {
  QString error;
  // Two independent pairs: a's certificate with b's key gives two valid PEM files that still do
  // not belong together.
  const std::optional<PemPair> a = MakeSelfSignedPair(QStringLiteral("a"), &error);
  const std::optional<PemPair> b = MakeSelfSignedPair(QStringLiteral("b"), &error);
  ASSERT_TRUE(a && b);
  struct Case {
    const char* name;
    std::string cert, key;  // "-": the file is missing
    bool named;             // named in tarvex.ini, else the own pair beside it
    // A fragment is enough. "kein PEM-Schl" stops before the umlaut, so the comparison does not
    // depend on how that is encoded.
    const char* says;
  };
  // In the last two cases half of the own pair is left. That must not count as a first start,
  // because making a new pair would silently replace the identity whose other half is still there.
  const Case cases[] = {
      {"key of another certificate", a->certificate.toStdString(), b->key.toStdString(), true,
       "nicht zum Zertifikat"},
      {"certificate not PEM", "hello", a->key.toStdString(), true, "kein PEM-Zertifikat"},
      {"key not PEM", a->certificate.toStdString(), "hello", true, "kein PEM-Schl"},
      {"named key missing", a->certificate.toStdString(), "-", true, "nicht lesbar"},
      {"own key gone, certificate kept", a->certificate.toStdString(), "-", false, "fehlt"},
      {"own certificate gone, key kept", "-", a->key.toStdString(), false, "fehlt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("tlsid");
    // The own pair is found by its fixed names, so these cases write under the constants and pass
    // On() without paths.
    const fs::path cert = dir.path() / (c.named ? "c.pem" : kOwnCertificateFile);
    const fs::path key = dir.path() / (c.named ? "k.pem" : kOwnKeyFile);
    if (c.cert != "-") WriteBytes(cert, c.cert);
    if (c.key != "-") WriteBytes(key, c.key);
    const TlsIdentityResult r = LoadTlsIdentity(
        c.named ? TlsSettings{true, cert, key} : On(), dir.path());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QString::fromLatin1(c.says))) << r.error.toStdString();
    EXPECT_EQ(fs::exists(cert), c.cert != "-");  // nothing made in place of what is missing
    EXPECT_EQ(fs::exists(key), c.key != "-");
    if (c.key != "-") {
      // A refusal must not rewrite the key either; its bytes are compared, not just its presence.
      EXPECT_EQ(ReadBytes(key), c.key);
    }
  }
}

TEST(TlsIdentityTest, OnlyOneOfCertificateAndKeyNamedIsRefused) {
  TempDir dir("tlsid");
  // c.pem is never written, yet the error has to be about naming both, not about an unreadable
  // file.
  const TlsIdentityResult r = LoadTlsIdentity(TlsSettings{true, dir.path() / "c.pem", {}}, dir.path());
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.error.contains(QStringLiteral("beide angeben"))) << r.error.toStdString();
  // Half a setting must not fall back to the own pair either.
  EXPECT_FALSE(fs::exists(dir.path() / kOwnKeyFile));
}

}  // namespace

// What the host's start makes of [TLS]: the listener and the lines for the log.
namespace {

TEST(TlsStartTest, OffLeavesTheListenerPlainAndSaysNothing) {
  TempDir dir("tlsid");
  ClientListener listener;
  const TlsStart start = PrepareClientListener(listener, TlsSettings{}, dir.path());
  // `listen` says whether the port may be opened at all, not whether TLS is on.
  EXPECT_TRUE(start.listen);
  EXPECT_TRUE(start.logLines.empty());
  EXPECT_FALSE(listener.TlsOn());
  EXPECT_TRUE(fs::is_empty(dir.path()));  // no key made for a feature that is off
}

TEST(TlsStartTest, OnSetsTlsAndLogsTheFingerprintSayingWhenThePairIsNew) {
  TempDir dir("tlsid");
  ClientListener first;
  const TlsStart made = PrepareClientListener(first, On(), dir.path());
  ASSERT_TRUE(made.listen);
  EXPECT_TRUE(first.TlsOn());
  // Three lines for a new pair, the first announcing it and the last giving the fingerprint. The
  // second start drops the announcement, so the same fingerprint line moves from index 2 to index
  // 1.
  ASSERT_EQ(made.logLines.size(), 3u);
  // The log lines are Latin-1 bytes, with 0xFC for the umlaut. The escape ends there because the
  // following s is no hex digit.
  EXPECT_NE(made.logLines[0].find("neues Schl\xFCsselpaar"), std::string::npos);
  EXPECT_EQ(made.logLines[2], "TLS-Fingerabdruck (SHA-256): " + made.fingerprint.toStdString());

  ClientListener second;
  const TlsStart again = PrepareClientListener(second, On(), dir.path());
  ASSERT_EQ(again.logLines.size(), 2u);
  EXPECT_EQ(again.logLines[1], made.logLines[2]);
}

TEST(TlsStartTest, OnAndImpossibleKeepsThePortClosed) {
  TempDir dir("tlsid");
  WriteBytes(dir.path() / kOwnCertificateFile, "no certificate");
  ClientListener listener;
  const TlsStart start = PrepareClientListener(listener, On(), dir.path());
  EXPECT_FALSE(start.listen);
  ASSERT_EQ(start.logLines.size(), 1u);
  // rfind from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(start.logLines[0].rfind("TLS nicht m\xF6glich: ", 0), 0u) << start.logLines[0];
  EXPECT_NE(start.logLines[0].find("lauscht nicht"), std::string::npos);
  // TlsOn() is false here just as when TLS is switched off. Only `listen` tells the caller not to
  // open a plain port instead.
  EXPECT_FALSE(listener.TlsOn());
}

}  // namespace
