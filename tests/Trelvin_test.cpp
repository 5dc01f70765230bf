/*
 * Unit tests of the chain operations behind a conversion. initialize fills nodes with the
 * reference chain, one site per letter recorded as strain 0. newTree adds an individual's empty
 * chain to trees, as long as nodes. samline2OSiteStrain walks a CIGAR along a chain from a start
 * site and records read characters under a strain. getNodeByOrder finds sites, writeAlignment
 * prints rows, and clean releases every chain. Expected counters come from classIndex, written
 * here, rather than from the code under test.
 */
#include "convert/Trelvin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "input/CustomNucleicAlphabet.h"
#include "tests/ContigChains.h"
#include "tests/SiteContents.h"

namespace {

using testsupport::Counters;
using testsupport::countersOf;
using testsupport::Entries;
using testsupport::entriesOf;

// Counter index of a character, written out here so the tests do not lean on
// the code they check: A, C, G, T, gap, then everything else.
size_t classIndex(char c) {
  // 'A' gives 0, C 1, G 2, T 3, '-' 4; anything else, lower-case and 'N' included, gives 5.
  const std::string own = "ACGT-";
  size_t found = own.find(c);
  return found == std::string::npos ? 5 : found;
}

// The sites of a chain after its head, in order.
std::vector<OSite*> sitesAfter(OSite* head) {
  std::vector<OSite*> sites;
  // The head holds no letter, so listing starts at its successor.
  for (OSite* site = head->next; site; site = site->next) sites.push_back(site);
  return sites;
}

using testsupport::makeRead;

// The reference chain, and the chain of one individual.
class Contig : public testsupport::ContigChains {
 public:
  using ContigChains::ContigChains;

