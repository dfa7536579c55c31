/*
 * Keeps two images: callers draw on canvas_, and CanvasChanged converts it into painted_, the one
 * paintEvent shows. Without that call a new drawing stays invisible.
 */
#include "dialimage.h"

#include <QMouseEvent>
#include <QPainter>

#include "dial.h"

DialImage::DialImage(QSize size, QWidget* parent)
    : QWidget(parent), canvas_(size, QImage::Format_RGB32) {
  canvas_.fill(Qt::black);
  OverlayToTransparent(canvas_, painted_);
  setFixedSize(size);
  setAttribute(Qt::WA_TranslucentBackground);
}

void DialImage::CanvasChanged() {
  OverlayToTransparent(canvas_, painted_);
  update();
}

void DialImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, painted_);
}

void DialImage::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  emit MouseDown(e->button(), e->buttons(), p.x(), p.y());
}

// While a button is held, moves outside the widget arrive too, so x and y can be negative or
// beyond the size.
void DialImage::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  emit MouseMove(e->buttons(), p.x(), p.y());
}

void DialImage::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  emit MouseUp(e->button(), p.x(), p.y());
}
