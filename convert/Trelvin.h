#ifndef TRELVIN_CONVERT_TRELVIN_H
#define TRELVIN_CONVERT_TRELVIN_H

#include <Bpp/Seq/Sequence.h>

#include <cstdint>
#include <cstddef>
#include <istream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "input/Sam.h"

/**
 * @brief Strain number to the character that strain shows on a site: an
 * ordered map kept as a sorted vector.
 *
 * Records arrive in non-decreasing strain order, so an insertion appends or
 * replaces the last entry; anything else still lands at its sorted place.
 */
class StrainBases {
 public:
  using value_type = std::pair<uint32_t, char>;
  using const_iterator = std::vector<value_type>::const_iterator;

  void insert_or_assign(uint32_t strain, char base);
  /** @throw std::out_of_range when the strain has no entry. */
  char at(uint32_t strain) const;
  const_iterator find(uint32_t strain) const;
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  std::vector<value_type> entries_;
};

class ChainStore;
class OSite;

/**
 * @brief The strain numbers recorded on a site, one per record, in the order
 * of recording (a read-only sequence).
 *
 * A view that lies inside its site: the records themselves are in the store
 * of the site's chain, which a walk fills in order along the chain, and the
 * counts are on the site.
 */
class SiteStrains {
 public:
  class const_iterator;
  using value_type = uint32_t;

  SiteStrains() = default;
  SiteStrains(const SiteStrains&) = delete;
  SiteStrains& operator=(const SiteStrains&) = delete;

  size_t size() const;
  bool empty() const { return size() == 0; }
  const_iterator begin() const;
  const_iterator end() const;
  /** The strain numbers, first recorded first. */
  std::vector<uint32_t> toVector() const;

  friend bool operator==(const SiteStrains& strains, const std::vector<uint32_t>& values) {
    return strains.toVector() == values;
  }
  friend bool operator==(const std::vector<uint32_t>& values, const SiteStrains& strains) {
    return strains == values;
  }
  friend bool operator!=(const SiteStrains& strains, const std::vector<uint32_t>& values) {
    return !(strains == values);
  }

 private:
  const OSite& site() const;
};

/** Iterates over strain numbers materialized at begin(). */
class SiteStrains::const_iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = uint32_t;
  using difference_type = std::ptrdiff_t;
  using pointer = const uint32_t*;
  using reference = const uint32_t&;

  const_iterator() = default;
  reference operator*() const { return (*values_)[index_]; }
  pointer operator->() const { return &(*values_)[index_]; }
  const_iterator& operator++() {
    ++index_;
    return *this;
  }
  const_iterator operator++(int) {
    const_iterator before = *this;
    ++index_;
    return before;
  }
  bool operator==(const const_iterator& other) const { return index_ == other.index_; }
  bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

 private:
  friend class SiteStrains;
  const_iterator(std::shared_ptr<const std::vector<uint32_t>> values, size_t index)
      : values_(std::move(values)), index_(index) {}

  std::shared_ptr<const std::vector<uint32_t>> values_;
  size_t index_ = 0;
};

/**
 * @brief Strain number to the character that strain shows on a site (the last
 * one recorded), read from the site's records: an ordered map with unique
 * keys. A view that lies inside its site, which keeps the number of entries
 * and the entry of strain 0 at hand.
 */
class SiteBases {
 public:
  SiteBases() = default;
  SiteBases(const SiteBases&) = delete;
  SiteBases& operator=(const SiteBases&) = delete;

  size_t size() const;
  bool empty() const { return size() == 0; }
  /** @throw std::out_of_range when the strain has no entry. */
  char at(uint32_t strain) const;
  /** Sets a strain's character: replaces the last record's when it is that strain's, else records it. */
  void insert_or_assign(uint32_t strain, char base);
  /** The entries in strain order. */
  StrainBases entries() const;
  operator StrainBases() const { return entries(); }

 private:
  char recordedAt(uint32_t strain) const;  // at, read from the records
  const OSite& site() const;
  OSite& site() { return const_cast<OSite&>(static_cast<const SiteBases*>(this)->site()); }
};

