// The calibration text of [HEADING] Calibration: what reads, writes back in one form that
// reads again to itself; a table that the model takes rises with the counts everywhere
// and turns back into the counts it came from.
#include <cmath>
#include <cstdint>
#include <string>

#include "check.h"
#include "headingconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto points = ParseCalibration(text, error);
  if (!points) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  const std::string written = FormatCalibration(*points);
  const auto again = ParseCalibration(written, error);
  FUZZ_CHECK(again && again->size() == points->size());
  FUZZ_CHECK(FormatCalibration(*again) == written);

  heading::HeadingOptions options;
  options.calibration = *points;
  const heading::HeadingModel model = heading::HeadingModel::Make({}, options, &error);
  FUZZ_CHECK(model.Calibrated() == error.empty());
  if (!model.Calibrated()) return 0;
  double previous = -INFINITY;
  for (int counts = 0; counts <= 255; ++counts) {
    const double degrees = model.ShaftDegrees(counts);
    FUZZ_CHECK(degrees > previous);
    const double back = model.CountsAt(degrees);
    FUZZ_CHECK(std::abs(back - counts) <= 1e-6 * (1.0 + std::abs(degrees)));
    previous = degrees;
  }
  return 0;
}
