// Arbitrary bytes indexed as one SAM file, then every indexed line read back.
#include <cstdlib>
#include <sstream>

#include "fuzz/FuzzInput.h"
#include "input/Sam.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::asText(data, size);
  std::istringstream in(text);
  mok::Sam sam;
  if (!sam.build(in)) std::abort();
  mok::Sam::Samline record;
  for (const auto& entry : sam.index) {
    for (std::streampos position : entry.second) {
      // An indexed position starts a line that is no header line.
      std::streamoff start = position;
      if (start < 0 || static_cast<size_t>(start) >= size) std::abort();
      if ((start > 0 && text[start - 1] != '\n') || text[start] == '@') std::abort();
      in.seekg(position);
      if (sam.readSamLine(in, record) && record.rname != entry.first) std::abort();
      in.clear();
    }
  }
  return 0;
}
