/*
 * Tests StrainBases, a map from strain number to one character that stays sorted by strain, and
 * OSite, a site that lists each recorded strain in arrival order, keeps the last character per
 * strain in its bases map and counts every record into one of six character classes. Sites are
 * filled either directly through record or by walking reads over a testsupport::ContigChains
 * contig, then compared through the entriesOf and countersOf helpers. Further cases check that
 * deleting the head of a long next-linked chain frees every site, and that the strains view hands
 * out references into the stored records.
 */
#include "convert/OSite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/ContigChains.h"
#include "tests/SiteContents.h"

namespace {

using testsupport::Counters;
using testsupport::countersOf;
using testsupport::Entries;
using testsupport::entriesOf;

// ------------------------------------------------------------ StrainBases

struct StrainBasesCase {
  const char* name;
  Entries inserted;
  Entries expected;
};

// Each case inserts its pairs in order, then checks iteration, size, empty, at and find against
// the expected list; for example, "repeated last strain replaces" inserts strain 4 with C, then
// '-', then G, and leaves the single entry {4, 'G'}.
TEST(StrainBases, KeepsOneSortedEntryPerStrain) {
  const StrainBasesCase cases[] = {
      {"empty", {}, {}},
      {"ascending appends", {{1, 'A'}, {3, 'C'}, {7, 'G'}}, {{1, 'A'}, {3, 'C'}, {7, 'G'}}},
      {"repeated last strain replaces", {{1, 'A'}, {4, 'C'}, {4, '-'}, {4, 'G'}}, {{1, 'A'}, {4, 'G'}}},
      {"out of order lands sorted",
       {{5, 'A'}, {2, 'C'}, {9, 'G'}, {4, 'T'}},
       {{2, 'C'}, {4, 'T'}, {5, 'A'}, {9, 'G'}}},
      {"earlier strain replaced in place", {{2, 'A'}, {5, 'C'}, {2, 'G'}}, {{2, 'G'}, {5, 'C'}}},
      {"extreme keys", {{UINT32_MAX, 'T'}, {0, 'A'}, {UINT32_MAX, 'G'}}, {{0, 'A'}, {UINT32_MAX, 'G'}}},
  };
  for (const StrainBasesCase& c : cases) {
    SCOPED_TRACE(c.name);
    StrainBases bases;
    for (const auto& entry : c.inserted) bases.insert_or_assign(entry.first, entry.second);
    EXPECT_EQ(entriesOf(bases), c.expected);
    EXPECT_EQ(bases.size(), c.expected.size());
    EXPECT_EQ(bases.empty(), c.expected.empty());
    for (const auto& entry : c.expected) {
      EXPECT_EQ(bases.at(entry.first), entry.second);
      ASSERT_NE(bases.find(entry.first), bases.end());
      EXPECT_EQ(bases.find(entry.first)->second, entry.second);
    }
    // None of these keys appears in any expected list, so each must miss: find gives end and at
    // throws std::out_of_range.
    for (uint32_t absent : {6u, 8u, 10u, UINT32_MAX - 1}) {
      EXPECT_EQ(bases.find(absent), bases.end()) << absent;
      EXPECT_THROW(bases.at(absent), std::out_of_range) << absent;
    }
  }
}

// ---------------------------------------------------------------- OSite

TEST(OSite, StartsEmpty) {
  OSite site;
  EXPECT_EQ(site.next, nullptr);
  // A fresh site has no next, no records and all six counters at zero, and its majority is 'E'.
  EXPECT_EQ(site.majority, 'E');
  EXPECT_TRUE(site.strains.empty());
  EXPECT_TRUE(site.bases.empty());
  EXPECT_EQ(countersOf(site), Counters{});
}

TEST(OSite, CountsEachCharacterInItsCaseSensitiveClass) {
  // The string is built by concatenation because a literal would end at the embedded NUL; the last
  // three bytes test the low, DEL and high-bit edges.
  const std::string characters = std::string("ACGT-acgtnN*!RYMKSWBDHV. ") + '\0' + '\x7f' + '\xff';
  // A, C, G, T and '-' take classes 0 to 4; everything else takes class 5, including lower-case
  // acgt, both n and N, and the ambiguity codes.
  const size_t expected[] = {0, 1, 2, 3, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5,
                             5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  // Keeps the two tables the same length when a character is added to one of them.
  ASSERT_EQ(characters.size(), sizeof(expected) / sizeof(expected[0]));
  for (size_t i = 0; i < characters.size(); ++i) {
    SCOPED_TRACE("byte " + std::to_string(static_cast<unsigned char>(characters[i])));
    OSite site;
    site.record(7, characters[i]);
    Counters counters{};
    counters[expected[i]] = 1;
    EXPECT_EQ(countersOf(site), counters);
    EXPECT_EQ(OSite::counterClass(characters[i]), static_cast<int>(expected[i]));
    EXPECT_EQ(site.counter(static_cast<int>(expected[i])), 1u);
    EXPECT_EQ(site.strains, std::vector<uint32_t>{7});
    EXPECT_EQ(entriesOf(site.bases), (Entries{{7, characters[i]}}));
  }
}

// Strain 3 appears three times in strains, but only its last character G stays in bases.
TEST(OSite, RecordsOfOneStrainAppendStrainsAndReplaceItsBase) {
  OSite site;
  site.record(0, 'A');
  site.record(3, 'C');
  site.record(3, '-');
  site.record(3, 'G');
  EXPECT_EQ(site.strains, (std::vector<uint32_t>{0, 3, 3, 3}));
  EXPECT_EQ(entriesOf(site.bases), (Entries{{0, 'A'}, {3, 'G'}}));
  // Counters are {1, 1, 1, 0, 1, 0}: A, C, '-' and G are each counted once, so a record is still
  // counted after a later record of the same strain replaces its base.
  EXPECT_EQ(countersOf(site), (Counters{1, 1, 1, 0, 1, 0}));
}

// A chain this long exposes a release that recurses once per site, because that could exhaust the
// stack.
TEST(OSite, ReleasesAChainOfSeveralMillionSites) {
  const uint32_t kSites = 3000000;
  OSite* head = new OSite();
  OSite* last = head;
  for (uint32_t i = 0; i < kSites; ++i) {
    last->next = new OSite();
    last = last->next;
  }
  // Gives the last site some records, so freeing the chain also has to free them.
  last->record(1, 'A');
  delete head;  // the leak checker of the sanitizer build sees every site freed
}

// ------------------------------------------------------------ strains and bases

// A site's records as a sequence of strains (in the order of recording) and
// a map of strain to its last character (in strain order).
struct ViewCase {
  const char* name;
  const OSite* site;
  std::vector<uint32_t> strains;
  Entries entries;
};

// Checks the view by index, by bounds-checked at (which must throw at size and at SIZE_MAX), by
// iterator range, by distance and by toVector.
void expectSequence(const SiteStrains& strains, const std::vector<uint32_t>& expected) {
  ASSERT_EQ(strains.size(), expected.size());
  EXPECT_EQ(strains.empty(), expected.empty());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(strains[i], expected[i]) << "record " << i;
    EXPECT_EQ(strains.at(i), expected[i]) << "record " << i;
  }
  EXPECT_THROW(strains.at(expected.size()), std::out_of_range);
  EXPECT_THROW(strains.at(SIZE_MAX), std::out_of_range);
  EXPECT_EQ(std::vector<uint32_t>(strains.begin(), strains.end()), expected);
  EXPECT_EQ(static_cast<size_t>(std::distance(strains.begin(), strains.end())), expected.size());
  EXPECT_EQ(strains.toVector(), expected);
}

// Checks size, empty, full iteration, find and at, and that iterating on from any found entry
// yields exactly the expected tail.
void expectMap(const SiteBases& bases, const Entries& expected) {
  EXPECT_EQ(bases.size(), expected.size());
  EXPECT_EQ(bases.empty(), expected.empty());
  EXPECT_EQ(Entries(bases.begin(), bases.end()), expected);
  EXPECT_EQ(entriesOf(bases), expected);
  for (size_t i = 0; i < expected.size(); ++i) {
    const uint32_t strain = expected[i].first;
    SCOPED_TRACE("strain " + std::to_string(strain));
    SiteBases::const_iterator found = bases.find(strain);
    ASSERT_NE(found, bases.end());
    EXPECT_EQ(found->first, strain);
    EXPECT_EQ(found->second, expected[i].second);
    EXPECT_EQ(bases.at(strain), expected[i].second);
    // Iteration goes on from a found entry.
    EXPECT_EQ(Entries(found, bases.end()),
              Entries(expected.begin() + static_cast<std::ptrdiff_t>(i), expected.end()));
  }
  // Candidate keys that the case does list are skipped, so one list of absent keys serves every
  // case.
  for (uint32_t absent : {0u, 1u, 3u, 6u, 8u, UINT32_MAX}) {
    bool listed = false;
    for (const auto& entry : expected) listed = listed || entry.first == absent;
    if (listed) continue;
    EXPECT_EQ(bases.find(absent), bases.end()) << absent;
    EXPECT_THROW(bases.at(absent), std::out_of_range) << absent;
  }
}

// Reference site 3 shows how a walk places records: strain 2's "1D1M" puts '-' on site 2 and T on
// site 3, while strain 1's "3M" over AGG puts G on both sites 2 and 3.
TEST(OSite, StrainsReadAsAVectorAndBasesAsAMap) {
  // Reference ACGT; reads of strains 1 to 4 on the reference chain, the last
  // one running into the chain's end, and of strains 2 and 5 on an
  // individual's chain, the last one running past the contig's end.
  testsupport::ContigChains contig("ACGT");
  contig.walkReference(1, "3M", "AGG", 1);
  contig.walkReference(2, "1D1M", "T", 2);
  contig.walkReference(3, "2M", "CA", 3);
  contig.walkReference(4, "2M1D1M", "ACG", 4);
  contig.walkIndividual("sp|ind", 4, "2M", "GA", 2);
  contig.walkIndividual("sp|ind", 3, "3M1D2M", "TTAGC", 5);
  // Reference nodes are indexed by 1-based contig position, so nodes[2] holds strain 0's C, the
  // reference base at position 2.
  const std::vector<OSite*>& reference = contig.trelvin.nodes;
  OSite* individual = contig.individual("sp|ind");

  // Strains out of order on a site of its own.
  OSite lone;
  for (auto record : Entries{{5, 'A'}, {2, 'C'}, {9, 'G'}, {2, 'T'}})
    lone.record(record.first, record.second);
  OSite empty;

  const ViewCase cases[] = {
      {"reference site 2: three strains", reference[2], {0, 1, 2}, {{0, 'C'}, {1, 'G'}, {2, '-'}}},
      {"reference site 3: four strains",
       reference[3],
       {0, 1, 2, 3},
       {{0, 'G'}, {1, 'G'}, {2, 'T'}, {3, 'C'}}},
      {"reference chain's last site: strain 4 three times",
       reference[4],
       {0, 3, 4, 4, 4},
       {{0, 'T'}, {3, 'A'}, {4, 'G'}}},
      {"individual site without records", individual->next, {}, {}},
      {"individual site 4", individual->next->next->next->next, {2, 5}, {{2, 'G'}, {5, 'T'}}},
      {"individual chain's last site: strain 5 three times",
       individual->next->next->next->next->next,
       {2, 5, 5, 5},
       {{2, 'A'}, {5, 'G'}}},
      {"lone site, strains out of order", &lone, {5, 2, 9, 2}, {{2, 'T'}, {5, 'A'}, {9, 'G'}}},
      {"lone site without records", &empty, {}, {}},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.site, nullptr);
    expectSequence(c.site->strains, c.strains);
    expectMap(c.site->bases, c.entries);
  }
  // The individual chain ends at the site read by the last case, so the reads running past the
  // contig added no sites.
  EXPECT_EQ(individual->next->next->next->next->next->next, nullptr);
}

// Iterators and indices reach the records themselves, not a copy made for
// each of them.
TEST(OSite, StrainsAreReadInPlace) {
  testsupport::ContigChains contig("ACGT");
  contig.walkReference(1, "3M", "ACG", 1);
  const SiteStrains& strains = contig.trelvin.nodes[2]->strains;
  // Addresses are compared, so they match only if dereferencing yields the stored element rather
  // than a temporary made for each access.
  EXPECT_EQ(&*strains.begin(), &*strains.begin());
  EXPECT_EQ(&strains[1], &*std::next(strains.begin()));
  EXPECT_EQ(&strains.at(0), &strains[0]);
}

}  // namespace
