#include "convert/Vek.h"

#include <charconv>
#include <iostream>

namespace bpp {

namespace {

const char kClassLetters[] = "ACGT-";
const int kOtherClass = 5;

void appendNumber(std::string& line, uint32_t value) {
  char digits[10];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  line.append(digits, end);
}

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
  out << '>' << name << '\n';
  out << "maj\tM/P";
  std::map<std::string, OSite*> cursors;
  for (const auto& tree : trees) {
    out << '\t' << tree.first;
    cursors.insert(tree);
  }
  out << '\n';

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
  std::string line{site->bases.at(0), '\t', 'M'};
  for (const auto& cursor : cursors) {
    line += '\t';
    appendNumber(line, static_cast<uint32_t>(cursor.second->bases.size()));
  }
  line += '\n';
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

void Vek::writePolymorph(OSite* site, std::map<std::string, OSite*>& cursors, std::ostream& out) {
  std::string line{site->majority, '\t', 'P'};
  for (const auto& cursor : cursors) {
    const OSite& s = *cursor.second;
    line += '\t';
    appendNumber(line, s.countA + s.countC + s.countG + s.countT);
    const char* separator = "[";
    for (uint32_t count : {s.countA, s.countC, s.countG, s.countT}) {
      line += separator;
      appendNumber(line, count);
      separator = "/";
    }
    line += ']';
  }
  line += '\n';
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

}  // namespace bpp