/**
 * @brief One site (column) of a chain.
 *
 * A chain is a head site, standing for no position, followed by one site per
 * reference position (an individual chain has one more, past the contig's
 * end). Every record on a site appends its strain number to strains, sets
 * bases[strain] and adds 1 to exactly one counter, so the six counters add up
 * to strains.size(). Strain 0 is the reference character. Strain numbers
 * arrive in non-decreasing order; one repeats only on a chain's last site.
 *
 * A site owns the rest of its chain: destroying it destroys every site after
 * it. The sites that initialize() and Trelvin::newTree() hang behind a head
 * come from one block, owned by the head with the chain's records; sites
 * linked one by one are destroyed in a loop.
 *
 * Every chain's sites are built, walked and written, so a site is kept to one
 * cache line (64 bytes): the private fields fill the gaps between the public
 * ones.
 */
class OSite {
 public:
  OSite() = default;
  virtual ~OSite();
  OSite(const OSite&) = delete;
  OSite& operator=(const OSite&) = delete;

  /** Counter class of a character: A 0, C 1, G 2, T 3, gap 4, other 5. */
  static int counterClass(char c);
  /** The counter of a class, numbered as by counterClass. */
  uint32_t counter(int counterClass) const;

  /** Records one character of a strain on this site. */
  void record(uint32_t strain, char c);

  OSite* next = nullptr;
  char majority = 'E';
  SiteStrains strains;
  SiteBases bases;

 private:
  char baseOfStrain0_ = 0;  // the last base recorded for strain 0, when strain 0 came first
  uint8_t flags_ = 0;

 public:
  uint32_t countA = 0;
  uint32_t countC = 0;
  uint32_t countG = 0;
  uint32_t countT = 0;
  uint32_t countGap = 0;
  uint32_t countOther = 0;

 private:
  friend class SiteStrains;
  friend class SiteBases;
  friend class ChainStore;

  // Bits of flags_.
  static const uint8_t kInBlock = 1;       // the site lies in a store's block
  static const uint8_t kOwnsStore = 2;     // store_ is this site's: it releases it
  static const uint8_t kUnordered = 4;     // a strain came after a greater one
  static const uint8_t kStrain0First = 8;  // the first record was of strain 0

  static const uint64_t kNone = UINT64_MAX;
  static uint32_t OSite::*const kCounters[6];  // by counter class

  uint32_t records() const { return countA + countC + countG + countT + countGap + countOther; }
  inline void tally(uint32_t strain, char c);  // a record's part on the site: entries, strain 0's base, counter
  uint32_t position() const;  // of the site in its store's chain: 0 for a head or a lone site
  ChainStore& store();        // a site outside any chain gets a store of its own
  void countUnordered(uint32_t strain);        // counts a strain that came after a greater one
  uint64_t lastRecord(uint32_t strain) const;  // index of its last character, or kNone
  void releaseLinkedSites();

  uint32_t lastStrain_ = 0;
  uint32_t distinct_ = 0;  // entries of bases
  ChainStore* store_ = nullptr;
};

// The views find their site at their fixed place in it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
inline const OSite& SiteStrains::site() const {
  return *reinterpret_cast<const OSite*>(reinterpret_cast<const char*>(this) - offsetof(OSite, strains));
}
inline const OSite& SiteBases::site() const {
  return *reinterpret_cast<const OSite*>(reinterpret_cast<const char*>(this) - offsetof(OSite, bases));
}
#pragma GCC diagnostic pop

inline size_t SiteStrains::size() const {
  return site().records();
}
inline size_t SiteBases::size() const {
  return site().distinct_;
}
inline constexpr uint32_t OSite::*const OSite::kCounters[6] = {
    &OSite::countA, &OSite::countC, &OSite::countG, &OSite::countT, &OSite::countGap, &OSite::countOther};

inline uint32_t OSite::counter(int counterClass) const {
  return this->*kCounters[counterClass];
}

inline char SiteBases::at(uint32_t strain) const {
  const OSite& owner = site();
  if (strain == 0 && (owner.flags_ & OSite::kStrain0First)) return owner.baseOfStrain0_;
  return recordedAt(strain);
}

