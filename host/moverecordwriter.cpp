#include "moverecordwriter.h"

#include <QCoreApplication>
#include <QEvent>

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

MoveRecordWriter::MoveRecordWriter(std::filesystem::path path,
                                   std::function<void(const std::string&)> log,
                                   QObject* parent)
    : QObject(parent), path_(std::move(path)), log_(std::move(log)) {}

MoveRecordWriter::~MoveRecordWriter() {
  // The move that shutdown ended is posted but not yet written.
  QCoreApplication::sendPostedEvents(this, MoveEndedEvent::kType);
}

void MoveRecordWriter::MoveEnded(motinter::MoveSummary summary) {
  QCoreApplication::postEvent(this, new MoveEndedEvent(std::move(summary)));
}

bool MoveRecordWriter::event(QEvent* e) {
  if (e->type() != MoveEndedEvent::kType) return QObject::event(e);
  Write(static_cast<MoveEndedEvent*>(e)->summary);
  return true;
}

void MoveRecordWriter::Write(const motinter::MoveSummary& summary) {
  std::string why;
  if (moverecord::Append(path_, summary, &why)) {
    reported_ = false;  // working again: a later failure is news once more
    return;
  }
  if (reported_) return;
  reported_ = true;
  log_("Bewegungsprotokoll " + filecalls::PathText(path_) + " kann nicht geschrieben werden: " + why);
}
