/*
 * Writes one contig's .vek block. toVek walks the reference chain from head and moves one cursor
 * per individual chain one link for each reference site. For each site it stores the majorityOf
 * result in the site and passes non-gap sites to writeMonomorph or writePolymorph, depending on
 * the allele count. Each line is built in a LineWriter and reaches the stream when the writer is
 * destroyed. Every individual chain must be at least as long as the reference chain.
 */
#include "convert/Vek.h"

#include <charconv>
#include <iostream>
#include <vector>

namespace bpp {

namespace {

// Letters by counter class 0 to 4; kOtherClass has no letter and gives 'N' in majorityOf.
const char kClassLetters[] = "ACGT-";
const int kOtherClass = 5;

// Gathers one line in a buffer on the stack and hands it to the stream in one
// piece (or in pieces of the buffer's size, for a line of many individuals).
class LineWriter {
 public:
  explicit LineWriter(std::ostream& out) : out_(out) {}
  ~LineWriter() { flush(); }
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  LineWriter& operator<<(char c) {
    if (size_ == sizeof buffer_) flush();
    buffer_[size_++] = c;
    return *this;
  }
  LineWriter& operator<<(uint32_t value) {
    // Ten characters hold any uint32_t in decimal, so to_chars always has room after this flush.
    if (size_ + kDigits > sizeof buffer_) flush();
    if (value < 10) {  // most depths and counts
      buffer_[size_++] = static_cast<char>('0' + value);
      return *this;
    }
    // to_chars returns the end of the digits, and its offset from the buffer start is the new
    // size.
    size_ =
        static_cast<size_t>(std::to_chars(buffer_ + size_, buffer_ + sizeof buffer_, value).ptr - buffer_);
    return *this;
  }

 private:
  static const size_t kDigits = 10;

  void flush() {
    out_.write(buffer_, static_cast<std::streamsize>(size_));
    size_ = 0;
  }

  std::ostream& out_;
  char buffer_[256];
  size_t size_ = 0;
};

}  // namespace

char Vek::majorityOf(const OSite& site, int& alleles) {
  // Only a strictly larger count replaces the reference's class, so ties go to the reference: A=3,
  // C=3 on reference C gives 'C' with alleles 2.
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
  // A copy of trees, in the header's key order, whose values move along the chains while trees
  // keeps the heads.
  std::map<std::string, OSite*> cursors;
  for (const auto& tree : trees) {
    out << '\t' << tree.first;
    cursors.insert(tree);
  }
  out << '\n';
  // The cursors' sites, moved along without walking the map.
  std::vector<OSite**> sites;
  for (auto& cursor : cursors) sites.push_back(&cursor.second);

  for (OSite* site = head->next; site; site = site->next) {
    // Every cursor steps before the gap test, so skipped sites still keep the individuals aligned
    // with the reference.
    for (OSite** cursor : sites) *cursor = (*cursor)->next;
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
  LineWriter line(out);
  line << site->bases.at(0) << '\t' << 'M';
  // The depth is the number of characters recorded on the individual's site.
  for (const auto& cursor : cursors) line << '\t' << static_cast<uint32_t>(cursor.second->bases.size());
  line << '\n';
}

void Vek::writePolymorph(OSite* site, std::map<std::string, OSite*>& cursors, std::ostream& out) {
  LineWriter line(out);
  line << site->majority << '\t' << 'P';
  for (const auto& cursor : cursors) {
    const OSite& s = *cursor.second;
    line << '\t' << s.countA + s.countC + s.countG + s.countT << '[' << s.countA << '/' << s.countC << '/'
         << s.countG << '/' << s.countT << ']';
  }
  line << '\n';
}

}  // namespace bpp