  void walk(bool onIndividual, uint32_t position, const std::string& cigar, const std::string& seq,
            uint32_t strain) {
    // Individual walks go on the chain of "sp|ind"; the others go on the reference chain.
    if (onIndividual)
      walkIndividual("sp|ind", position, cigar, seq, strain);
    else
      walkReference(position, cigar, seq, strain);
  }
};

std::string wrongCigar(const std::string& cigar, int times) {
  std::string text;
  // Expected standard error: one complaint line per time.
  for (int i = 0; i < times; ++i) text += "wrong cigar string : " + cigar + "\n";
  return text;
}

// ------------------------------------------------------------ initialize and newTree

TEST(Initialize, RecordsTheReferenceAsStrainZero) {
  // The alphabet upper-cases, and "*" reads back as "N".
  Contig contig("acgTN*R-!");
  const std::string expected = "ACGTNNR-!";
  bpp::Trelvin& t = contig.trelvin;
  // The head plus one site per letter.
  ASSERT_EQ(t.nodes.size(), expected.size() + 1);
  std::vector<OSite*> sites = sitesAfter(t.nodes[0]);
  ASSERT_EQ(sites.size(), expected.size());
  for (size_t p = 1; p <= expected.size(); ++p) {
    SCOPED_TRACE("position " + std::to_string(p));
    const OSite& site = *t.nodes[p];
    EXPECT_EQ(t.nodes[p], sites[p - 1]);
    EXPECT_EQ(site.majority, 'E');
    EXPECT_EQ(site.strains, std::vector<uint32_t>{0});
    EXPECT_EQ(entriesOf(site.bases), (Entries{{0, expected[p - 1]}}));
    Counters counters{};
    // 'N', 'R' and '!' count under other (index 5); '-' counts as a gap.
    counters[classIndex(expected[p - 1])] = 1;
    EXPECT_EQ(countersOf(site), counters);
  }
  EXPECT_EQ(t.nodes.back()->next, nullptr);
}

TEST(Initialize, EmptyReferenceBuildsNoSite) {
  Contig contig("");
  // Only the head, with no site after it.
  ASSERT_EQ(contig.trelvin.nodes.size(), 1u);
  EXPECT_EQ(contig.trelvin.nodes[0]->next, nullptr);
}

TEST(NewTree, BuildsOneEmptySiteMoreThanTheReference) {
  for (const std::string reference : {"", "A", "ACGT"}) {
    SCOPED_TRACE("reference \"" + reference + "\"");
    Contig contig(reference);
    bpp::Trelvin& t = contig.trelvin;
    OSite* head = t.newTree("spA|ind1");
    OSite* other = t.newTree("spB|ind2");
    ASSERT_EQ(t.trees.size(), 2u);
    EXPECT_EQ(t.trees.at("spA|ind1"), head);
    EXPECT_EQ(t.trees.at("spB|ind2"), other);
    EXPECT_NE(head, other);
    EXPECT_EQ(head->majority, 'E');
    std::vector<OSite*> sites = sitesAfter(head);
    // newTree makes as many sites as nodes holds, the head included: 5 for "ACGT".
    EXPECT_EQ(sites.size(), reference.size() + 1);
    for (const OSite* site : sites) {
      EXPECT_EQ(site->majority, 'E');
      EXPECT_TRUE(site->strains.empty());
      EXPECT_TRUE(site->bases.empty());
      EXPECT_EQ(countersOf(*site), Counters{});
    }
    EXPECT_EQ(t.nodes.size(), reference.size() + 1);  // untouched
  }
}

TEST(NewTree, FollowsTheSizeOfNodes) {
  bpp::Trelvin t;
  OSite* head = t.newTree("sp|ind");
  // A Trelvin with nothing in nodes gives a tree head with no site after it.
  EXPECT_EQ(head->next, nullptr);
  EXPECT_EQ(t.trees.at("sp|ind"), head);
}

// ------------------------------------------------------------ the walk

struct WalkCase {
  const char* name;
  const char* reference;  // upper-case letters only
  bool onIndividual;
  uint32_t start;
  const char* cigar;
  const char* seq;
  // Per site from 1: the characters strain 1 recorded there, in order.
  std::vector<std::string> recorded;
  // The walk writes one complaint per invalid character, so this counts those characters.
  int complaints;  // "wrong cigar string" lines of the walk
};

const WalkCase kWalkCases[] = {
    {"insertion skips read bases", "ACGTACGT", false, 3, "2M1I2M", "ACGTA", {"", "", "A", "C", "T", "A"}, 0},
    {"deletion records gaps", "ACGTACGT", false, 1, "2M2D1M", "ACG", {"A", "C", "-", "-", "G"}, 0},
    {"soft clip moves along the read only", "ACGT", false, 1, "2S2M", "ACGT", {"G", "T"}, 0},
    {"insertion does not move along the chain", "ACGT", true, 1, "1M3I1M", "ACGTA", {"A", "A"}, 0},
    {"reference chain end drops the rest of a run", "ACGT", false, 3, "3M", "TTA", {"", "", "T", "T"}, 0},
    {"individual chain has one site more", "ACGT", true, 3, "3M", "TTA", {"", "", "T", "T", "A"}, 0},
    {"reference end: later runs stay", "ACGT", false, 4, "2M1D1M", "ACG", {"", "", "", "A-G"}, 0},
    {"individual end: later runs stay", "ACGT", true, 4, "2M1D3M", "ACGTT", {"", "", "", "A", "C-G"}, 0},
    {"insertion at the last site records nothing", "ACGT", false, 4, "1M2I", "ACG", {"", "", "", "A"}, 0},
    {"count 0 records nothing", "ACGT", false, 1, "0M0D2M0I1M", "ACG", {"A", "C", "G"}, 0},
    {"operation without digits counts 0", "ACGT", false, 1, "MD2M", "AC", {"A", "C"}, 0},
    {"leading zeros", "ACGT", false, 2, "002M", "GT", {"", "G", "T"}, 0},
    {"digits after the last operation are dropped", "ACGTACGTACGT", false, 1, "2M5", "AC", {"A", "C"}, 0},
    {"empty CIGAR", "ACGT", false, 1, "", "ACGT", {}, 0},
    {"read characters as they stand", "ACGTACGT", true, 1, "6M", "aN*-!c", {"a", "N", "*", "-", "!", "c"}, 0},
    {"invalid operation moves nothing",
     "ACGTACGTACGT",
     false,
     1,
     "5H10M",
     "ACGTTGCAAC",
     {"A", "C", "G", "T", "T", "G", "C", "A", "A", "C"},
     1},
    {"lower-case operation is invalid", "ACGT", false, 1, "4m", "ACGT", {}, 1},
    {"each invalid character complains", "ACGT", true, 1, "1N2X3=1P1M", "GA", {"G"}, 4},
    {"CIGAR \"*\"", "ACGT", false, 1, "*", "ACGT", {}, 1},
    {"a sign is not a digit", "ACGT", false, 1, "2-1M", "TA", {"T"}, 1},
    {"white space is invalid", "ACGT", false, 1, "1M 1M", "CA", {"C", "A"}, 1},
    {"invalid operation between counts drops its count", "ACGT", false, 1, "3N1M1D", "G", {"G", "-"}, 1},
    // Past the end of seq: nothing is recorded but the walk goes on.
    {"sequence text \"*\" under a longer run", "ACGT", false, 1, "4M1D", "*", {"*", "", "", "-"}, 0},
    {"empty sequence text", "ACGT", true, 1, "2M1D", "", {"", "", "-"}, 0},
    {"sequence text shorter than the run", "ACGT", true, 1, "5M", "ACG", {"A", "C", "G", "", ""}, 0},
    {"insertion past the sequence text", "ACGT", false, 1, "3I2M1D", "AC", {"", "", "-"}, 0},
    {"count past 32 bits saturates", "ACGT", false, 1, "4294967298M", "ACGT", {"A", "C", "G", "T"}, 0},
    {"read position past 32 bits", "ACGT", false, 1, "99999999999M99999999999I1M", "AC", {"A", "C"}, 0},
    {"saturated deletion", "ACGT", true, 2, "99999999999D1M", "G", {"", "-", "-", "-", "-G"}, 0},
};

// The same chain as initialize or newTree builds, of sites linked one by one.
std::unique_ptr<OSite> linkedChain(const std::string& reference, bool individual) {
  std::unique_ptr<OSite> head(new OSite());
  OSite* last = head.get();
  for (char letter : reference) {
    // Each site is linked by hand; on a reference chain it gets its letter as strain 0.
    last->next = new OSite();
    last = last->next;
    if (!individual) last->record(0, letter);
  }
  // An individual chain gets one empty site more than the reference, like the chains newTree
  // builds.
  if (individual) last->next = new OSite();
  return head;
}

// Walks the case from its start site after head and checks every site.
void expectWalk(const WalkCase& c, bpp::Trelvin& trelvin, OSite* head) {
  mok::Sam::Samline read = makeRead(c.cigar, c.seq);
  testing::internal::CaptureStderr();
  // The walk starts at site c.start of the chain after head and records as strain 1.
  trelvin.samline2OSiteStrain(read, trelvin.getNodeByOrder(c.start, head), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), wrongCigar(c.cigar, c.complaints));

