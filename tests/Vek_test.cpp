/*
 * Tests the Vek writer, which turns a contig's reference chain and per-individual chains into a
 * block: a ">name" line, a header of "maj", "M/P" and the individuals' keys, then one line per
 * reference site. The Pileup fixture builds the chains from single characters or CIGAR walks,
 * numbering reads from strain 1. It captures both the stream block and the stdout announcement.
 * The tests check majorityOf's counter rule case by case, the two line formats, cursor alignment
 * across gap sites, key order, empty inputs, exceptions, and one whole contig.
 */
#include "convert/Vek.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/Trelvin.h"
#include "tests/ContigChains.h"

namespace {

// A contig's chains with the reads of its individuals, and the writer's output.
class Pileup : public testsupport::ContigChains {
 public:
  using ContigChains::ContigChains;

  // One read of an individual that shows c at a position ("-" for a deletion).
  void read(const std::string& key, uint32_t position, char c) {
    // Strains start at 1 because key 0 of a site's bases holds the reference character (see
    // siteWith). The same strain goes on both chains, so the individual's depth and the reference
    // counters see the same read.
    uint32_t strain = nextStrain_++;
    trelvin.getNodeByOrder(position)->record(strain, c);
    trelvin.getNodeByOrder(position, individual(key))->record(strain, c);
  }

  // One read walked along both chains by its CIGAR, as the driver does.
  void read(const std::string& key, uint32_t position, const std::string& cigar, const std::string& seq) {
    uint32_t strain = nextStrain_++;
    walkReference(position, cigar, seq, strain);
    walkIndividual(key, position, cigar, seq, strain);
  }

  // Runs the writer; returns the block and leaves the announcement in announcement.
  std::string toVek(const std::string& name) {
    std::ostringstream out;
    testing::internal::CaptureStdout();
    // nodes[0] is the head of the reference chain. toVek prints "name: N individus" to stdout,
    // which CaptureStdout diverts into announcement, while the block goes to out.
    bpp::Vek().toVek(trelvin.nodes[0], name, trelvin.trees, out);
    announcement = testing::internal::GetCapturedStdout();
    return out.str();
  }

  std::string majorities() const {
    std::string text;
    // Starts after the head, which is no site. toVek overwrites each reference site's majority, so
    // this reads back what it chose.
    for (const OSite* site = trelvin.nodes[0]->next; site; site = site->next) text += site->majority;
    return text;
  }

  std::string announcement;

