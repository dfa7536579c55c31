// A FIFO as the move record: the host refuses it once in the log and goes on serving,
// moves included, and SIGTERM still ends it (an open that waits for the FIFO's reader
// would have frozen it before the first login).
#include <sys/stat.h>

#include "hostprocess_fixture.h"

namespace hostprocess {
namespace {

class RecordFifoTest : public HostProcessFixture {};

TEST_F(RecordFifoTest, AFifoIsRefusedOnceAndTheHostServesOn) {
  const std::string fifo = dir_.filePath("moves.csv").toStdString();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_NO_FATAL_FAILURE(StartHost(HostIni("sim") + "[RECORD]\nMoveFile=" + fifo + "\n"));
  Client client;
  ASSERT_TRUE(client.Connect(port_));
  ASSERT_TRUE(client.Login(kPassword)) << host_->Log().toStdString();
  const QString refused = QString::fromLatin1("kann nicht geschrieben werden: keine regul\xE4re Datei");
  for (const char* target : {"N170", "N190"}) {
    client.Send(target);
    // The move's final report ('B') comes once it has ended and been handed to the record.
    ASSERT_TRUE(client.WaitUntil([](const QByteArray& r) { return r.contains(",190") || r.contains(",170"); }, 10000));
    ASSERT_TRUE(host_->WaitLog(refused, 10000)) << host_->Log().toStdString();
    client.Drain(300);
  }
  client.Send("P");
  EXPECT_TRUE(client.WaitContains("#")) << "the host no longer answers";
  EXPECT_EQ(host_->LogCount(refused), 1);
  host_->process().terminate();
  EXPECT_TRUE(host_->process().waitForFinished(5000)) << "SIGTERM was not taken";
}

}  // namespace
}  // namespace hostprocess
