#pragma once
// The host's side of the move record: takes each ended move from the motion thread,
// carries it to the window's thread and appends its line to the record file there. A file
// that cannot be written is reported once through `log`; the moves go on regardless.
#include <QObject>
#include <filesystem>
#include <functional>
#include <string>

#include "moverecord.h"

class MoveRecordWriter : public QObject {
 public:
  MoveRecordWriter(std::filesystem::path path, std::function<void(const std::string&)> log,
                   QObject* parent = nullptr);
  // Writes what is still posted; the motion thread must have ended.
  ~MoveRecordWriter() override;

  // Motion thread (through the window's MotionObserver): posts the summary to this
  // object's thread.
  void MoveEnded(motinter::MoveSummary summary);

 private:
  void Write(const motinter::MoveSummary& summary);

  std::filesystem::path path_;
  std::function<void(const std::string&)> log_;
  bool reported_ = false;  // the failure has been logged
};
