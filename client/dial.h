#pragma once
// Geometry and drawing of the dial: the blue actual-position arrow and the red target
// kite on an overlay whose black pixels let the face show through.
#include <QImage>
#include <QPoint>
#include <QSize>

struct DialGeometry {
  int centerX = 135;
  int centerY = 135;
  double innerRadius = 105;
  double halfRadius = 52.5;
  double outerRadius = 115;

  // Derived from the face's size: centre at half width/height (truncated), inner radius
  // 30 pixels inside the centre's x, half and outer radius from it.
  static DialGeometry FromFace(QSize face);

  // The pixel at angle `radians` (clockwise from the top) and radius `r`; the offsets
  // from the centre are rounded to the nearest integer, ties to even.
  QPoint Point(double radians, double r) const;

  // The target angle (whole degrees, not yet normalised) for the mouse at (x, y):
  // arctan of the offsets above the centre, 90/270 at the centre's height, +180 below.
  int DragAngle(int x, int y) const;
};

// Brings an angle into 0..360: above 360 into (0, 360], below 0 into [0, 360).
double NormalizeAngle(double degrees);

// Redraws `overlay` (RGB32, the face's size) for target and actual angle, both already
// normalised degrees: black fill, blue arrow, red kite, the arrow's head again on top.
// Antialiasing stays off, so the kite is pure red (255, 0, 0).
void DrawArrows(QImage& overlay, const DialGeometry& g, double target, double actual);

// The overlay as a picture to paint over the face: black becomes fully transparent,
// every other pixel opaque. `out` is reused when it already has the right size.
void OverlayToTransparent(const QImage& overlay, QImage& out);

inline constexpr QRgb kKiteRed = 0xFFFF0000;
