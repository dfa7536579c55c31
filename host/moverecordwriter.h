#pragma once
// The host's side of the move record: takes each ended move from the motion thread and
// appends its line to the record file on a thread of its own, so that a slow or stuck
// file never holds up the window. A file that cannot be written (or is no regular file)
// is reported once through `log`, on the thread that made the writer; the moves go on
// regardless.
#include <QObject>
#include <QThread>
#include <filesystem>
#include <functional>
#include <string>

#include "moverecord.h"

class MoveRecordWriter : public QObject {
 public:
  // Longest the destructor waits for the lines still being written.
  static constexpr unsigned long kCloseWaitMs = 2000;

  MoveRecordWriter(std::filesystem::path path, std::function<void(const std::string&)> log,
                   QObject* parent = nullptr);
  // Writes what is still waiting (the move that shutdown
  // ended); the motion thread must have ended.
  ~MoveRecordWriter() override;

  // Motion thread (through the window's MotionObserver): hands the summary to the
  // writing thread.
  void MoveEnded(motinter::MoveSummary summary);

 private:
  class Appender;

  std::function<void(const std::string&)> log_;
  QThread* thread_;     // owned; left running at close if a write never returns
  Appender* appender_;  // lives on thread_, owned
};
