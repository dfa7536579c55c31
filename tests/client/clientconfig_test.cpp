// Reading pelmora.ini and writing the running-reports option back.
#include "clientconfig.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "inifile.h"
#include "qtpath.h"

namespace {

// The bytes reach the disk when f is destroyed on return, so the caller can read the file at once.
// The check is an EXPECT because gtest's ASSERT macros need a function returning void. The
// directory object must outlive the returned path, since its destructor deletes the file.
std::string WriteIni(const QTemporaryDir& dir, const QByteArray& content) {
  const QString path = dir.filePath(QStringLiteral("pelmora.ini"));
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(content);
  return path.toStdString();
}

TEST(ClientConfig, MissingFileGivesTheDefaults) {
  QTemporaryDir dir;
  // Nothing creates none.ini in the fresh directory, so each value below is a fallback.
  const IniFile ini(dir.filePath(QStringLiteral("none.ini")).toStdString());
  const ClientConfig c = ReadClientConfig(ini);
  EXPECT_EQ(c.port, 1024);
  EXPECT_EQ(c.password, "*");
  EXPECT_EQ(c.serverName, "");
  EXPECT_EQ(c.timeout, 1000);
  EXPECT_TRUE(c.sendChanges);
  EXPECT_FALSE(c.tls);
}

TEST(ClientConfig, ReadsEveryKey) {
  QTemporaryDir dir;
  // Sections and keys are spelled in mixed case, and PASSWORD has blanks around the equals sign
  // and quotes that must not end up in the value. Each value differs from its default, so a key
  // that was not found would show.
  const IniFile ini(WriteIni(dir,
                             "[ip]\nport=5000\nPASSWORD = 'geheim'\nServername=motor.lan\n"
                             "Timeout=5000\n[Motor]\nSendChanges=0\n[tls]\non=1\n"));
  const ClientConfig c = ReadClientConfig(ini);
  EXPECT_EQ(c.port, 5000);
  EXPECT_EQ(c.password, "geheim");
  EXPECT_EQ(c.serverName, "motor.lan");
  EXPECT_EQ(c.timeout, 5000);
  EXPECT_FALSE(c.sendChanges);
  EXPECT_TRUE(c.tls);
}

struct TimeoutCase {
  const char* line;
  int timeout;
};
// gtest prints a failing parameter through this operator, so the report shows the ini line instead
// of raw bytes.
std::ostream& operator<<(std::ostream& os, const TimeoutCase& c) { return os << c.line; }
class TimeoutTest : public ::testing::TestWithParam<TimeoutCase> {};
TEST_P(TimeoutTest, OnlyZeroOrMoreIsAnInterval) {
  QTemporaryDir dir;
  const IniFile ini(WriteIni(dir, QByteArray("[IP]\n") + GetParam().line + "\n"));
  EXPECT_EQ(ReadClientConfig(ini).timeout, GetParam().timeout) << GetParam().line;
}
// 1000 is also the default, so a rejected line counts as a missing one. A $ marks hexadecimal: $10
// gives 16. Trailing text as in 5s rejects the whole value rather than yielding 5.
INSTANTIATE_TEST_SUITE_P(Cases, TimeoutTest,
                         ::testing::Values(TimeoutCase{"Timeout=0", 0},
                                           TimeoutCase{"Timeout=$10", 16},
                                           TimeoutCase{"Timeout=-5", 1000},
                                           TimeoutCase{"Timeout=5s", 1000},
                                           TimeoutCase{"Timeout=", 1000}));

// A key that is present but empty gives "", while a missing key gives "*".
TEST(ClientConfig, EmptyPasswordIsNotTheDefault) {
  QTemporaryDir dir;
  const IniFile ini(WriteIni(dir, "[IP]\nPassword=\n"));
  EXPECT_EQ(ReadClientConfig(ini).password, "");
}

TEST(ClientConfig, OptionWrittenIsReadAtTheNextStart) {
  QTemporaryDir dir;
  const std::string path = WriteIni(dir, "[IP]\nPORT=1030\n[MOTOR]\nSendchanges=1\n");
  IniFile ini(path);
  ASSERT_TRUE(WriteSendChanges(ini, false));
  // A new IniFile reads the disk again, so this checks the file and not what ini holds in memory.
  EXPECT_FALSE(ReadClientConfig(IniFile(path)).sendChanges);
  ASSERT_TRUE(WriteSendChanges(ini, true));
  const ClientConfig again = ReadClientConfig(IniFile(path));
  EXPECT_TRUE(again.sendChanges);
  EXPECT_EQ(again.port, 1030);
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Lower-casing makes the count independent of how the key is spelled after the two writes; a
  // second, appended line would give 2.
  EXPECT_EQ(f.readAll().toLower().count("sendchanges="), 1);  // replaced in place
}

TEST(ClientConfig, UnwritableFileIsReportedAndNothingCreated) {
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("no-such-dir/pelmora.ini")).toStdString();
  IniFile ini(path);
  EXPECT_FALSE(WriteSendChanges(ini, false));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
}

// The name Qt gives a file beyond ASCII (a user folder such as Jürgen) reaches the same
// file through the configuration file's calls, read and written.
TEST(ClientConfig, NamesBeyondAsciiReachTheFileQtNames) {
  QTemporaryDir base;
  const QString dir = base.filePath(QStringLiteral("J\u00FCrgen \u03A9"));
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString path = dir + QStringLiteral("/pelmora-\u00F6.ini");
  {
    // The inner scope closes the file before IniFile reads it.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[IP]\nPORT=1030\n");
  }
  IniFile ini(FileSystemPath(path));
  EXPECT_EQ(ReadClientConfig(ini).port, 1030);
  ASSERT_TRUE(WriteSendChanges(ini, false));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The missing section is added at the end and the existing lines stay as they were. The file is
  // opened without text translation, so line ends are compared too.
  EXPECT_EQ(f.readAll(), "[IP]\nPORT=1030\n[MOTOR]\nSendChanges=0\n");
}

}  // namespace
