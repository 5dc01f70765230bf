// The writer of a contig's per-site allele table (.vek block).
#ifndef TRELVIN_CONVERT_VEK_H
#define TRELVIN_CONVERT_VEK_H

#include <map>
#include <ostream>
#include <string>

#include "convert/OSite.h"

namespace bpp {

/**
 * @brief Writes one contig's per-site allele table (a .vek block) and calls
 * the majority character of every reference site.
 *
 * The block, tabs written \t:
 *
 *   >NAME
 *   maj\tM/P\tKEY1\tKEY2...                      individuals in key order
 *   R\tM\tD1\tD2...                              one allele: reference character, depths
 *   J\tP\tS1[A/C/G/T]\tS2[A/C/G/T]...            otherwise: majority, base counts
 *
 * Sites whose majority is a gap get no line.
 */
class Vek {
 public:
  Vek() {}
  virtual ~Vek() {}

  /** Announces the contig on standard output and writes its block to out. */
  void toVek(OSite* head, std::string name, std::map<std::string, OSite*>& trees, std::ostream& out);
  /** A monomorphic line: reference character and each individual's depth. */
  void writeMonomorph(OSite* site, std::map<std::string, OSite*>& cursors, std::ostream& out);
  /** A polymorphic line: majority and each individual's A, C, G, T counts. */
  void writePolymorph(OSite* site, std::map<std::string, OSite*>& cursors, std::ostream& out);

  /**
   * @brief The majority character of a reference site ("A", "C", "G", "T",
   * "-" or "N"), and in alleles how many of A, C, G, T and gap occur on it.
   * @throw std::out_of_range when the site has no reference character.
   */
  static char majorityOf(const OSite& site, int& alleles);
};

}  // namespace bpp

#endif
