// The whole conversion over arbitrary bytes: the input up to its first NUL
// byte is the reference FASTA, the rest one SAM file. It runs once through
// the names-file run (the SAM file listed with its species and individual)
// and once through the single-stream run; both must write the same .cov.
#include <Bpp/Exceptions.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "convert/Trelvin.h"
#include "fuzz/FuzzInput.h"

namespace {

std::string samPath;

void removeSamFile() {
  std::remove(samPath.c_str());
}

// The .cov output of one run, or of the lines written before Bio++ refused
// the reference.
template <class Run>
std::string convert(Run run) {
  bpp::Trelvin trelvin;
  trelvin.coverThreshold = 0.0;
  trelvin.sizeThreshold = 0;
  std::ostringstream vek, fasta, cov;
  try {
    run(trelvin, vek, fasta, cov);
  } catch (const bpp::Exception&) {
  }
  return cov.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceStandardStreams();
  const char* directory = std::getenv("TMPDIR");
  std::string pattern = std::string(directory ? directory : "/tmp") + "/trelvin-fuzz-XXXXXX";
  int descriptor = mkstemp(&pattern[0]);
  if (descriptor < 0) std::abort();
  close(descriptor);
  samPath = pattern;
  std::atexit(removeSamFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::asText(data, size);
  const std::string::size_type split = std::min(text.find('\0'), text.size());
  const std::string referenceText = text.substr(0, split);
  const std::string samText = split < size ? text.substr(split + 1) : "";
  if (!(std::ofstream(samPath, std::ios::binary | std::ios::trunc) << samText)) std::abort();

  std::string listed =
      convert([&](bpp::Trelvin& trelvin, std::ostream& vek, std::ostream& fasta, std::ostream& cov) {
        trelvin.samFiles = {samPath};
        trelvin.species = {"sp"};
        trelvin.individuals = {"ind"};
        std::istringstream reference(referenceText);
        trelvin.run(reference, vek, fasta, cov);
      });
  std::string single =
      convert([&](bpp::Trelvin& trelvin, std::ostream& vek, std::ostream& fasta, std::ostream& cov) {
        std::istringstream reference(referenceText), sam(samText);
        trelvin.run(reference, sam, vek, fasta, cov);
      });
  if (listed != single) std::abort();
  return 0;
}