namespace bpp {

/**
 * @brief The conversion driver: streams the reference contig by contig, piles
 * the accepted reads onto site chains and writes the .cov, .vek and .fasta
 * outputs.
 */
class Trelvin {
 public:
  // Results of readNames.
  static const int kNamesRejected = 0;  // a list line of other than 0 or 3 fields
  static const int kNamesListed = 1;    // "[samfiles]" and its list
  static const int kNamesSamFile = 2;   // the file is itself a SAM file
  static const int kNamesUnknown = 3;   // neither of the two

  Trelvin();
  virtual ~Trelvin();
  Trelvin(const Trelvin&) = delete;
  Trelvin& operator=(const Trelvin&) = delete;

  /**
   * @brief Converts every contig of the reference over the SAM files of
   * samFiles.
   * Output lines end without a flush; each output is flushed after every
   * contig, and every line written stays in it when an exception leaves.
   * @throw std::runtime_error "cannot read SAM file : PATH" when a SAM file
   * fails while it is read, and "species name and/or individuals name is/are
   * not provided" for an accepted read whose name and SAM file give none;
   * std::ios_base::failure when the reference fails while it is read; Bio++
   * exceptions for a reference stream that is in a failed state or holds a
   * letter outside the alphabet.
   */
  void run(std::istream& reference, std::ostream& vek, std::ostream& fasta, std::ostream& cov);

  /**
   * @brief Converts every contig of the reference over one SAM stream, read
   * from its current position; the individual comes from each read's name
   * (a read whose name gives none is counted in coverage only).
   * @throw std::runtime_error "cannot read SAM stream" when the stream fails
   * while it is read or cannot tell positions; the reference's exceptions as
   * above.
   */
  void run(std::istream& reference, std::istream& sam, std::ostream& vek, std::ostream& fasta,
           std::ostream& cov);

  /** Writes the current contig's reference characters without its gap-majority sites, 60 a line. */
  void writeContig(std::ostream& out);

  /** Reads the names file into samFiles, species and individuals; returns a kNames* result. */
  int readNames(std::istream& names);

  /** Writes the names-file complaint on standard error and ends the process with status 1. */
  [[noreturn]] void error_wrongSamInputFormat();

  /** Builds the reference chain behind head, one site per position of the reference. */
  void initialize(OSite* head, bpp::BasicSequence& reference);
  /** Creates the chain of an individual, as long as nodes, and returns its head. */
  OSite* newTree(std::string key);
  /** Walks the read's CIGAR from start, recording its characters as strain. */
  void samline2OSiteStrain(mok::Sam::Samline& read, OSite* start, uint32_t strain);
  /** Releases every chain and empties nodes and trees. */
  void clean();
  /** The reference chain's site of a position. */
  OSite* getNodeByOrder(uint32_t position);
  /** The site steps links after start (one lookup within a chain built by initialize or newTree). */
  OSite* getNodeByOrder(uint32_t steps, OSite* start);
  /** Writes the chain after start as one row of characters per strain, on standard output. */
  void writeAlignment(OSite* start, uint32_t strainCount);

  /** The reference chain by position: entry 0 is its head; it owns the chain. */
  std::vector<OSite*> nodes;
  /** Individual key to the head of that individual's chain; each owns its chain. */
  std::map<std::string, OSite*> trees;
  std::vector<std::string> samFiles;
  std::vector<std::unique_ptr<mok::SamFile>> samStreams;
  std::vector<std::string> species;
  std::vector<std::string> individuals;
  double coverThreshold;
  int32_t sizeThreshold;

 private:
  struct SamInput;
  struct Coverage;
  class ReadBatch;

  void convert(std::istream& reference, std::vector<SamInput>& inputs, bool writeWithoutReads,
               std::ostream& vek, std::ostream& fasta, std::ostream& cov);
  void convertContig(bpp::BasicSequence& contig, std::vector<SamInput>& inputs, bool writeWithoutReads,
                     std::ostream& vek, std::ostream& fasta, std::ostream& cov);
  Coverage pileup(const std::string& name, uint32_t length, std::vector<SamInput>& inputs);
  bool individualKey(const mok::Sam::Samline& read, const SamInput& input, std::string& key) const;
  /** Walks the batch's reads, giving each the next strain number. */
  void walkBatch(ReadBatch& batch, uint32_t& strain);

  std::vector<std::unique_ptr<mok::Sam>> samReaders_;
  mok::Sam::Samline record_;
};

}  // namespace bpp

#endif
