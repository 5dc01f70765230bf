// A site (column) of a chain, and the views through which its records read
// as the sequence `strains` and the map `bases`.
#ifndef TRELVIN_CONVERT_OSITE_H
#define TRELVIN_CONVERT_OSITE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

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
 * counts are on the site. Iterators and references stay valid until the
 * chain records again, as a vector's do until it grows.
 */
class SiteStrains {
 public:
  class const_iterator;
  using value_type = uint32_t;
  using size_type = size_t;
  using const_reference = const uint32_t&;

  SiteStrains() = default;
  SiteStrains(const SiteStrains&) = delete;
  SiteStrains& operator=(const SiteStrains&) = delete;

  size_t size() const;
  bool empty() const { return size() == 0; }
  /** The strain of record i, first recorded first; i must be below size(). */
  const_reference operator[](size_t i) const;
  /** @throw std::out_of_range when i is not below size(). */
  const_reference at(size_t i) const;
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

/**
 * What the iterators of the views share: a place among the records of one
 * site, the segment of the chain's store that holds a record.
 */
template <class Iterator>
class SiteRecordIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using difference_type = std::ptrdiff_t;

  Iterator operator++(int) {
    Iterator before = static_cast<Iterator&>(*this);
    ++static_cast<Iterator&>(*this);
    return before;
  }
  bool operator==(const Iterator& other) const { return segment_ == other.segment_; }
  bool operator!=(const Iterator& other) const { return segment_ != other.segment_; }

 protected:
  SiteRecordIterator() = default;
  SiteRecordIterator(const ChainStore* store, uint32_t position, size_t segment)
      : store_(store), position_(position), segment_(segment) {}

  const ChainStore* store_ = nullptr;
  uint32_t position_ = 0;  // of the site in the store's chain
  size_t segment_ = 0;
};

/** Goes through the site's records, one segment of the store at a time. */
class SiteStrains::const_iterator : public SiteRecordIterator<SiteStrains::const_iterator> {
 public:
  using value_type = uint32_t;
  using pointer = const uint32_t*;
  using reference = const uint32_t&;

  const_iterator() = default;
  reference operator*() const;
  pointer operator->() const { return &**this; }
  const_iterator& operator++();
  using SiteRecordIterator::operator++;

 private:
  friend class SiteStrains;
  using SiteRecordIterator::SiteRecordIterator;
};

/**
 * @brief Strain number to the character that strain shows on a site (the last
 * one recorded), read from the site's records: an ordered map with unique
 * keys. A view that lies inside its site, which keeps the number of entries
 * and the entry of strain 0 at hand.
 */
class SiteBases {
 public:
  class const_iterator;
  using key_type = uint32_t;
  using mapped_type = char;
  using value_type = std::pair<uint32_t, char>;
  using size_type = size_t;

  SiteBases() = default;
  SiteBases(const SiteBases&) = delete;
  SiteBases& operator=(const SiteBases&) = delete;

  size_t size() const;
  bool empty() const { return size() == 0; }
  /** @throw std::out_of_range when the strain has no entry. */
  char at(uint32_t strain) const;
  /** The entry of a strain, or end(). */
  const_iterator find(uint32_t strain) const;
  /** The entries in strain order. */
  const_iterator begin() const;
  const_iterator end() const;
  /** Sets a strain's character: replaces the last record's when it is that strain's, else records it. */
  void insert_or_assign(uint32_t strain, char base);
  /** The entries in strain order, copied. */
  StrainBases entries() const;
  operator StrainBases() const { return entries(); }

 private:
  char recordedAt(uint32_t strain) const;  // at, read from the records
  const OSite& site() const;
  OSite& site() { return const_cast<OSite&>(static_cast<const SiteBases*>(this)->site()); }
};

/**
 * Goes through the site's records and stops on the last record of each
 * strain, in strain order. Records in strain order (as every walk leaves
 * them) are gone through once; a site whose strains came out of order is
 * searched again for each entry.
 */
class SiteBases::const_iterator : public SiteRecordIterator<SiteBases::const_iterator> {
 public:
  using value_type = SiteBases::value_type;
  using pointer = const value_type*;
  using reference = const value_type&;

  const_iterator() = default;
  reference operator*() const { return entry_; }
  pointer operator->() const { return &entry_; }
  const_iterator& operator++();
  using SiteRecordIterator::operator++;

 private:
  friend class SiteBases;
  const_iterator(const ChainStore* store, uint32_t position, bool unordered, size_t segment)
      : SiteRecordIterator(store, position, segment), unordered_(unordered) {}
  void settleOn(size_t segment);              // on the entry whose last record the segment holds
  void seekAfter(bool any, uint32_t strain);  // on the entry of the least strain above strain (any: of all)

  bool unordered_ = false;
  value_type entry_{0, 0};  // the segment holds the entry's last record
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
  static int counterClass(char c) { return kCounterClasses[static_cast<unsigned char>(c)]; }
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
  static const size_t kNoSegment = SIZE_MAX;
  static const std::array<int8_t, 256> kCounterClasses;  // of every byte
  static uint32_t OSite::*const kCounters[6];            // by counter class

  uint32_t records() const { return countA + countC + countG + countT + countGap + countOther; }
  inline void tally(uint32_t strain,
                    char c);             // a record's part on the site: entries, strain 0's base, counter
  uint32_t position() const;             // of the site in its store's chain: 0 for a head or a lone site
  ChainStore& store();                   // a site outside any chain gets a store of its own
  void countUnordered(uint32_t strain);  // counts a strain that came after a greater one
  size_t lastSegment(uint32_t strain) const;   // the segment of its last record, or kNoSegment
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

// Inlined into the walk.
__attribute__((always_inline)) inline void OSite::tally(uint32_t strain, char c) {
  if (distinct_ == 0) {
    distinct_ = 1;
    if (strain == 0) flags_ |= kStrain0First;
  } else if (strain != lastStrain_) {
    if (strain > lastStrain_ && !(flags_ & kUnordered))
      ++distinct_;
    else
      countUnordered(strain);
  }
  lastStrain_ = strain;
  if (strain == 0 && (flags_ & kStrain0First)) baseOfStrain0_ = c;
  ++(this->*kCounters[counterClass(c)]);
}

#endif
