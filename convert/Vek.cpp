#include "convert/Vek.h"

#include <iostream>

namespace bpp {

namespace {

const char kClassLetters[] = "ACGT-";
const int kOtherClass = 5;

}  // namespace

char Vek::majorityOf(const OSite& site, int& alleles) {
  int winner = OSite::counterClass(site.bases.at(0));
  uint32_t best = site.counter(winner);
  alleles = 0;
  for (int c = 0; c < kOtherClass; ++c) {
    uint32_t count = site.counter(c);
    if (count != 0) ++alleles;
    if (count > best) {
      winner = c;
      best = count;
    }
  }
  if (best < site.countOther || winner == kOtherClass) return 'N';
  return kClassLetters[winner];
}

void Vek::toVek(OSite* head, std::string name, std::map<std::string, OSite*>& trees, std::ostream& out) {
  std::cout << name << ": " << trees.size() << " individus" << std::endl;
  out << '>' << name << std::endl;
  out << "maj\tM/P";
  std::map<std::string, OSite*> cursors;
  for (const auto& tree : trees) {
    out << '\t' << tree.first;
    cursors.insert(tree);
  }
  out << std::endl;

  for (OSite* site = head->next; site; site = site->next) {
    for (auto& cursor : cursors) cursor.second = cursor.second->next;
    int alleles = 0;
    site->majority = majorityOf(*site, alleles);
    if (site->majority == '-') continue;
    if (alleles == 1)
      writeMonomorph(site, cursors, out);
    else
      writePolymorph(site, cursors, out);
  }
}

void Vek::writeMonomorph(OSite* site, std::map<std::string, OSite*>& cursors, std::ostream& out) {
  out << site->bases.at(0) << "\tM";
  for (const auto& cursor : cursors) out << '\t' << cursor.second->bases.size();
  out << std::endl;
}

void Vek::writePolymorph(OSite* site, std::map<std::string, OSite*>& cursors, std::ostream& out) {
  out << site->majority << "\tP";
  for (const auto& cursor : cursors) {
    const OSite& s = *cursor.second;
    uint32_t sum = s.countA + s.countC + s.countG + s.countT;
    out << '\t' << sum << '[' << s.countA << '/' << s.countC << '/' << s.countG << '/' << s.countT << ']';
  }
  out << std::endl;
}

}  // namespace bpp
