#pragma once
// The overlay picture (`Image2`): holds the pointers' drawing surface, paints it over the
// face with black left transparent, and reports the mouse in its own pixel coordinates.
#include <QImage>
#include <QWidget>

class DialImage : public QWidget {
  Q_OBJECT
 public:
  explicit DialImage(QSize size, QWidget* parent = nullptr);

  QImage& Canvas() { return canvas_; }
  const QImage& Canvas() const { return canvas_; }
  // Takes a redrawn canvas into the picture that is painted.
  void CanvasChanged();

 signals:
  void MouseDown(Qt::MouseButton button, Qt::MouseButtons held, int x, int y);
  void MouseMove(Qt::MouseButtons held, int x, int y);
  void MouseUp(Qt::MouseButton button, int x, int y);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QImage canvas_;   // black = transparent
  QImage painted_;  // canvas_ with black made transparent
};
