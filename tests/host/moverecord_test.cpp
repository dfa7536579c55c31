// The host's move record file ([RECORD] MoveFile): off by default, one line per move from
// the window or a client, and a file that cannot be written is logged once.
#include "moverecord.h"

#include <QDir>
#include <filesystem>
#include <QTest>

#include "filecalls.h"
#include "hostwindow_fixture.h"
#include "moverecordfile.h"

namespace hosttest {
namespace {

void PressEnter(QLineEdit* field, const QString& text) {
  field->setText(text);
  QTest::keyPress(field, Qt::Key_Return);
  QTest::keyRelease(field, Qt::Key_Return);
}

std::string ReadFile(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  return fields;
}

class MoveRecordTest : public HostWindowTest {
 protected:
  QString RecordPath() const { return dir_.filePath("moves.csv"); }
};

TEST_F(MoveRecordTest, OffByDefault) {
  StartHost();
  PressEnter(Field("eSoll"), "175");
  ASSERT_TRUE(motinter::WaitForMotionEnd(std::chrono::seconds(10)));
  QTest::qWait(50);
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"tarvex.ini"});
}

TEST_F(MoveRecordTest, EveryMoveAppendsItsLineWithItsSource) {
  StartHost(IniText("sim", "[RECORD]\nMoveFile=moves.csv\n"));  // beside tarvex.ini
  ASSERT_TRUE(WaitUntil([&] { return !Field("eIst")->text().isEmpty(); }));
  PressEnter(Field("eSoll"), "175");
  ASSERT_TRUE(motinter::WaitForMotionEnd(std::chrono::seconds(10)));
  ASSERT_TRUE(WaitUntil([&] { return Lines(ReadFile(RecordPath())).size() == 2; }));

  auto peer = LoggedInPeer();
  peer->Send("N185");
  ASSERT_TRUE(peer->WaitContains("ok Goto 185"));
  ASSERT_TRUE(motinter::WaitForMotionEnd(std::chrono::seconds(10)));
  ASSERT_TRUE(WaitUntil([&] { return Lines(ReadFile(RecordPath())).size() == 3; }));

  const std::vector<std::string> lines = Lines(ReadFile(RecordPath()));
  EXPECT_EQ(lines[0] + "\n", moverecord::kHeader);
  const std::vector<std::string> window = Fields(lines[1]), client = Fields(lines[2]);
  ASSERT_EQ(window.size(), 9u);
  ASSERT_EQ(client.size(), 9u);
  EXPECT_EQ(window[1], "window");
  EXPECT_EQ(window[2], "175");
  EXPECT_EQ(window[4], "B");
  EXPECT_EQ(window[8], "4");  // MinStops 3: the fourth stop in the tolerance ends it
  EXPECT_EQ(client[1], "client");
  EXPECT_EQ(client[2], "185");
  EXPECT_LE(std::abs(ReadIntText(client[3]).value - 185), 3);
  // The record's final position is the one the client was told last.
  EXPECT_TRUE(peer->WaitContains(QByteArray::fromStdString("#" + client[3] + ",185")));
}

TEST_F(MoveRecordTest, AFileThatCannotBeWrittenIsLoggedOnceAndMovesGoOn) {
  StartHost(IniText("sim", "[RECORD]\nMoveFile=missing/moves.csv\n"));
  ASSERT_TRUE(WaitUntil([&] { return !Field("eIst")->text().isEmpty(); }));
  // The record's path as the host makes it: the file's name taken from the directory of
  // tarvex.ini (on Windows with the system's separator between the two).
  const std::filesystem::path record =
      std::filesystem::path(IniPath()).parent_path() / filecalls::PathFromText("missing/moves.csv");
  const QString expected = QString::fromStdString(
      "Bewegungsprotokoll " + filecalls::PathText(record) + " kann nicht geschrieben werden: ");
  auto failures = [&] {
    int n = 0;
    for (const QString& line : LogLines()) n += line.startsWith(expected);
    return n;
  };
  PressEnter(Field("eSoll"), "176");
  ASSERT_TRUE(motinter::WaitForMotionEnd(std::chrono::seconds(10)));
  ASSERT_TRUE(WaitUntil([&] { return failures() == 1; }));
  PressEnter(Field("eSoll"), "184");
  ASSERT_TRUE(motinter::WaitForMotionEnd(std::chrono::seconds(10)));
  ASSERT_TRUE(WaitUntil([&] { return Field("eSoll")->text().startsWith("184"); }));
  QTest::qWait(100);
  EXPECT_EQ(failures(), 1);
  std::int32_t position = 0;
  motinter::ReadPosition(position);
  EXPECT_LE(std::abs(position - 184), 3);  // the second move went where it was sent
}

TEST_F(MoveRecordTest, TheMoveThatClosingEndsIsWritten) {
  StartHost(IniText("sim", "[RECORD]\nMoveFile=moves.csv\n"));
  ASSERT_TRUE(WaitUntil([&] { return !Field("eIst")->text().isEmpty(); }));
  PressEnter(Field("eSoll"), "20");  // far: still under way when the window goes
  QTest::qWait(100);
  window_.reset();
  const std::vector<std::string> lines = Lines(ReadFile(RecordPath()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Fields(lines[1]).at(4), "S");
}

}  // namespace
}  // namespace hosttest
