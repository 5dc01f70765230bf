// A site of a chain and its views: the records of a site read back from the
// chain's store as a sequence of strains and a map of bases.
#include "convert/OSite.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "convert/ChainStore.h"

// ---------------------------------------------------------------- StrainBases

void StrainBases::insert_or_assign(uint32_t strain, char base) {
  // A strain above the last key is appended, which keeps the order: keys 0 and 3, then 5, append.
  if (entries_.empty() || entries_.back().first < strain) {
    entries_.emplace_back(strain, base);
    return;
  }
  auto place = std::lower_bound(entries_.begin(), entries_.end(), strain,
                                [](const value_type& entry, uint32_t key) { return entry.first < key; });
  // lower_bound gives the first key not below strain: an equal key is replaced, else the entry is
  // inserted there, shifting later ones.
  if (place != entries_.end() && place->first == strain)
    place->second = base;
  else
    entries_.emplace(place, strain, base);
}

StrainBases::const_iterator StrainBases::find(uint32_t strain) const {
  auto place = std::lower_bound(entries_.begin(), entries_.end(), strain,
                                [](const value_type& entry, uint32_t key) { return entry.first < key; });
  return place != entries_.end() && place->first == strain ? place : entries_.end();
}

char StrainBases::at(uint32_t strain) const {
  const_iterator found = find(strain);
  if (found == end())
    throw std::out_of_range("StrainBases::at: no entry for strain " + std::to_string(strain));
  return found->second;
}

// ---------------------------------------------------------------- SiteStrains

SiteStrains::const_reference SiteStrains::operator[](size_t i) const {
  const_iterator record = begin();
  // Each step scans the segments for this position, so the cost grows with i; at() is the checked
  // form.
  std::advance(record, i);
  return *record;
}

SiteStrains::const_reference SiteStrains::at(size_t i) const {
  if (i >= size())
    throw std::out_of_range("SiteStrains::at: record " + std::to_string(i) + " of " + std::to_string(size()));
  return (*this)[i];
}

SiteStrains::const_iterator SiteStrains::begin() const {
  const OSite& owner = site();
  // A site that never recorded has no store: begin() and end() are then both default iterators
  // with equal segments, so the range is empty.
  if (!owner.store_) return const_iterator();
  const uint32_t position = owner.position();
  return const_iterator(owner.store_, position, owner.store_->nextSegment(position, 0));
}

SiteStrains::const_iterator SiteStrains::end() const {
  const OSite& owner = site();
  if (!owner.store_) return const_iterator();
  // nextSegment returns segmentCount() when no segment is left, so increments end on exactly this
  // value.
  return const_iterator(owner.store_, owner.position(), owner.store_->segmentCount());
}

std::vector<uint32_t> SiteStrains::toVector() const {
  std::vector<uint32_t> values;
  values.reserve(size());
  for (uint32_t strain : *this) values.push_back(strain);
  return values;
}

SiteStrains::const_iterator::reference SiteStrains::const_iterator::operator*() const {
  return store_->strainOf(segment_);
}

SiteStrains::const_iterator& SiteStrains::const_iterator::operator++() {
  segment_ = store_->nextSegment(position_, segment_ + 1);
  return *this;
}

// ------------------------------------------------------------------ SiteBases

char SiteBases::recordedAt(uint32_t strain) const {
  const OSite& owner = site();
  const uint64_t record = owner.lastRecord(strain);
  if (record == OSite::kNone)
    throw std::out_of_range("no base recorded for strain " + std::to_string(strain));
  return owner.store_->base(record);
}

SiteBases::const_iterator SiteBases::find(uint32_t strain) const {
  const OSite& owner = site();
  const size_t segment = owner.lastSegment(strain);
  if (segment == OSite::kNoSegment) return end();
  // unordered_ is carried so that ++ from this entry knows whether to search again from the first
  // segment.
  const_iterator found(owner.store_, owner.position(), (owner.flags_ & OSite::kUnordered) != 0, segment);
  found.settleOn(segment);
  return found;
}

SiteBases::const_iterator SiteBases::begin() const {
  const OSite& owner = site();
  if (!owner.store_) return const_iterator();
  const_iterator first(owner.store_, owner.position(), (owner.flags_ & OSite::kUnordered) != 0, 0);
  // From segment 0 with any strain allowed, this lands on the last record of the least strain.
  first.seekAfter(true, 0);
  return first;
}

SiteBases::const_iterator SiteBases::end() const {
  const OSite& owner = site();
  if (!owner.store_) return const_iterator();
  return const_iterator(owner.store_, owner.position(), false, owner.store_->segmentCount());
}

void SiteBases::insert_or_assign(uint32_t strain, char base) {
  OSite& owner = site();
  // No record yet, or a strain other than the last recorded, gets a new record; only the last
  // strain's record is overwritten in place, and the counters stay as they were.
  if (owner.distinct_ == 0 || strain != owner.lastStrain_) {
    owner.record(strain, base);
    return;
  }
  owner.store_->setBase(owner.lastRecord(strain), base);
  // Keeps at(0) in step with the store when strain 0's base is kept on the site.
  if (strain == 0 && (owner.flags_ & OSite::kStrain0First)) owner.baseOfStrain0_ = base;
}

