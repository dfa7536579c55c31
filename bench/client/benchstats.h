/*
 * Sorts a copy of the samples and picks quantiles.
 */
#pragma once
// Figures of repeated measurements.
#include <algorithm>
#include <vector>

struct Figures {
  double median, p99, max;
};

// Needs a non-empty v; indexes truncate, so 15 values give p99 = v[13].
inline Figures Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[static_cast<std::size_t>(q * (v.size() - 1))]; };
  return {at(0.5), at(0.99), v.back()};
}
