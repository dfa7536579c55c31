#include "moverecordwriter.h"

#include <QCoreApplication>
#include <QEvent>

#include "filecalls.h"
#include "moverecordfile.h"

MoveRecordWriter::MoveRecordWriter(std::filesystem::path path,
                                   std::function<void(const std::string&)> log,
                                   QObject* parent)
    : QObject(parent), path_(std::move(path)), log_(std::move(log)) {}

MoveRecordWriter::~MoveRecordWriter() {
  // The move that shutdown ended is queued but not yet written.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void MoveRecordWriter::MoveEnded(motinter::MoveSummary summary) {
  QMetaObject::invokeMethod(
      this, [this, summary = std::move(summary)] { Write(summary); }, Qt::QueuedConnection);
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
