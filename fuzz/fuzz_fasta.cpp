// Arbitrary bytes read as a reference FASTA over the nucleotide alphabet, as
// the driver reads it: record by record until the end of the stream.
#include <Bpp/Exceptions.h>
#include <Bpp/Seq/Io/Fasta.h>

#include <sstream>

#include "fuzz/FuzzInput.h"
#include "input/CustomNucleicAlphabet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(fuzz::asText(data, size));
  mok::CustomNucleicAlphabet alphabet;
  bpp::Fasta fasta;
  bpp::BasicSequence contig("", "", &alphabet);
  try {
    while (!in.eof()) {
      fasta.nextSequence(in, contig);
      for (size_t i = 0; i < contig.size(); ++i) contig.getChar(i);
    }
  } catch (const bpp::Exception&) {
    // A letter outside the alphabet: Bio++ reports it, the run ends there.
  }
  return 0;
}