 private:
  uint32_t nextStrain_ = 1;
};

// A reference site with the given reference character and counters.
std::unique_ptr<OSite> siteWith(char reference, const std::array<uint32_t, 6>& counters) {
  std::unique_ptr<OSite> site(new OSite());
  // majorityOf and the line writers read the reference character from key 0; a site without that
  // key throws out_of_range.
  site->bases.insert_or_assign(0, reference);
  site->countA = counters[0];
  site->countC = counters[1];
  site->countG = counters[2];
  site->countT = counters[3];
  site->countGap = counters[4];
  site->countOther = counters[5];
  return site;
}

// ------------------------------------------------------------ majority rule

struct MajorityCase {
  const char* name;
  char reference;
  std::array<uint32_t, 6> counters;  // A, C, G, T, gap, other
  char majority;
  int alleles;
};

TEST(VekMajority, FollowsTheCountersWithTheReferenceWinningTies) {
  const uint32_t kHuge = 3000000000u;  // beyond the signed 32-bit range
  // Rule traced from these cases: the reference's class starts as winner, and A, C, G, T, then gap
  // replace it only with a strictly larger count. Other replaces the winner with 'N' only when
  // strictly above it, and an other-class winner is also reported as 'N'. alleles counts the
  // nonzero A to gap counters. E.g. ref T {3,3,0,1}: T=1, A=3 wins, C=3 does not, giving 'A' and 3
  // alleles.
  const MajorityCase cases[] = {
      {"one allele", 'A', {4, 0, 0, 0, 0, 0}, 'A', 1},
      {"reference against one read", 'C', {0, 1, 0, 1, 0, 0}, 'C', 2},
      {"reference class wins a tie", 'G', {0, 0, 2, 2, 0, 0}, 'G', 2},
      {"first of tied later classes wins", 'T', {3, 3, 0, 1, 0, 0}, 'A', 3},
      {"later class needs strictly more", 'A', {1, 2, 2, 0, 0, 0}, 'C', 3},
      {"equal to the reference is not more", 'A', {2, 2, 2, 2, 2, 0}, 'A', 5},
      {"gap visited last", 'N', {0, 0, 0, 2, 2, 1}, 'T', 2},
      {"gap wins", 'A', {1, 0, 0, 0, 2, 0}, '-', 2},
      {"reference gap without reads", '-', {0, 0, 0, 0, 1, 0}, '-', 1},
      {"other above the winner", 'A', {1, 0, 0, 0, 0, 2}, 'N', 1},
      {"other equal to the winner", 'A', {1, 0, 0, 0, 0, 1}, 'A', 1},
      {"other equal to a later winner", 'C', {3, 1, 0, 0, 0, 3}, 'A', 2},
      {"other above a later winner", 'T', {0, 0, 1, 1, 0, 2}, 'N', 2},
      {"reference of class other wins its tie", 'N', {1, 0, 0, 0, 0, 1}, 'N', 1},
      {"reference of class other beaten", 'N', {2, 0, 0, 0, 0, 1}, 'A', 1},
      {"reference alone of class other", 'N', {0, 0, 0, 0, 0, 1}, 'N', 0},
      {"deletion on a reference of class other", 'N', {0, 0, 0, 0, 1, 1}, 'N', 1},
      {"lower case is class other", 'a', {1, 0, 0, 0, 0, 1}, 'N', 1},
      {"frameshift is class other", '!', {0, 0, 0, 0, 0, 3}, 'N', 0},
      {"counters compare unsigned", 'A', {1, kHuge, 0, 0, 0, 0}, 'C', 2},
      {"other compares unsigned", 'A', {kHuge, 0, 0, 0, 0, kHuge + 1}, 'N', 1},
  };
  for (const MajorityCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<OSite> site = siteWith(c.reference, c.counters);
    // Starts at -1 so the check fails if majorityOf leaves it unset.
    int alleles = -1;
    EXPECT_EQ(bpp::Vek::majorityOf(*site, alleles), c.majority);
    EXPECT_EQ(alleles, c.alleles);
  }
}

TEST(VekMajority, SiteWithoutReferenceCharacterThrows) {
  OSite site;
  // Only strain 2 is recorded, so bases has no key 0.
  site.record(2, 'A');
  int alleles = 0;
  EXPECT_THROW(bpp::Vek::majorityOf(site, alleles), std::out_of_range);
}

// ------------------------------------------------------------ site lines

struct ReadAt {
  const char* key;
  uint32_t position;
  char shown;
};

struct SiteLinesCase {
  const char* name;
  const char* reference;
  std::vector<ReadAt> reads;
  const char* lines;  // the site lines of the block
  const char* majorities;
};

TEST(VekToVek, WritesMonomorphicAndPolymorphicLines) {
  // A monomorphic line (one allele) prints the reference character and each individual's depth. A
  // polymorphic line (any other allele count, 0 included) prints the majority and each
  // individual's sum[A/C/G/T]. A site whose majority is '-' gets no line. E.g. "class other
  // outnumbers the reference" has majority N, yet its M line shows A.
  const SiteLinesCase cases[] = {
      {"reference and one other base", "C", {{"a", 1, 'T'}}, "C\tP\t1[0/0/0/1]\n", "C"},
      {"tie among read classes",
       "T",
       {{"a", 1, 'A'}, {"a", 1, 'A'}, {"a", 1, 'A'}, {"b", 1, 'C'}, {"b", 1, 'C'}, {"b", 1, 'C'}},
       "A\tP\t3[3/0/0/0]\t3[0/3/0/0]\n",
       "A"},
      {"class other outnumbers the reference", "A", {{"a", 1, 'N'}, {"b", 1, 'a'}}, "A\tM\t1\t1\n", "N"},
      {"class other ties with the reference", "A", {{"a", 1, 'N'}}, "A\tM\t1\n", "A"},
      {"reference of class other ties with a base", "N", {{"a", 1, 'A'}}, "N\tM\t1\n", "N"},
      {"reference N without reads", "NA", {{"a", 2, 'A'}}, "N\tP\t0[0/0/0/0]\nA\tM\t1\n", "NA"},
      {"deletion at a monomorphic site counts in the depth",
       "N",
       {{"a", 1, '-'}, {"a", 1, 'n'}, {"b", 1, '-'}},
       "N\tM\t2\t1\n",
       "N"},
      {"deletion at a polymorphic site counts nowhere",
       "A",
       {{"a", 1, 'A'}, {"a", 1, 'T'}, {"a", 1, '-'}, {"b", 1, '-'}},
       "A\tP\t2[1/0/0/1]\t0[0/0/0/0]\n",
       "A"},
      {"gap majority gets no line",
       "AC",
       {{"a", 1, '-'}, {"b", 1, '-'}, {"a", 2, 'C'}},
       "C\tM\t1\t0\n",
       "-C"},
      {"reference gap without reads gets no line", "-A", {{"a", 2, 'A'}}, "A\tM\t1\n", "-A"},
      {"individual without a read at the site",
       "AG",
       {{"a", 1, 'A'}, {"b", 2, 'T'}},
       "A\tM\t1\t0\nG\tP\t0[0/0/0/0]\t1[0/0/0/1]\n",
       "AG"},
  };
  for (const SiteLinesCase& c : cases) {
    SCOPED_TRACE(c.name);
    Pileup pileup(c.reference);
    for (const ReadAt& r : c.reads) pileup.read(r.key, r.position, r.shown);
    std::string header = "maj\tM/P";
    // trees is a map, so the header follows its key order.
    for (const auto& tree : pileup.trelvin.trees) header += "\t" + tree.first;
    EXPECT_EQ(pileup.toVek("c"), ">c\n" + header + "\n" + c.lines);
    EXPECT_EQ(pileup.majorities(), c.majorities);
  }
}

TEST(VekToVek, CursorsMoveAtEveryReferenceSite) {
  // Depths 1, 3, 2 and 4 on the four sites; the second has a gap majority.
  Pileup pileup("AAAA");
  const uint32_t depths[] = {1, 3, 2, 4};
  const char shown[] = {'A', '-', 'A', 'A'};
  // Site 2 has a gap majority and no line. If a cursor stayed there, site 3 would report 3 reads
  // instead of 2.
  for (uint32_t p = 1; p <= 4; ++p)
    for (uint32_t r = 0; r < depths[p - 1]; ++r) pileup.read("sp|ind", p, shown[p - 1]);
  EXPECT_EQ(pileup.toVek("c"), ">c\nmaj\tM/P\tsp|ind\nA\tM\t1\nA\tM\t2\nA\tM\t4\n");
  EXPECT_EQ(pileup.majorities(), "A-AA");
}

TEST(VekToVek, WritesIndividualsInByteOrderOfTheirKeys) {
  Pileup pileup("G");
  // Expected order is "Sp|ind2", "sp", "sp|ind1", "sp|ind10", "sp|ind2": 'S' sorts before 's', a
  // key sorts before its extensions, and '1' comes before '2' whatever the length.
  const std::vector<std::pair<std::string, uint32_t>> depths = {
      {"sp|ind2", 1}, {"sp|ind10", 2}, {"sp", 3}, {"Sp|ind2", 4}, {"sp|ind1", 5}};
  for (const auto& individual : depths)
    for (uint32_t r = 0; r < individual.second; ++r) pileup.read(individual.first, 1, 'G');
  EXPECT_EQ(pileup.toVek("c"),
            ">c\n"
            "maj\tM/P\tSp|ind2\tsp\tsp|ind1\tsp|ind10\tsp|ind2\n"
            "G\tM\t4\t3\t5\t2\t1\n");
  EXPECT_EQ(pileup.announcement, "c: 5 individus\n");
}

TEST(VekToVek, WithoutIndividualsWritesTheFirstTwoFieldsOnly) {
  // 'A' has one allele (M), 'N' has none (P with no fields), and '-' gets no line.
  Pileup pileup("AN-");
  EXPECT_EQ(pileup.toVek("solo"), ">solo\nmaj\tM/P\nA\tM\nN\tP\n");
  EXPECT_EQ(pileup.announcement, "solo: 0 individus\n");
  EXPECT_EQ(pileup.majorities(), "AN-");
}

TEST(VekToVek, ChainWithoutSitesWritesTheHeadLinesOnly) {
  Pileup pileup("");
  pileup.individual("sp|ind");
  EXPECT_EQ(pileup.toVek("empty"), ">empty\nmaj\tM/P\tsp|ind\n");
  EXPECT_EQ(pileup.announcement, "empty: 1 individus\n");
}

TEST(VekToVek, SiteWithoutReferenceCharacterStopsAfterTheEarlierLines) {
  std::unique_ptr<OSite> head(new OSite());
  head->next = siteWith('A', {1, 0, 0, 0, 0, 0}).release();
  // The second site holds only strain 3 and no reference character. The first site's line and the
  // announcement come out before the throw.
  head->next->next = new OSite();
  head->next->next->record(3, 'C');
  std::map<std::string, OSite*> none;
  std::ostringstream out;
  testing::internal::CaptureStdout();
  EXPECT_THROW(bpp::Vek().toVek(head.get(), "broken", none, out), std::out_of_range);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "broken: 0 individus\n");
  EXPECT_EQ(out.str(), ">broken\nmaj\tM/P\nA\tM\n");
}

