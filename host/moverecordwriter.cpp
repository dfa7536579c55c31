#include "moverecordwriter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include "filecalls.h"
#include "moverecordfile.h"

namespace {

class MoveEndedEvent : public QEvent {
 public:
  static inline const QEvent::Type kType = QEvent::Type(QEvent::registerEventType());
  explicit MoveEndedEvent(motinter::MoveSummary s) : QEvent(kType), summary(std::move(s)) {}
  motinter::MoveSummary summary;
};

}  // namespace

// Appends on the writing thread; a failure goes to `report`, which runs there too.
class MoveRecordWriter::Appender : public QObject {
 public:
  Appender(std::filesystem::path path, std::function<void(const std::string&)> report)
      : path_(std::move(path)), report_(std::move(report)) {}

 protected:
  bool event(QEvent* e) override {
    if (e->type() != MoveEndedEvent::kType) return QObject::event(e);
    Write(static_cast<MoveEndedEvent*>(e)->summary);
    return true;
  }

 private:
  void Write(const motinter::MoveSummary& summary) {
    std::string why;
    if (moverecord::Append(path_, summary, &why)) {
      reported_ = false;  // working again: a later failure is news once more
      return;
    }
    if (reported_) return;
    reported_ = true;
    report_("Bewegungsprotokoll " + filecalls::PathText(path_) +
            " kann nicht geschrieben werden: " + why);
  }

  std::filesystem::path path_;
  std::function<void(const std::string&)> report_;
  bool reported_ = false;  // the failure has been logged
};

MoveRecordWriter::MoveRecordWriter(std::filesystem::path path,
                                   std::function<void(const std::string&)> log,
                                   QObject* parent)
    : QObject(parent), log_(std::move(log)), thread_(new QThread) {
  QPointer<MoveRecordWriter> self(this);
  appender_ = new Appender(std::move(path), [self](const std::string& text) {
    // Logged on the writer's own thread, where the log lives.
    if (self)
      QMetaObject::invokeMethod(self.data(), [self, text] { if (self) self->log_(text); },
                                Qt::QueuedConnection);
  });
  thread_->setObjectName(QStringLiteral("MoveRecord"));
  appender_->moveToThread(thread_);
  thread_->start();
}

MoveRecordWriter::~MoveRecordWriter() {
  // The lines still posted are written before the thread's loop ends (the quit is posted
  // behind them), within kCloseWaitMs.
  QThread* thread = thread_;
  QMetaObject::invokeMethod(appender_, [thread] { thread->quit(); }, Qt::QueuedConnection);
  // A write that does not return: the thread is left to the process's end rather than
  // hang the shutdown.
  if (!thread_->wait(kCloseWaitMs)) return;
  delete appender_;
  delete thread_;
}

void MoveRecordWriter::MoveEnded(motinter::MoveSummary summary) {
  QCoreApplication::postEvent(appender_, new MoveEndedEvent(std::move(summary)));
}
