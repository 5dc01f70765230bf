/*
 * Test support that builds one contig's chains in a Trelvin over a reference sequence and walks
 * reads onto the reference chain or onto a chain per key. makeRead fills only the CIGAR and
 * sequence of a read; walkReference and walkIndividual pass it to samline2OSiteStrain at the site
 * getNodeByOrder finds for the position.
 */
#ifndef TRELVIN_TESTS_CONTIGCHAINS_H
#define TRELVIN_TESTS_CONTIGCHAINS_H

#include <cstdint>
#include <string>

#include "convert/Trelvin.h"
#include "input/CustomNucleicAlphabet.h"

namespace testsupport {

inline mok::Sam::Samline makeRead(const std::string& cigar, const std::string& seq) {
  mok::Sam::Samline read;
  read.cigar = cigar;
  read.seq = seq;
  return read;
}

// One contig's chains, built the way the driver builds them: the reference
// chain at once, an individual's chain when its first read arrives.
class ContigChains {
 public:
  // sequence_ takes the address of alphabet_, which is declared before it and so already built;
  // swapping those two members would hand it an unbuilt alphabet.
  explicit ContigChains(const std::string& reference) : sequence_("ctg", reference, &alphabet_) {
    // The first node is pushed before initialize, which receives it as the head of the reference
    // chain.
    trelvin.nodes.push_back(new OSite());
    trelvin.initialize(trelvin.nodes[0], sequence_);
  }

  // A key's chain is created on its first use; later calls return the same head.
  OSite* individual(const std::string& key) {
    auto found = trelvin.trees.find(key);
    return found == trelvin.trees.end() ? trelvin.newTree(key) : found->second;
  }

  void walkReference(uint32_t position, const std::string& cigar, const std::string& seq, uint32_t strain) {
    mok::Sam::Samline read = makeRead(cigar, seq);
    trelvin.samline2OSiteStrain(read, trelvin.getNodeByOrder(position), strain);
  }

  void walkIndividual(const std::string& key, uint32_t position, const std::string& cigar,
                      const std::string& seq, uint32_t strain) {
    mok::Sam::Samline read = makeRead(cigar, seq);
    // individual(key) creates the chain if needed before getNodeByOrder searches it from that
    // head.
    trelvin.samline2OSiteStrain(read, trelvin.getNodeByOrder(position, individual(key)), strain);
  }

  bpp::Trelvin trelvin;

 private:
  mok::CustomNucleicAlphabet alphabet_;
  bpp::BasicSequence sequence_;
};

}  // namespace testsupport

#endif