// ------------------------------------------------------------ line writers

TEST(VekLines, DepthCountsStrainsWhileCountsSkipGapsAndOthers) {
  // The individual's site: strain 5 recorded twice (its base replaced), then
  // a deletion and a character of class other.
  std::unique_ptr<OSite> site = siteWith('T', {0, 0, 0, 1, 0, 0});
  site->majority = 'G';
  OSite individual;
  individual.record(5, 'A');
  // Strain 5 recorded twice counts once in the depth (strains 5, 6 and 7 give 3). Counters A and C
  // both rise, giving 2[1/1/0/0], while '-' and 'n' stay out of the counts.
  individual.record(5, 'C');
  individual.record(6, '-');
  individual.record(7, 'n');
  std::map<std::string, OSite*> cursors = {{"sp|ind", &individual}};
  std::ostringstream monomorph;
  // The monomorph line prints the reference T although the majority is G; the polymorph line
  // prints G.
  bpp::Vek().writeMonomorph(site.get(), cursors, monomorph);
  EXPECT_EQ(monomorph.str(), "T\tM\t3\n");
  std::ostringstream polymorph;
  bpp::Vek().writePolymorph(site.get(), cursors, polymorph);
  EXPECT_EQ(polymorph.str(), "G\tP\t2[1/1/0/0]\n");
}

