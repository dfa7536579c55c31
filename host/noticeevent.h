#pragma once
// The motion thread's notice as a Qt event: type 0x800, posted to the host window and
// taken by its application-wide notice handler. Each event owns its copy of the notice.
#include <QEvent>

#include "motinter.h"

class NoticeEvent : public QEvent {
 public:
  static constexpr QEvent::Type kType = QEvent::Type(0x800);  // inside Qt's user range

  explicit NoticeEvent(motinter::MotorNotice notice) : QEvent(kType), notice_(std::move(notice)) {}

  const motinter::MotorNotice& notice() const { return notice_; }

 private:
  motinter::MotorNotice notice_;
};
