// The overlay's pixel geometry and the angle arithmetic of the dial.
#include "dial.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QImage>
#include <set>

namespace {

// Compared for exact equality with QImage::pixel, which gives alpha 0xFF for a Format_RGB32 image,
// so the constants carry full alpha too.
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlue = 0xFF0000FF;

QImage Draw(double target, double actual) {
  QImage overlay(270, 270, QImage::Format_RGB32);
  overlay.fill(Qt::white);  // the drawing must cover everything itself
  DrawArrows(overlay, DialGeometry::FromFace(QSize(270, 270)), target, actual);
  return overlay;
}

struct Pixel {
  int x, y;
  QRgb colour;
};

void ExpectPixels(const QImage& img, std::initializer_list<Pixel> pixels) {
  for (const Pixel& p : pixels)
    EXPECT_EQ(img.pixel(p.x, p.y), p.colour) << "pixel (" << p.x << "," << p.y << ")";
}

// The expected radii fit centerX - 30, half of that, and centerX - 20: 135 gives 105, 52.5 and
// 115. The second face has unequal, odd sides: 101 / 2 and 81 / 2 drop the remainder to 50 and 40,
// and an inner radius of 50 - 30 = 20 goes by the width, as the height would give 10.
TEST(DialGeometry, FollowsTheFaceSize) {
  const DialGeometry g = DialGeometry::FromFace(QSize(270, 270));
  EXPECT_EQ(g.centerX, 135);
  EXPECT_EQ(g.centerY, 135);
  EXPECT_DOUBLE_EQ(g.innerRadius, 105);
  EXPECT_DOUBLE_EQ(g.halfRadius, 52.5);
  EXPECT_DOUBLE_EQ(g.outerRadius, 115);
  const DialGeometry odd = DialGeometry::FromFace(QSize(101, 81));
  EXPECT_EQ(odd.centerX, 50);
  EXPECT_EQ(odd.centerY, 40);
  EXPECT_DOUBLE_EQ(odd.innerRadius, 20);
}

TEST(DialOverlay, StartUpArrowAndKitePointUp) {
  const QImage img = Draw(0, 0);
  // Pointing up, a radius r lies at y = 135 - r: the arrow's tip at 135 - 115 = 20, the kite's at
  // 135 - 105 = 30, its side corners at 82.5, drawn at 83. The black neighbours pin the edges.
  ExpectPixels(img, {
      {135, 20, kBlue}, {125, 31, kBlue}, {145, 31, kBlue},  // arrow head and barbs
      {135, 25, kBlue}, {135, 19, kBlack},                  // shaft between the radii
      {130, 83, kRed}, {140, 83, kRed}, {135, 135, kRed},    // kite corners
      {135, 30, kBlue},                                      // tip, under the arrow's shaft
      {135, 60, kRed}, {129, 83, kBlack}, {141, 83, kBlack}, {135, 136, kBlack},
      {124, 31, kBlack}, {146, 31, kBlack},
  });
}

TEST(DialOverlay, TargetNinetyTurnsTheKiteRight) {
  const QImage img = Draw(90, 0);
  // The same radii now count to the right: 135 + 105 = 240 and 135 + 52.5 = 187.5, drawn at 187.
  // Pixel (135, 60) is blue here but red at start-up, so the kite covers the shaft there when both
  // point the same way.
  ExpectPixels(img, {
      {187, 130, kRed}, {240, 135, kRed}, {187, 140, kRed}, {135, 135, kRed},
      {241, 135, kBlack}, {187, 129, kBlack}, {187, 141, kBlack}, {200, 135, kRed},
      {135, 20, kBlue}, {135, 60, kBlue},  // the blue arrow still points up
  });
}

TEST(DialOverlay, ActualNinetyTurnsTheArrowRight) {
  // a report #90,0
  const QImage img = Draw(0, 90);
  ExpectPixels(img, {{250, 135, kBlue}, {200, 135, kBlue}, {135, 60, kRed}, {135, 20, kBlack}});
}

TEST(DialOverlay, HoldsOnlyBlackRedAndBlue) {
  // With antialiasing on, edges would blend into other colours and the kite would not be
  // found by its pure red.
  for (double target : {0.0, 33.0, 147.5, 271.0}) {
    const QImage img = Draw(target, 200);
    std::set<QRgb> colours;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) colours.insert(img.pixel(x, y));
    // Equal sets also demand that each colour occurs; a spot left uncovered would add the white
    // that Draw fills in first.
    EXPECT_EQ(colours, (std::set<QRgb>{kBlack, kRed, kBlue})) << "target " << target;
  }
}

TEST(DialOverlay, BlackBecomesTransparent) {
  const QImage img = Draw(90, 0);
  QImage out;
  OverlayToTransparent(img, out);
  EXPECT_EQ(qAlpha(out.pixel(10, 10)), 0);
  EXPECT_EQ(out.pixel(200, 135), kRed);
  EXPECT_EQ(out.pixel(135, 20), kBlue);
}

struct NormCase {
  double in, out;
};
std::ostream& operator<<(std::ostream& os, const NormCase& c) { return os << c.in; }
class NormalizeAngleTest : public ::testing::TestWithParam<NormCase> {};
TEST_P(NormalizeAngleTest, BringsIntoRange) {
  EXPECT_DOUBLE_EQ(NormalizeAngle(GetParam().in), GetParam().out) << GetParam().in;
}
// 360 stays 360 and 720 becomes 360, while -360 and -720 become 0. -1e-20 must give 0, although
// -1e-20 + 360 rounds to exactly 360 in a double.
INSTANTIATE_TEST_SUITE_P(Cases, NormalizeAngleTest,
                         ::testing::Values(NormCase{0, 0}, NormCase{360, 360}, NormCase{720, 360},
                                           NormCase{400, 40}, NormCase{-90, 270},
                                           NormCase{-360, 0}, NormCase{-720, 0},
                                           NormCase{359.5, 359.5}, NormCase{-0.5, 359.5},
                                           NormCase{1e-12, 1e-12}, NormCase{-1e-20, 0}));

struct DragCase {
  int x, y, angle;
};
std::ostream& operator<<(std::ostream& os, const DragCase& c) { return os << c.x << "," << c.y; }
class DragAngleTest : public ::testing::TestWithParam<DragCase> {};
TEST_P(DragAngleTest, FollowsArctan) {
  const DialGeometry g = DialGeometry::FromFace(QSize(270, 270));
  EXPECT_EQ(g.DragAngle(GetParam().x, GetParam().y), GetParam().angle)
      << GetParam().x << "," << GetParam().y;
}
// Angles run clockwise from the top and y grows downwards. Right of the centre the numbers follow
// 90 + arctan(dy / dx), so (185, 185) gives 90 + 45 = 135; on the left (85, 185) gives 270 - 45 =
// 225.
INSTANTIATE_TEST_SUITE_P(Cases, DragAngleTest,
                         ::testing::Values(DragCase{235, 135, 90},   // right at centre height
                                           DragCase{35, 135, 270},   // left
                                           DragCase{135, 135, 270},  // the centre itself
                                           DragCase{135, 35, 0},     // above
                                           DragCase{85, 85, -45},    // normalised to 315 later
                                           DragCase{185, 185, 135},  // below right
                                           DragCase{135, 200, 180},  // straight below
                                           DragCase{85, 185, 225}));

}  // namespace