StrainBases SiteBases::entries() const {
  const OSite& owner = site();
  StrainBases map;
  if (!owner.store_) return map;
  const uint32_t position = owner.position();
  // Records are inserted in recording order, so a strain with several records ends with its last
  // one.
  owner.store_->forEachRecord(position, [&](size_t segment) {
    map.insert_or_assign(owner.store_->strainOf(segment),
                         owner.store_->base(owner.store_->charOf(segment, position)));
  });
  return map;
}

SiteBases::const_iterator& SiteBases::const_iterator::operator++() {
  seekAfter(false, entry_.first);
  return *this;
}

void SiteBases::const_iterator::settleOn(size_t segment) {
  segment_ = segment;
  entry_ = value_type(store_->strainOf(segment), store_->base(store_->charOf(segment, position_)));
}

void SiteBases::const_iterator::seekAfter(bool any, uint32_t strain) {
  const size_t none = store_->segmentCount();
  size_t best = none;
  uint32_t bestStrain = 0;
  // In order, earlier segments hold no greater strain, so the search starts at the current
  // segment; out of order it starts again at 0. With records of strains 0, 2, 2, 3 and after
  // strain 0: the second becomes best, the third replaces it, the fourth ends the loop.
  for (size_t segment = store_->nextSegment(position_, unordered_ ? 0 : segment_); segment != none;
       segment = store_->nextSegment(position_, segment + 1)) {
    const uint32_t recorded = store_->strainOf(segment);
    if (!any && recorded <= strain) continue;
    if (best == none || recorded < bestStrain) {
      best = segment;
      bestStrain = recorded;
    } else if (recorded == bestStrain) {
      best = segment;  // a later record of the same strain
    } else if (!unordered_) {
      break;  // in order, every later strain is greater still
    }
  }
  if (best == none)
    segment_ = none;
  else
    settleOn(best);
}

// ---------------------------------------------------------------------- OSite

// A, C, G, T and the gap have their own class, every other byte is of the
// class other.
const std::array<int8_t, 256> OSite::kCounterClasses = [] {
  std::array<int8_t, 256> classes;
  // Every byte starts as class 5, so lower-case letters count as other too.
  classes.fill(5);
  classes['A'] = 0;
  classes['C'] = 1;
  classes['G'] = 2;
  classes['T'] = 3;
  classes['-'] = 4;
  return classes;
}();

static_assert(sizeof(void*) != 8 || sizeof(OSite) == 64, "a site fills one cache line");

OSite::~OSite() {
  // A head or lone site frees the lone sites linked after it, stopping at any block site, then the
  // store it owns, which releases the block.
  if (!(flags_ & kInBlock)) releaseLinkedSites();
  if (flags_ & kOwnsStore) delete store_;
}

uint32_t OSite::position() const {
  return flags_ & kInBlock ? store_->positionOf(this) : 0;
}

ChainStore& OSite::store() {
  if (!store_) {
    // A store of zero sites has no block and holds only records; the site is not marked kInBlock,
    // so its position stays 0.
    store_ = new ChainStore(0);
    flags_ |= kOwnsStore;
  }
  return *store_;
}

void OSite::releaseLinkedSites() {
  OSite* site = next;
  next = nullptr;
  while (site && !(site->flags_ & kInBlock)) {
    OSite* following = site->next;
    // Clearing next before delete keeps each destructor from walking on, so a long chain is freed
    // in this loop rather than by recursion; the walk stops at a block site, which the block owns.
    site->next = nullptr;
    delete site;
    site = following;
  }
}

void OSite::record(uint32_t strain, char c) {
  // The counters and entries are updated first, then the character is appended at the site's
  // position.
  tally(strain, c);
  store().append(position(), strain, &c, 1);
}

void OSite::countUnordered(uint32_t strain) {
  // Called from tally before the record is stored, so lastSegment sees only earlier records: the
  // strain adds an entry only if none holds it. kUnordered, once set, stays set.
  if (strain < lastStrain_) flags_ |= kUnordered;
  if (lastSegment(strain) == kNoSegment) ++distinct_;
}

size_t OSite::lastSegment(uint32_t strain) const {
  size_t found = kNoSegment;
  if (distinct_ == 0 || !store_) return found;
  store_->forEachRecord(position(), [&](size_t segment) {
    // Overwritten on each match, so the last segment in recording order wins.
    if (store_->strainOf(segment) == strain) found = segment;
  });
  return found;
}

uint64_t OSite::lastRecord(uint32_t strain) const {
  const size_t segment = lastSegment(strain);
  // The segment's first character index plus the site's offset within the segment.
  return segment == kNoSegment ? kNone : store_->charOf(segment, position());
}
