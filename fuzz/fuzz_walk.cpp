// Reads with arbitrary CIGAR, sequence text and start position walked onto a
// small reference chain and the chains of two individuals, then the allele
// table and the contig written. One read per line: a byte for the start
// position, a byte for the individual, then CIGAR, a tab and the sequence.
#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "convert/Trelvin.h"
#include "convert/Vek.h"
#include "fuzz/FuzzInput.h"

namespace {

const char kReference[] = "ACGTNMA-*!ACGTTG";
const char* const kKeys[] = {"spA|ind1", "spB|ind2"};

// The counters of a site add up to its records, whose strains never decrease.
void checkChain(const OSite* head) {
  for (const OSite* site = head; site; site = site->next) {
    uint32_t counted = 0;
    for (int c = 0; c < 6; ++c) counted += site->counter(c);
    std::vector<uint32_t> strains = site->strains.toVector();
    bool ordered = std::is_sorted(strains.begin(), strains.end());
    if (counted != strains.size() || !ordered || site->bases.size() > counted) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceStandardStreams();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mok::CustomNucleicAlphabet alphabet;
  bpp::BasicSequence reference("ctg", kReference, &alphabet);
  bpp::Trelvin trelvin;
  trelvin.nodes.push_back(new OSite());
  trelvin.initialize(trelvin.nodes[0], reference);

  std::istringstream in(fuzz::asText(data, size));
  std::string line;
  uint32_t strain = 1;
  while (std::getline(in, line)) {
    if (line.size() < 2) continue;
    uint32_t position = static_cast<unsigned char>(line[0]) % static_cast<uint32_t>(trelvin.nodes.size());
    std::string key = kKeys[line[1] % 2 != 0];
    mok::Sam::Samline read;
    std::string::size_type tab = line.find('\t', 2);
    read.cigar = line.substr(2, tab == std::string::npos ? std::string::npos : tab - 2);
    read.seq = tab == std::string::npos ? "" : line.substr(tab + 1);
    trelvin.samline2OSiteStrain(read, trelvin.getNodeByOrder(position), strain);
    auto tree = trelvin.trees.find(key);
    OSite* head = tree != trelvin.trees.end() ? tree->second : trelvin.newTree(key);
    trelvin.samline2OSiteStrain(read, trelvin.getNodeByOrder(position, head), strain++);
  }

  checkChain(trelvin.nodes[0]);
  for (const auto& tree : trelvin.trees) checkChain(tree.second);
  std::ostringstream vek, fasta;
  bpp::Vek().toVek(trelvin.nodes[0], "ctg", trelvin.trees, vek);
  trelvin.writeContig(fasta);
  trelvin.writeAlignment(trelvin.nodes[0], strain);
  return 0;
}
