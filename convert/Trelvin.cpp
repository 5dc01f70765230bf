#include "convert/Trelvin.h"

#include <Bpp/Seq/Io/Fasta.h>
#include <Bpp/Text/StringTokenizer.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <new>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

#include "convert/Vek.h"
#include "input/CustomNucleicAlphabet.h"

// ---------------------------------------------------------------- StrainBases

void StrainBases::insert_or_assign(uint32_t strain, char base) {
  if (entries_.empty() || entries_.back().first < strain) {
    entries_.emplace_back(strain, base);
    return;
  }
  auto place = std::lower_bound(entries_.begin(), entries_.end(), strain,
                                [](const value_type& entry, uint32_t key) { return entry.first < key; });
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

// ----------------------------------------------------------------- ChainStore

/**
 * Memory for the blocks of sites of long chains, mapped apart from the heap.
 *
 * A freed block is kept and handed to a later chain, grown in place of a new
 * one when none is large enough: whatever the order of the contigs' lengths,
 * the chains of one contig reuse the pages of the previous contig's chains,
 * and the heap is not split between them.
 */
class BlockPool {
 public:
  static const size_t kSmallestBlock = size_t(4) << 20;  // bytes; smaller blocks come from the heap

  static void* take(size_t bytes) {
    bytes = roundUp(bytes);
    std::lock_guard<std::mutex> lock(mutex());
    std::vector<Block>& free = blocks();
    if (!free.empty()) {
      // The smallest block that fits, else the largest, grown.
      auto before = [bytes](const Block& a, const Block& b) {
        bool aFits = a.bytes >= bytes, bFits = b.bytes >= bytes;
        if (aFits != bFits) return aFits;
        return aFits ? a.bytes < b.bytes : a.bytes > b.bytes;
      };
      auto chosen = std::min_element(free.begin(), free.end(), before);
      Block block = *chosen;
      free.erase(chosen);
      if (block.bytes >= bytes) return block.address;
      void* grown = mremap(block.address, block.bytes, bytes, MREMAP_MAYMOVE);
      if (grown != MAP_FAILED) return grown;
      munmap(block.address, block.bytes);
    }
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    return mapped;
  }

  static void give(void* address, size_t bytes) noexcept {
    std::lock_guard<std::mutex> lock(mutex());
    try {
      blocks().push_back(Block{address, roundUp(bytes)});
    } catch (const std::bad_alloc&) {
      munmap(address, roundUp(bytes));
    }
  }

  /** Unmaps the blocks kept. */
  static void clear() {
    std::lock_guard<std::mutex> lock(mutex());
    for (const Block& block : blocks()) munmap(block.address, block.bytes);
    blocks().clear();
  }

 private:
  struct Block {
    void* address;
    size_t bytes;
  };

  static size_t roundUp(size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
  }
  static std::vector<Block>& blocks() {
    static std::vector<Block> free;
    return free;
  }
  static std::mutex& mutex() {
    static std::mutex lock;
    return lock;
  }
};

/**
 * The records of one chain and the block of sites that hangs behind its head.
 *
 * A walk records on consecutive sites, so the records are kept as segments:
 * a strain, the position of the first site, a length, and where the
 * segment's characters start in one array of characters. A record that
 * follows the last one on the next site extends the last segment. The
 * records of one site are found by going through the segments, which only
 * the inspection of a site needs; the counters and the entries that the
 * writers read are kept on the site itself.
 *
 * Characters lie in chunks of doubling size (16, 32, 64...): nothing is copied
 * as the store grows, and the part of a chunk not yet written is never touched.
 */
class ChainStore {
 public:
  explicit ChainStore(size_t sites)
      : block_(allocateBlock(sites)), sites_(sites) {
    for (size_t i = 0; i < sites_; ++i) {
      OSite* site = new (&block_[i]) OSite();
      site->flags_ = OSite::kInBlock;
      site->store_ = this;
      site->next = i + 1 < sites_ ? &block_[i + 1] : nullptr;
    }
  }
  // The sites of the block are not destroyed one by one: a site in a block
  // owns nothing, so its destructor would do nothing.
  ~ChainStore() {
    releaseBlock();
    for (char* chunk : chunks_) delete[] chunk;
  }
  ChainStore(const ChainStore&) = delete;
  ChainStore& operator=(const ChainStore&) = delete;

  /** Hangs a new block of sites behind head, which then owns it with the chain's records. */
  static OSite* attach(OSite* head, size_t sites);

  /** The site steps links after start, when both lie in one chain of a store; else null. */
  static OSite* siteAfter(OSite* start, uint64_t steps);

  /** The position of a site of the block in the chain (its head is 0). */
  uint32_t positionOf(const OSite* site) const { return static_cast<uint32_t>(site - block_ + 1); }

  /**
   * Records count characters of a strain, one on each site from the one at
   * position on: chars, or gaps when chars is null.
   */
  void append(uint32_t position, uint32_t strain, const char* chars, uint32_t count) {
    Segment* last = segments_.empty() ? nullptr : &segments_.back();
    if (last && last->strain == strain && uint64_t(last->first) + last->length == position)
      last->length += count;
    else
      segments_.push_back(Segment{size_, strain, position, count});
    pushChars(chars, count);
  }

  /**
   * Walks count steps from site as a CIGAR run does: step k records chars[k]
   * (a gap when chars is null) when k is below recorded, then moves to the
   * next site; the run stops on the chain's last site. Returns the site it
   * ends on. A run over consecutive sites of one block hands its characters
   * to the store in one piece.
   */
  static OSite* recordRun(OSite* site, int32_t count, uint32_t strain, const char* chars, int64_t recorded);

  /** Calls visit(strain, index of the character) for each record of a site, first recorded first. */
  template <class Visit>
  void forEachRecord(uint32_t position, Visit visit) const {
    for (const Segment& segment : segments_)
      if (position >= segment.first && position - segment.first < segment.length)
        visit(segment.strain, segment.chars + (position - segment.first));
  }

  char base(uint64_t index) const { return *locate(index); }
  void setBase(uint64_t index, char base) { *locate(index) = base; }

 private:
  static const unsigned kFirstChunkBits = 4;
  static constexpr std::align_val_t kBlockAlignment{64};  // a site per cache line

  struct Segment {
    uint64_t chars;  // index of the first site's character
    uint32_t strain;
    uint32_t first;  // position of the first site
    uint32_t length;
  };

  static OSite* allocateBlock(size_t sites) {
    if (sites == 0) return nullptr;
    size_t bytes = sites * sizeof(OSite);
    void* block = bytes >= BlockPool::kSmallestBlock ? BlockPool::take(bytes) : ::operator new(bytes, kBlockAlignment);
    return static_cast<OSite*>(block);
  }

  void releaseBlock() {
    if (!block_) return;
    size_t bytes = sites_ * sizeof(OSite);
    if (bytes >= BlockPool::kSmallestBlock)
      BlockPool::give(block_, bytes);
    else
      ::operator delete(block_, kBlockAlignment);
  }

  void pushChars(const char* chars, uint64_t count) {
    while (count != 0) {
      if (size_ == chunkEnd_) addChunk();
      uint64_t piece = std::min(count, chunkEnd_ - size_);
      char* to = chunk_ + (size_ - chunkStart_);
      if (chars) {
        std::memcpy(to, chars, piece);
        chars += piece;
      } else {
        std::memset(to, '-', piece);
      }
      size_ += piece;
      count -= piece;
    }
  }

  static size_t chunkCapacity(size_t chunk) { return size_t(1) << (kFirstChunkBits + chunk); }

  void addChunk() {
    const size_t capacity = chunkCapacity(chunks_.size());
    chunks_.reserve(chunks_.size() + 1);
    chunk_ = new char[capacity];
    chunks_.push_back(chunk_);
    chunkStart_ = size_;
    chunkEnd_ = size_ + capacity;
  }

  // Chunk c holds the characters from 2^(c+4) - 16 on.
  char* locate(uint64_t index) const {
    uint64_t shifted = index + (uint64_t(1) << kFirstChunkBits);
    unsigned bits = 63 - static_cast<unsigned>(__builtin_clzll(shifted));
    return chunks_[bits - kFirstChunkBits] + (shifted - (uint64_t(1) << bits));
  }

  OSite* block_;  // the sites behind the head, built in place
  size_t sites_;
  std::vector<Segment> segments_;
  std::vector<char*> chunks_;
  uint64_t size_ = 0;      // characters
  char* chunk_ = nullptr;  // the chunk being filled
  uint64_t chunkStart_ = 0;
  uint64_t chunkEnd_ = 0;
};

OSite* ChainStore::attach(OSite* head, size_t sites) {
  if (head->store_) throw std::logic_error("a chain already hangs behind this head");
  ChainStore* store = new ChainStore(sites);
  head->store_ = store;
  head->flags_ |= OSite::kOwnsStore;
  head->next = store->block_;
  return head;
}

OSite* ChainStore::siteAfter(OSite* start, uint64_t steps) {
  const ChainStore* store = start->store_;
  if (!store || !store->block_ || (!(start->flags_ & OSite::kInBlock) && start->next != store->block_))
    return nullptr;
  uint64_t target = uint64_t(start->position()) + steps;
  if (target > store->sites_) return nullptr;
  return target == 0 ? start : &store->block_[target - 1];
}

// ---------------------------------------------------------------- SiteStrains

std::vector<uint32_t> SiteStrains::toVector() const {
  const OSite& owner = site();
  std::vector<uint32_t> values;
  values.reserve(owner.records());
  if (owner.store_)
    owner.store_->forEachRecord(owner.position(), [&](uint32_t strain, uint64_t) { values.push_back(strain); });
  return values;
}

SiteStrains::const_iterator SiteStrains::begin() const {
  return const_iterator(std::make_shared<const std::vector<uint32_t>>(toVector()), 0);
}

SiteStrains::const_iterator SiteStrains::end() const {
  return const_iterator(nullptr, size());
}

// ------------------------------------------------------------------ SiteBases

char SiteBases::recordedAt(uint32_t strain) const {
  const OSite& owner = site();
  uint64_t record = owner.distinct_ != 0 ? owner.lastRecord(strain) : OSite::kNone;
  if (record == OSite::kNone) throw std::out_of_range("no base recorded for strain " + std::to_string(strain));
  return owner.store_->base(record);
}

void SiteBases::insert_or_assign(uint32_t strain, char base) {
  OSite& owner = site();
  if (owner.distinct_ == 0 || strain != owner.lastStrain_) {
    owner.record(strain, base);
    return;
  }
  owner.store_->setBase(owner.lastRecord(strain), base);
  if (strain == 0 && (owner.flags_ & OSite::kStrain0First)) owner.baseOfStrain0_ = base;
}

StrainBases SiteBases::entries() const {
  const OSite& owner = site();
  StrainBases map;
  if (owner.store_)
    owner.store_->forEachRecord(owner.position(), [&](uint32_t strain, uint64_t index) {
      map.insert_or_assign(strain, owner.store_->base(index));
    });
  return map;
}

// ---------------------------------------------------------------------- OSite

namespace {

// Counter class of every byte: A, C, G, T and the gap have their own, every
// other byte is of the class other.
const std::array<int8_t, 256> kCounterClasses = [] {
  std::array<int8_t, 256> classes;
  classes.fill(5);
  classes['A'] = 0;
  classes['C'] = 1;
  classes['G'] = 2;
  classes['T'] = 3;
  classes['-'] = 4;
  return classes;
}();

}  // namespace

static_assert(sizeof(void*) != 8 || sizeof(OSite) == 64, "a site fills one cache line");

OSite::~OSite() {
  if (!(flags_ & kInBlock)) releaseLinkedSites();
  if (flags_ & kOwnsStore) delete store_;
}

uint32_t OSite::position() const {
  return flags_ & kInBlock ? store_->positionOf(this) : 0;
}

ChainStore& OSite::store() {
  if (!store_) {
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
    site->next = nullptr;
    delete site;
    site = following;
  }
}

int OSite::counterClass(char c) {
  return kCounterClasses[static_cast<unsigned char>(c)];
}

void OSite::record(uint32_t strain, char c) {
  tally(strain, c);
  store().append(position(), strain, &c, 1);
}

// Called only from this file: inlined into the walk.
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

OSite* ChainStore::recordRun(OSite* site, int32_t count, uint32_t strain, const char* chars, int64_t recorded) {
  OSite* first = site;
  bool consecutive = (site->flags_ & OSite::kInBlock) != 0;
  uint32_t records = 0;
  for (int32_t k = 0; k < count; ++k) {
    if (k < recorded) {
      site->tally(strain, chars ? chars[k] : '-');
      ++records;
    }
    if (!site->next) break;
    if (k + 1 < recorded && site->next != site + 1) consecutive = false;
    site = site->next;
  }
  if (records == 0) return site;
  // Linked one after the other in memory, and all within the block.
  if (consecutive && uint64_t(first->position()) - 1 + records <= first->store_->sites_) {
    first->store_->append(first->position(), strain, chars, records);
    return site;
  }
  OSite* recordedSite = first;
  for (uint32_t k = 0; k < records; ++k, recordedSite = recordedSite->next)
    recordedSite->store().append(recordedSite->position(), strain, chars ? chars + k : "-", 1);
  return site;
}

void OSite::countUnordered(uint32_t strain) {
  if (strain < lastStrain_) flags_ |= kUnordered;
  if (lastRecord(strain) == kNone) ++distinct_;
}

uint64_t OSite::lastRecord(uint32_t strain) const {
  uint64_t found = kNone;
  if (store_)
    store_->forEachRecord(position(), [&](uint32_t recorded, uint64_t index) {
      if (recorded == strain) found = index;
    });
  return found;
}

// -------------------------------------------------------------------- Trelvin

namespace bpp {

// One SAM input of a run.
struct Trelvin::SamInput {
  std::istream* stream;
  mok::Sam* reader;
  std::string readError;  // the message when the stream fails
  bool hasNamesKey;       // the names file gave its species and individual
  std::string namesKey;
  bool skipNameless;  // a read without key is left out (else the run ends)
};

struct Trelvin::Coverage {
  uint32_t count = 0;
  double sum = 0.0;
};

/**
 * The accepted reads of one SAM input, gathered to be walked in position
 * order: in the read order of an aligner, consecutive reads land on distant
 * parts of a long contig's chains. Only what the walks need is kept.
 */
class Trelvin::ReadBatch {
 public:
  void add(const mok::Sam::Samline& read, const std::string& key) {
    if (keys_.empty() || keys_.back() != key) keys_.push_back(key);
    reads_.push_back(Read{read.pos, keys_.size() - 1, text_.size(), read.cigar.size(), read.seq.size()});
    text_ += read.cigar;
    text_ += read.seq;
  }

  bool full() const { return text_.size() >= kTextBytes; }

  /** Calls walk(pos, cigar, seq, key) for each read, by position then as added, and empties the batch. */
  template <class Walk>
  void drain(Walk walk) {
    std::stable_sort(reads_.begin(), reads_.end(), [](const Read& a, const Read& b) { return a.pos < b.pos; });
    for (const Read& read : reads_) {
      std::string_view text(text_.data() + read.text, read.cigarLength + read.seqLength);
      walk(read.pos, text.substr(0, read.cigarLength), text.substr(read.cigarLength), keys_[read.key]);
    }
    reads_.clear();
    keys_.clear();
    text_.clear();
  }

 private:
  static const size_t kTextBytes = size_t(64) << 20;

  struct Read {
    int64_t pos;
    size_t key;   // in keys_
    size_t text;  // where its CIGAR and then its seq start in text_
    size_t cigarLength;
    size_t seqLength;
  };

  std::vector<Read> reads_;
  std::vector<std::string> keys_;
  std::string text_;
};

namespace {

const double kReadEndFactor = 0.1;
const uint32_t kFastaLineWidth = 60;

// No soft clip, and the read ends at most a tenth of its length past the contig.
bool passesReadFilters(const mok::Sam::Samline& read, uint32_t length) {
  if (read.pos < 0 || read.cigar.find('S') != std::string::npos) return false;
  double readLength = static_cast<double>(read.seq.size());
  return readLength + static_cast<double>(read.pos) <=
         readLength * kReadEndFactor + static_cast<double>(length);
}

// Walks a CIGAR from start, recording the read's characters as strain; calls
// invalid() for each operation the walk does not know.
template <class Invalid>
void walkCigar(std::string_view cigar, std::string_view seq, OSite* start, uint32_t strain, Invalid invalid) {
  const int64_t seqLength = static_cast<int64_t>(seq.size());
  OSite* site = start;
  int64_t readPos = 0;
  mok::Sam::scanCigar(
      cigar,
      [&](char op, int32_t count) {
        switch (op) {
          case 'M': {
            // Steps past the end of seq move without recording.
            int64_t recorded = std::clamp<int64_t>(seqLength - readPos, 0, count);
            const char* chars = recorded ? seq.data() + readPos : nullptr;
            site = ChainStore::recordRun(site, count, strain, chars, recorded);
            readPos += count;
            break;
          }
          case 'D':
            site = ChainStore::recordRun(site, count, strain, nullptr, count);
            break;
          case 'I':
          case 'S':
            readPos += count;
            break;
        }
      },
      invalid);
}

// Hands the blocks kept between contigs back to the system when a run ends.
class KeepBlocksForTheRun {
 public:
  KeepBlocksForTheRun() = default;
  KeepBlocksForTheRun(const KeepBlocksForTheRun&) = delete;
  KeepBlocksForTheRun& operator=(const KeepBlocksForTheRun&) = delete;
  ~KeepBlocksForTheRun() { BlockPool::clear(); }
};

// The FASTA reader waits for the end of its stream, which a stream that
// failed never reaches: while it reads, a read error raises
// std::ios_base::failure instead.
class RaiseReadErrors {
 public:
  explicit RaiseReadErrors(std::istream& in) : in_(in), mask_(in.exceptions()) {
    in_.exceptions(mask_ | std::ios::badbit);
  }
  ~RaiseReadErrors() {
    try {
      in_.exceptions(mask_);
    } catch (const std::ios_base::failure&) {
      // The caller's own mask asks for this state to raise; it raised already.
    }
  }

 private:
  std::istream& in_;
  std::ios::iostate mask_;
};

}  // namespace

Trelvin::Trelvin() : coverThreshold(0.0), sizeThreshold(0) {}

Trelvin::~Trelvin() {
  clean();
}

// ------------------------------------------------------------ chains

void Trelvin::initialize(OSite* head, bpp::BasicSequence& reference) {
  // The letter of every state code of the alphabet, looked up once.
  const bpp::Alphabet* alphabet = reference.getAlphabet();
  const std::vector<int>& codes = alphabet->getSupportedInts();
  const int lowest = codes.empty() ? 0 : *std::min_element(codes.begin(), codes.end());
  const int highest = codes.empty() ? -1 : *std::max_element(codes.begin(), codes.end());
  std::vector<char> letters(static_cast<size_t>(highest - lowest + 1));
  for (int code : codes) letters[static_cast<size_t>(code - lowest)] = alphabet->intToChar(code)[0];

  ChainStore::attach(head, reference.size());
  size_t position = 0;
  for (OSite* site = head->next; site; site = site->next) {
    site->record(0, letters[static_cast<size_t>(reference[position++] - lowest)]);
    nodes.push_back(site);
  }
}

OSite* Trelvin::newTree(std::string key) {
  std::unique_ptr<OSite> head(new OSite());
  ChainStore::attach(head.get(), nodes.size());
  OSite*& stored = trees[key];
  delete stored;
  stored = head.release();
  return stored;
}

void Trelvin::samline2OSiteStrain(mok::Sam::Samline& read, OSite* start, uint32_t strain) {
  walkCigar(read.cigar, read.seq, start, strain, [&] { mok::Sam::complainAboutCigar(read.cigar); });
}

void Trelvin::clean() {
  if (!nodes.empty()) delete nodes[0];
  nodes.clear();
  for (auto& tree : trees) delete tree.second;
  trees.clear();
}

OSite* Trelvin::getNodeByOrder(uint32_t position) {
  return nodes[position];
}

OSite* Trelvin::getNodeByOrder(uint32_t steps, OSite* start) {
  if (OSite* site = ChainStore::siteAfter(start, steps)) return site;
  OSite* site = start;
  for (uint32_t i = 0; i < steps; ++i) site = site->next;
  return site;
}

void Trelvin::writeAlignment(OSite* start, uint32_t strainCount) {
  std::vector<StrainBases> columns;
  for (OSite* site = start->next; site && site->next; site = site->next) columns.push_back(site->bases);
  for (uint32_t strain = 0; strain < strainCount; ++strain) {
    for (const StrainBases& column : columns) {
      auto found = column.find(strain);
      std::cout << (found != column.end() ? found->second : '-');
    }
    std::cout << std::endl;
  }
}

// ------------------------------------------------------------ conversion

void Trelvin::run(std::istream& reference, std::ostream& vek, std::ostream& fasta, std::ostream& cov) {
  samStreams.clear();
  samReaders_.clear();
  std::vector<SamInput> inputs;
  for (size_t i = 0; i < samFiles.size(); ++i) {
    samStreams.push_back(std::make_unique<mok::SamFile>(samFiles[i]));
    samReaders_.push_back(std::make_unique<mok::Sam>());
    SamInput input{samStreams.back().get(),
                   samReaders_.back().get(),
                   "cannot read SAM file : " + samFiles[i],
                   i < species.size(),
                   "",
                   false};
    if (input.hasNamesKey) input.namesKey = species[i] + "|" + individuals[i];
    if (!input.reader->build(*input.stream)) throw std::runtime_error(input.readError);
    inputs.push_back(input);
  }
  convert(reference, inputs, false, vek, fasta, cov);
}

void Trelvin::run(std::istream& reference, std::istream& sam, std::ostream& vek, std::ostream& fasta,
                  std::ostream& cov) {
  mok::Sam reader;
  std::vector<SamInput> inputs{{&sam, &reader, "cannot read SAM stream", false, "", true}};
  if (!reader.build(sam)) throw std::runtime_error(inputs[0].readError);
  convert(reference, inputs, true, vek, fasta, cov);
}

void Trelvin::convert(std::istream& reference, std::vector<SamInput>& inputs, bool writeWithoutReads,
                      std::ostream& vek, std::ostream& fasta, std::ostream& cov) {
  mok::CustomNucleicAlphabet alphabet;
  bpp::Fasta fastaReader;
  bpp::BasicSequence contig("", "", &alphabet);
  RaiseReadErrors raise(reference);
  KeepBlocksForTheRun keep;
  while (!reference.eof()) {
    fastaReader.nextSequence(reference, contig);
    uint32_t length = static_cast<uint32_t>(contig.size());
    if (length < static_cast<uint32_t>(sizeThreshold)) {
      std::cout << contig.getName() << " too small " << length << std::endl;
      continue;
    }
    convertContig(contig, inputs, writeWithoutReads, vek, fasta, cov);
  }
}

void Trelvin::convertContig(bpp::BasicSequence& contig, std::vector<SamInput>& inputs, bool writeWithoutReads,
                            std::ostream& vek, std::ostream& fasta, std::ostream& cov) {
  const std::string& name = contig.getName();
  uint32_t length = static_cast<uint32_t>(contig.size());
  nodes.push_back(new OSite());
  initialize(nodes[0], contig);

  Coverage coverage = pileup(name, length, inputs);
  double mean = coverage.sum / length;
  cov << name << '\t' << length << '\t' << mean << '\t' << coverage.count << '\n';

  if (!(mean > coverThreshold)) {
    std::cout << name << " low cover : " << mean << std::endl;
  } else if (writeWithoutReads || !trees.empty()) {
    Vek().toVek(nodes[0], name, trees, vek);
    fasta << '>' << name << '\n';
    writeContig(fasta);
  }
  clean();
  // Each output holds every contig completed.
  cov.flush();
  vek.flush();
  fasta.flush();
}

Trelvin::Coverage Trelvin::pileup(const std::string& name, uint32_t length, std::vector<SamInput>& inputs) {
  Coverage coverage;
  uint32_t strain = 1;
  // Freed with the pileup: held on, it would split the space that this
  // contig's chains free for the next contig's.
  ReadBatch batch;
  for (SamInput& input : inputs) {
    auto listed = input.reader->index.find(name);
    if (listed == input.reader->index.end()) continue;
    for (std::streampos position : listed->second) {
      input.stream->seekg(position);
      if (!input.reader->readSamLine(*input.stream, record_)) {
        if (input.stream->bad()) throw std::runtime_error(input.readError);
        input.stream->clear();
        continue;
      }
      std::string key;
      if (passesReadFilters(record_, length) && individualKey(record_, input, key)) {
        // The read's two walks complain about its CIGAR now, in file order;
        // they run later, in the batch, without a word.
        for (int walk = 0; walk < 2; ++walk) mok::Sam::readCigar(record_.cigar, [](char, int32_t) {});
        batch.add(record_, key);
        if (batch.full()) walkBatch(batch, strain);
      }
      ++coverage.count;
      coverage.sum += static_cast<double>(record_.seq.size());
    }
    walkBatch(batch, strain);
  }
  return coverage;
}

bool Trelvin::individualKey(const mok::Sam::Samline& read, const SamInput& input, std::string& key) const {
  bpp::StringTokenizer parts(read.qname, "|", true, false);
  if (parts.numberOfRemainingTokens() >= 3) {
    key = parts.getToken(0) + "|" + parts.getToken(1);
    return true;
  }
  if (input.hasNamesKey) {
    key = input.namesKey;
    return true;
  }
  if (input.skipNameless) return false;
  throw std::runtime_error("species name and/or individuals name is/are not provided");
}

void Trelvin::walkBatch(ReadBatch& batch, uint32_t& strain) {
  batch.drain([&](int64_t pos, std::string_view cigar, std::string_view seq, const std::string& key) {
    const uint32_t position = static_cast<uint32_t>(pos);
    const uint32_t readStrain = strain++;
    auto silent = [] {};
    walkCigar(cigar, seq, nodes[position], readStrain, silent);
    auto tree = trees.find(key);
    OSite* head = tree != trees.end() ? tree->second : newTree(key);
    walkCigar(cigar, seq, getNodeByOrder(position, head), readStrain, silent);
  });
}

void Trelvin::writeContig(std::ostream& out) {
  std::string line;
  line.reserve(kFastaLineWidth + 1);
  for (OSite* site = nodes[0]->next; site; site = site->next) {
    if (site->majority == '-') continue;
    line += site->bases.at(0);
    if (line.size() == kFastaLineWidth) {
      out << line << '\n';
      line.clear();
    }
  }
  if (!line.empty()) out << line << '\n';
}

// ------------------------------------------------------------ names file

int Trelvin::readNames(std::istream& names) {
  std::string line;
  std::getline(names, line);
  if (bpp::StringTokenizer(line, "\t ", false, false).numberOfRemainingTokens() > 11) return kNamesSamFile;
  if (line != "[samfiles]") return kNamesUnknown;
  while (!names.eof() && std::getline(names, line)) {
    bpp::StringTokenizer fields(line, "\t ", false, false);
    size_t count = fields.numberOfRemainingTokens();
    if (count == 3) {
      samFiles.push_back(fields.nextToken());
      species.push_back(fields.nextToken());
      individuals.push_back(fields.nextToken());
    } else if (count != 0) {
      return kNamesRejected;
    }
  }
  return kNamesListed;
}

void Trelvin::error_wrongSamInputFormat() {
  std::cerr << "wrong input : files names" << std::endl
            << std::endl
            << "[samfiles]" << std::endl
            << "/path/myfile1.sam\tspecies1\tindividual1" << std::endl
            << "/path/myfile2.sam\tspecies2\tindividual2" << std::endl
            << "/path/myfile3.sam\tspecies3\tindividual3" << std::endl;
  std::exit(1);
}

}  // namespace bpp
