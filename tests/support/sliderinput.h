#pragma once
// A user's hand on a horizontal slider: a key pressed and released (with auto-repeats in
// between), and the handle dragged with the left button.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

namespace testsupport {

// Presses `key` on `widget`, lets it auto-repeat `repeats` times, then releases it. Each
// auto-repeat arrives as a release and a press marked as repeated, as a window system
// delivers them.
inline void PressAndReleaseKey(QWidget* widget, Qt::Key key, int repeats = 0) {
  auto send = [&](QEvent::Type type, bool autoRepeat) {
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(widget, &event);
  };
  send(QEvent::KeyPress, false);
  for (int i = 0; i < repeats; ++i) {
    send(QEvent::KeyRelease, true);
    send(QEvent::KeyPress, true);
  }
  send(QEvent::KeyRelease, false);
}

// Grabs the handle of a horizontal slider with the left button, moves it one position at
// a time to `value`, and lets go there.
inline void DragSliderHandle(QSlider* slider, int value) {
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = Qt::Horizontal;
  option.state |= QStyle::State_Horizontal;
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  option.sliderPosition = slider->sliderPosition();
  option.sliderValue = slider->value();
  option.singleStep = slider->singleStep();
  option.pageStep = slider->pageStep();
  option.tickPosition = slider->tickPosition();
  option.tickInterval = slider->tickInterval();
  option.upsideDown = slider->invertedAppearance();
  QStyle* style = slider->style();
  const QRect handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
  const QRect groove = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
  const int span = groove.width() - handle.width();
  auto handleX = [&](int v) {
    return groove.x() + QStyle::sliderPositionFromValue(option.minimum, option.maximum, v, span);
  };
  const QPoint grab = handle.center();
  auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), QPointF(slider->mapToGlobal(at)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(slider, &event);
  };
  send(QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
  const int step = value >= slider->value() ? 1 : -1;
  QPoint at = grab;
  for (int v = slider->value(); v != value;) {
    v += step;
    at = grab + QPoint(handleX(v) - handle.x(), 0);
    send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
  }
  send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

}  // namespace testsupport