  std::vector<OSite*> sites = sitesAfter(head);
  // Sites past the recorded list are expected to hold nothing from strain 1.
  ASSERT_GE(sites.size(), c.recorded.size());
  for (size_t i = 0; i < sites.size(); ++i) {
    SCOPED_TRACE("site " + std::to_string(i + 1));
    const std::string recorded = i < c.recorded.size() ? c.recorded[i] : "";
    std::vector<uint32_t> strains;
    Entries entries;
    Counters counters{};
    if (!c.onIndividual) {
      // Sites of a reference chain are as many as its letters, so c.reference[i] exists here.
      char reference = c.reference[i];
      strains.push_back(0);
      entries.emplace_back(0, reference);
      ++counters[classIndex(reference)];
    }
    // Every character recorded adds strain 1 to strains and to the counters, but bases keeps one
    // entry per strain, holding the last character: "A-G" gives strains {0, 1, 1, 1} and the entry
    // {1, 'G'}.
    for (char r : recorded) {
      strains.push_back(1);
      ++counters[classIndex(r)];
    }
    if (!recorded.empty()) entries.emplace_back(1, recorded.back());
    EXPECT_EQ(sites[i]->strains, strains);
    EXPECT_EQ(entriesOf(sites[i]->bases), entries);
    EXPECT_EQ(countersOf(*sites[i]), counters);
    // The walk leaves majority at 'E'.
    EXPECT_EQ(sites[i]->majority, 'E');
  }
}

