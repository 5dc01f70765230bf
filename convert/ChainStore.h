// The storage of a chain: its block of sites and its records, and the pool
// that maps the blocks of long chains apart from the heap.
#ifndef TRELVIN_CONVERT_CHAINSTORE_H
#define TRELVIN_CONVERT_CHAINSTORE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "convert/OSite.h"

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

  static void* take(size_t bytes);
  static void give(void* address, size_t bytes) noexcept;
  /** Unmaps the blocks kept. */
  static void clear();

 private:
  struct Block {
    void* address;
    size_t bytes;
  };

  static size_t roundUp(size_t bytes);
  static std::vector<Block>& blocks();
  static std::mutex& mutex();
};

// Hands the blocks kept between contigs back to the system when a run ends.
class KeepBlocksForTheRun {
 public:
  KeepBlocksForTheRun() = default;
  KeepBlocksForTheRun(const KeepBlocksForTheRun&) = delete;
  KeepBlocksForTheRun& operator=(const KeepBlocksForTheRun&) = delete;
  ~KeepBlocksForTheRun() { BlockPool::clear(); }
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
  explicit ChainStore(size_t sites);
  // The sites of the block are not destroyed one by one: a site in a block
  // owns nothing, so its destructor would do nothing.
  ~ChainStore();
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

  /** Segments are numbered in the order they were begun, which is the order of each site's records. */
  size_t segmentCount() const { return segments_.size(); }
  /** The first segment from `from` on that holds a record of the site at position, or segmentCount(). */
  size_t nextSegment(uint32_t position, size_t from) const {
    for (; from < segments_.size(); ++from) {
      const Segment& segment = segments_[from];
      if (position >= segment.first && position - segment.first < segment.length) return from;
    }
    return segments_.size();
  }
  const uint32_t& strainOf(size_t segment) const { return segments_[segment].strain; }
  /** Index of the character that a segment records on the site at position. */
  uint64_t charOf(size_t segment, uint32_t position) const {
    return segments_[segment].chars + (position - segments_[segment].first);
  }

  /** Calls visit(segment) for each segment with a record of the site at position, in recording order. */
  template <class Visit>
  void forEachRecord(uint32_t position, Visit visit) const {
    for (size_t segment = nextSegment(position, 0); segment < segments_.size();
         segment = nextSegment(position, segment + 1))
      visit(segment);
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

  static OSite* allocateBlock(size_t sites);
  void releaseBlock();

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
  void addChunk();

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

#endif
