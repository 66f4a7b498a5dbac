// The median of a sample of timings: the side-by-side benchmarks compare the medians of
// bursts that took turns, so that a change of machine load weighs on both sides alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// Reorders `v`; 0 for an empty sample.
inline double Median(std::vector<double> &v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}