TEST(Samline2OSiteStrain, RecordsACigarAlongAChain) {
  for (const WalkCase& c : kWalkCases) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("chain built by initialize or newTree");
      Contig contig(c.reference);
      // The same case runs on chains from initialize or newTree and on chains linked by hand.
      expectWalk(c, contig.trelvin, c.onIndividual ? contig.individual("sp|ind") : contig.trelvin.nodes[0]);
    }
    {
      SCOPED_TRACE("chain of sites linked one by one");
      bpp::Trelvin trelvin;
      std::unique_ptr<OSite> head = linkedChain(c.reference, c.onIndividual);
      expectWalk(c, trelvin, head.get());
    }
  }
}

TEST(Samline2OSiteStrain, ComplainsOncePerWalk) {
  Contig contig("ACGT");
  testing::internal::CaptureStderr();
  contig.walk(false, 1, "2M1H", "AC", 1);
  contig.walk(true, 1, "2M1H", "AC", 1);
  // The invalid H complains once in each walk: two walks, two lines.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), wrongCigar("2M1H", 2));
}

TEST(Samline2OSiteStrain, StrainsOfSeveralReadsStackInOrder) {
  Contig contig("ACGT");
  contig.walk(false, 1, "3M", "AGG", 1);
  contig.walk(false, 2, "1D1M", "T", 2);
  contig.walk(false, 3, "2M", "CA", 3);
  // Strains are listed in the order they were recorded. The 1D puts strain 2's '-' on site 2 and
  // its T on site 3, so site 3 counts G twice, T once and C once.
  const std::vector<uint32_t> strains[] = {{0, 1}, {0, 1, 2}, {0, 1, 2, 3}, {0, 3}};
  const Entries entries[] = {{{0, 'A'}, {1, 'A'}},
                             {{0, 'C'}, {1, 'G'}, {2, '-'}},
                             {{0, 'G'}, {1, 'G'}, {2, 'T'}, {3, 'C'}},
                             {{0, 'T'}, {3, 'A'}}};
  const Counters counters[] = {
      {2, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 1, 0}, {0, 1, 2, 1, 0, 0}, {1, 0, 0, 1, 0, 0}};
  for (size_t p = 1; p <= 4; ++p) {
    SCOPED_TRACE("site " + std::to_string(p));
    EXPECT_EQ(contig.trelvin.nodes[p]->strains, strains[p - 1]);
    EXPECT_EQ(entriesOf(contig.trelvin.nodes[p]->bases), entries[p - 1]);
    EXPECT_EQ(countersOf(*contig.trelvin.nodes[p]), counters[p - 1]);
  }
}

// ------------------------------------------------------------ navigation, dump, reset

TEST(GetNodeByOrder, ReachesSitesByPositionAndBySteps) {
  Contig contig("ACGT");
  bpp::Trelvin& t = contig.trelvin;
  OSite* head = contig.individual("sp|ind");
  std::vector<OSite*> individual = sitesAfter(head);
  for (uint32_t p = 0; p < t.nodes.size(); ++p) {
    SCOPED_TRACE("position " + std::to_string(p));
    // Position 0 is the head; with no head given, the position counts from nodes[0].
    EXPECT_EQ(t.getNodeByOrder(p), t.nodes[p]);
    EXPECT_EQ(t.getNodeByOrder(p, t.nodes[0]), t.nodes[p]);
    EXPECT_EQ(t.getNodeByOrder(p, head), p == 0 ? head : individual[p - 1]);
  }
  // The individual chain of ACGT has five sites, so position 5 is its last.
  EXPECT_EQ(t.getNodeByOrder(5, head), individual.back());
  EXPECT_EQ(individual.back()->next, nullptr);
  // From a given site the count is a number of steps: two steps from nodes[1] reach nodes[3].
  EXPECT_EQ(t.getNodeByOrder(2, t.nodes[1]), t.nodes[3]);
  EXPECT_EQ(t.getNodeByOrder(0, individual[2]), individual[2]);
}

struct AlignmentWalk {
  uint32_t position;
  const char* cigar;
  const char* seq;
  uint32_t strain;
};

