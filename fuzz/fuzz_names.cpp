// Arbitrary bytes read as a names file.
#include <cstdlib>
#include <sstream>

#include "convert/Trelvin.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(fuzz::asText(data, size));
  bpp::Trelvin trelvin;
  int result = trelvin.readNames(in);
  if (result < bpp::Trelvin::kNamesRejected || result > bpp::Trelvin::kNamesUnknown) std::abort();
  // One entry in each list per listed SAM file.
  size_t listed = trelvin.samFiles.size();
  if (trelvin.species.size() != listed || trelvin.individuals.size() != listed) std::abort();
  return 0;
}
