// Draws the client's pictures once: the 270x270 compass face (a sixteen-pointed star in
// white and light grey on silver grey, with N, O, S, W) and the 24x24 connector of the
// connect button. Usage: dialface OUTDIR  (writes dialface.png and connector.png)
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

QPointF Polar(QPointF centre, double degrees, double r) {
  const double a = degrees / 180.0 * std::numbers::pi;
  return {centre.x() + std::sin(a) * r, centre.y() - std::cos(a) * r};
}

// One star point: two halves, white on the clockwise side, light grey on the other.
void DrawPoint(QPainter& p, QPointF c, double degrees, double length, double waist) {
  const QPointF tip = Polar(c, degrees, length);
  const QPointF left = Polar(c, degrees - 45.0 / 2, waist);
  const QPointF right = Polar(c, degrees + 45.0 / 2, waist);
  p.setPen(QPen(QColor(96, 96, 96), 1));
  p.setBrush(QColor(255, 255, 255));
  p.drawPolygon(QPolygonF({c, tip, right}));
  p.setBrush(QColor(222, 222, 222));
  p.drawPolygon(QPolygonF({c, tip, left}));
}

QImage Face() {
  QImage img(270, 270, QImage::Format_RGB888);
  img.fill(QColor(192, 192, 192));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QPointF c(135, 135);

  p.setPen(QPen(QColor(128, 128, 128), 1));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(c, 118, 118);
  p.drawEllipse(c, 105, 105);

  // Shortest points first, so the longer ones lie on top.
  for (int i = 0; i < 8; ++i) DrawPoint(p, c, 22.5 + 45 * i, 70, 12);
  for (int i = 0; i < 4; ++i) DrawPoint(p, c, 45 + 90 * i, 85, 18);
  for (int i = 0; i < 4; ++i) DrawPoint(p, c, 90 * i, 100, 24);

  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(16);
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(32, 32, 32));
  const char* letters[] = {"N", "O", "S", "W"};
  for (int i = 0; i < 4; ++i) {
    const QPointF at = Polar(c, 90 * i, 126);
    p.drawText(QRectF(at.x() - 10, at.y() - 10, 20, 20), Qt::AlignCenter, QLatin1String(letters[i]));
  }
  return img;
}

// Two green plug halves facing each other, each with a black lead going outwards.
QImage Connector() {
  QImage img(24, 24, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(Qt::black, 2));
  p.drawLine(0, 12, 5, 12);
  p.drawLine(18, 12, 23, 12);
  p.setPen(QPen(QColor(0, 96, 0), 1));
  p.setBrush(QColor(0, 176, 0));
  p.drawRect(5, 7, 5, 10);   // left half
  p.drawRect(13, 7, 5, 10);  // right half
  p.setPen(QPen(QColor(0, 96, 0), 1));
  p.drawLine(10, 9, 12, 9);  // its pins
  p.drawLine(10, 14, 12, 14);
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: dialface OUTDIR\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  const bool ok = Face().save(out.filePath(QStringLiteral("dialface.png")), "PNG") &&
                  Connector().save(out.filePath(QStringLiteral("connector.png")), "PNG");
  if (!ok) std::fprintf(stderr, "dialface: cannot write into %s\n", argv[1]);
  return ok ? 0 : 1;
}