struct AlignmentCase {
  const char* name;
  bool onIndividual;
  std::vector<AlignmentWalk> walks;
  uint32_t start;
  uint32_t strainCount;
  // Expected printed text: one line per strain.
  const char* rows;
};

TEST(WriteAlignment, WritesOneRowPerStrainWithoutTheLastSite) {
  // writeAlignment prints strains 0 to strainCount - 1, each over the sites from the start up to
  // but excluding the chain's last site, with '-' where a strain recorded nothing. TAG from site 3
  // puts T on site 3 and A on the last site, so strain 1 prints "--T". On the five-site individual
  // chain, GACCA prints GACC.
  const AlignmentCase cases[] = {
      {"reference chain", false, {{2, "2M", "CG", 1}}, 0, 2, "ACG\n-CG\n"},
      {"no strain", false, {{2, "2M", "CG", 1}}, 0, 0, ""},
      {"strain without records", false, {{2, "2M", "CG", 1}}, 0, 3, "ACG\n-CG\n---\n"},
      {"start inside the chain", false, {{2, "2M", "CG", 1}}, 1, 2, "CG\nCG\n"},
      {"records on the last site are not written", false, {{3, "2M1D1M", "TAG", 1}}, 0, 2, "ACG\n--T\n"},
      {"individual chain",
       true,
       {{1, "1M", "T", 2}, {1, "5M", "GACCA", 4}},
       0,
       5,
       "----\n----\nT---\n----\nGACC\n"},
  };
  for (const AlignmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    Contig contig("ACGT");
    for (const AlignmentWalk& w : c.walks) contig.walk(c.onIndividual, w.position, w.cigar, w.seq, w.strain);
    OSite* head = c.onIndividual ? contig.individual("sp|ind") : contig.trelvin.nodes[0];
    testing::internal::CaptureStdout();
    contig.trelvin.writeAlignment(contig.trelvin.getNodeByOrder(c.start, head), c.strainCount);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.rows);
  }
}

TEST(Clean, ReleasesEveryChainAndStartsTheNextContigFromScratch) {
  // The state is built by hand: a head in nodes, the reference chain, a walk on it, a walk on a
  // new tree, and an empty second tree.
  mok::CustomNucleicAlphabet alphabet;
  bpp::BasicSequence first("one", "ACGT", &alphabet);
  bpp::BasicSequence second("two", "GG", &alphabet);
  bpp::Trelvin t;
  t.nodes.push_back(new OSite());
  t.initialize(t.nodes[0], first);
  mok::Sam::Samline read = makeRead("4M", "TTTT");
  t.samline2OSiteStrain(read, t.nodes[1], 1);
  t.samline2OSiteStrain(read, t.getNodeByOrder(1, t.newTree("sp|b")), 1);
  t.newTree("sp|a");

  // clean must empty both containers, whatever chains they held.
  t.clean();
  EXPECT_TRUE(t.nodes.empty());
  EXPECT_TRUE(t.trees.empty());

  t.nodes.push_back(new OSite());
  t.initialize(t.nodes[0], second);
  OSite* head = t.newTree("sp|b");
  // The shorter second contig gives a head and two sites, with nothing from the four sites of the
  // first.
  ASSERT_EQ(t.nodes.size(), 3u);
  EXPECT_EQ(entriesOf(t.nodes[1]->bases), (Entries{{0, 'G'}}));
  EXPECT_EQ(t.nodes[2]->next, nullptr);
  std::vector<OSite*> sites = sitesAfter(head);
  ASSERT_EQ(sites.size(), 3u);
  for (const OSite* site : sites) EXPECT_TRUE(site->strains.empty());
  EXPECT_EQ(t.trees.size(), 1u);
}  // the destructor releases the second contig's chains

TEST(Clean, EmptiesTreesWithoutAReferenceChain) {
  bpp::Trelvin t;
  t.newTree("sp|a");
  // A tree entry mapped to nullptr, then a null reference head, must still leave the containers
  // empty; a third call on empty containers must also return.
  t.trees["sp|null"] = nullptr;
  t.clean();
  EXPECT_TRUE(t.trees.empty());
  t.nodes.push_back(nullptr);
  t.clean();
  EXPECT_TRUE(t.nodes.empty());
  t.clean();
}

}  // namespace
