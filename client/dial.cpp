/*
 * Turns angles into pixels and back, and paints both pointers. FromFace fixes centre and radii
 * from the face's size, Point places the corners that DrawArrows joins, and DragAngle goes the
 * other way, from mouse to angle. DrawArrows leaves the background black, which
 * OverlayToTransparent turns into transparency.
 */
#include "dial.h"

#include <QPainter>
#include <QPolygon>
#include <cmath>
#include <numbers>

#include "inttext.h"

DialGeometry DialGeometry::FromFace(QSize face) {
  DialGeometry g;
  g.centerX = face.width() / 2;
  g.centerY = face.height() / 2;
  g.innerRadius = g.centerX - 30.0;
  g.halfRadius = g.innerRadius / 2;
  g.outerRadius = g.innerRadius + 10;
  return g;
}

QPoint DialGeometry::Point(double radians, double r) const {
  return QPoint(centerX + RoundEven(std::sin(radians) * r),
                centerY - RoundEven(std::cos(radians) * r));
}

int DialGeometry::DragAngle(int x, int y) const {
  const double dx = x - centerX;
  const double dy = centerY - y;  // screen y grows downwards
  const double toDegrees = 180.0 / std::numbers::pi;
  // atan covers only a half circle, hence the +180 below the centre: with the centre at (135,
  // 135), the mouse at (85, 185) gives 45 + 180 = 225. Up and left comes out negative, (85, 85) as
  // -45, which showarrows normalises to 315.
  if (dy > 0) return RoundEven(std::atan(dx / dy) * toDegrees);
  if (dy == 0) return x > centerX ? 90 : 270;
  return RoundEven(std::atan(dx / dy) * toDegrees) + 180;
}

double NormalizeAngle(double a) {
  if (a > 360) {
    double r = std::fmod(a, 360.0);
    // A whole multiple above 360 stays at the upper end: 720 gives 360, while 725 gives 5.
    return r == 0 ? 360.0 : r;
  }
  if (a < 0) {
    double r = std::fmod(a, 360.0) + 360.0;
    return r >= 360.0 ? 0.0 : r;  // -360 and tiny negatives land on 0
  }
  return a;
}

void DrawArrows(QImage& overlay, const DialGeometry& g, double target, double actual) {
  const double p = target / 180.0 * std::numbers::pi;
  const double q = actual / 180.0 * std::numbers::pi;
  const QPen blue(QColor(0, 0, 255), 1);
  const QPen red(QColor(255, 0, 0), 1);
  const QPoint centre(g.centerX, g.centerY);
  const QPoint head = g.Point(q, g.outerRadius);
  const QPoint barbLeft = g.Point(q - 0.1, g.innerRadius);
  const QPoint barbRight = g.Point(q + 0.1, g.innerRadius);

  overlay.fill(Qt::black);
  QPainter painter(&overlay);
  painter.setRenderHint(QPainter::Antialiasing, false);

  painter.setPen(blue);
  painter.drawLine(centre, head);
  painter.drawLine(head, barbLeft);
  painter.drawLine(head, barbRight);

  // 5 degrees in radians, the kite's spread to either side of the target.
  const double five = std::numbers::pi / 36;
  const QPoint kite[4] = {g.Point(p - five, g.halfRadius), g.Point(p, g.innerRadius),
                          g.Point(p + five, g.halfRadius), centre};
  painter.setPen(red);
  painter.setBrush(QColor(255, 0, 0));
  painter.drawPolygon(kite, 4);

  // The kite can cover the arrow when both angles are close, so the part beyond the kite's tip is
  // drawn again.
  painter.setPen(blue);
  painter.drawLine(g.Point(q, g.innerRadius), head);
  painter.drawLine(head, barbLeft);
  painter.drawLine(head, barbRight);
}

namespace {
// One row; the restrict parameters let the loop vectorise.
void RowToTransparent(const QRgb* __restrict src, QRgb* __restrict dst, int n) {
  for (int x = 0; x < n; ++x) {
    // A coloured pixel gives 0u - 1 = 0xFFFFFFFF and keeps its colour; black gives 0 and clears
    // all four channels, as a premultiplied format requires of a transparent pixel.
    const QRgb opaque = 0u - static_cast<QRgb>((src[x] & 0x00FFFFFF) != 0);  // all ones unless black
    dst[x] = (src[x] | 0xFF000000) & opaque;
  }
}
}  // namespace

void OverlayToTransparent(const QImage& overlay, QImage& out) {
  if (out.size() != overlay.size() || out.format() != QImage::Format_ARGB32_Premultiplied)
    out = QImage(overlay.size(), QImage::Format_ARGB32_Premultiplied);
  const int width = overlay.width(), height = overlay.height();
  for (int y = 0; y < height; ++y)
    RowToTransparent(reinterpret_cast<const QRgb*>(overlay.constScanLine(y)),
                     reinterpret_cast<QRgb*>(out.scanLine(y)), width);
}