TEST(VekLines, CountsOfOneToTenDigitsAndASumWrappingInUnsigned32Bits) {
  std::unique_ptr<OSite> site = siteWith('A', {1, 0, 0, 0, 0, 0});
  site->majority = 'A';
  OSite wrapping, digits;
  wrapping.countA = 0x80000000u;
  wrapping.countC = 0x80000000u;
  wrapping.countT = 5;
  digits.countA = 9;
  digits.countC = 10;
  digits.countG = 99;
  digits.countT = 100;
  std::map<std::string, OSite*> cursors = {{"sp|a", &wrapping}, {"sp|b", &digits}};
  std::ostringstream out;
  bpp::Vek().writePolymorph(site.get(), cursors, out);
  // 0x80000000 twice plus 5 is 2^32+5, which wraps to 5 in 32 bits; 9+10+99+100 gives 218.
  EXPECT_EQ(out.str(), "A\tP\t5[2147483648/2147483648/0/5]\t218[9/10/99/100]\n");
}

// ------------------------------------------------------------ a whole contig

TEST(VekToVek, ConvertsAContigPiledUpFromCigars) {
  // Reference AGTNT. spA|ind1 shows A, A on site 1, G and T on site 2, two
  // deletions on site 3, A, A on site 4 and N on site 5; spB|ind2 shows A, T
  // and a deletion on sites 1 to 3, then n and G on site 5.
  Pileup pileup("AGTNT");
  // The 1D makes site 3 a deletion for this read. On site 2 ind1 sees G here and T in the next
  // read, giving 2[0/0/1/1].
  pileup.read("spA|ind1", 1, "2M1D2M", "AGAN");
  pileup.read("spA|ind1", 1, "2M1D1M", "ATA");
  pileup.read("spB|ind2", 1, "2M1D", "AT");
  pileup.read("spB|ind2", 5, "1M", "n");
  pileup.read("spB|ind2", 5, "1M", "G");

  // Site 3 (T) has a '-' majority from three deletions, so it gets no line. Site 4 prints the
  // reference N as monomorph although its majority is A. On site 5 the other count 2 beats G's 1,
  // so the majority is N and the line is polymorph.
  EXPECT_EQ(pileup.toVek("ctg7"),
            ">ctg7\n"
            "maj\tM/P\tspA|ind1\tspB|ind2\n"
            "A\tM\t2\t1\n"
            "G\tP\t2[0/0/1/1]\t1[0/0/0/1]\n"
            "N\tM\t2\t0\n"
            "N\tP\t0[0/0/0/0]\t1[0/0/1/0]\n");
  EXPECT_EQ(pileup.announcement, "ctg7: 2 individus\n");
  EXPECT_EQ(pileup.majorities(), "AG-AN");

  // Only the reference sites' majorities change.
  for (const auto& tree : pileup.trelvin.trees)
    for (const OSite* site = tree.second; site; site = site->next)
      EXPECT_EQ(site->majority, 'E') << tree.first;
  const OSite& fifth = *pileup.trelvin.nodes[5];
  // Site 5 holds strain 0 (reference), 1 (first read) and 4 and 5 (the two spB reads); the second
  // read ends at site 4.
  EXPECT_EQ(fifth.strains, (std::vector<uint32_t>{0, 1, 4, 5}));
  EXPECT_EQ(fifth.bases.size(), 4u);
  EXPECT_EQ(fifth.countOther, 2u);
}

}  // namespace
