/*
 * Recognises a released Enter key, testing the event type before the cast to QKeyEvent relies on
 * it.
 */
#include "enterkey.h"

#include <QKeyEvent>

bool IsEnterRelease(const QEvent* event) {
  if (event->type() != QEvent::KeyRelease) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat();
}
