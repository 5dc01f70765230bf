/*
 * Turns a site's six class counters (A, C, G, T, gap, other) and its per-strain base records into
 * plain arrays and vectors that tests compare directly.
 */
#ifndef TRELVIN_TESTS_SITECONTENTS_H
#define TRELVIN_TESTS_SITECONTENTS_H

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "convert/OSite.h"

namespace testsupport {

using Counters = std::array<uint32_t, 6>;
using Entries = std::vector<std::pair<uint32_t, char>>;

inline Counters countersOf(const OSite& site) {
  return {site.countA, site.countC, site.countG, site.countT, site.countGap, site.countOther};
}

inline Entries entriesOf(const StrainBases& bases) {
  return Entries(bases.begin(), bases.end());
}

}  // namespace testsupport

#endif
