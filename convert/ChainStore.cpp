// The storage of a chain: the pool of mapped blocks, the block of sites and
// the records, and the recording of a CIGAR run along a chain.
#include "convert/ChainStore.h"

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

// ------------------------------------------------------------------ BlockPool

void* BlockPool::take(size_t bytes) {
  // Sizes are whole pages: with 4096-byte pages, 5000 bytes become 8192.
  bytes = roundUp(bytes);
  std::lock_guard<std::mutex> lock(mutex());
  std::vector<Block>& free = blocks();
  if (!free.empty()) {
    // The smallest block that fits, else the largest, grown.
    auto before = [bytes](const Block& a, const Block& b) {
      // Any fitting block sorts before any short one; of two fitting blocks the smaller wins, of
      // two short ones the larger. Needing 8 pages from blocks of 4, 16 and 12 picks 12; from 2
      // and 6 it picks 6, to be grown.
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
    // Growing failed with the old mapping still in place, so it is unmapped before a fresh mapping
    // is tried.
    munmap(block.address, block.bytes);
  }
  void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  return mapped;
}

void BlockPool::give(void* address, size_t bytes) noexcept {
  std::lock_guard<std::mutex> lock(mutex());
  try {
    // If the list cannot grow, the block is unmapped here rather than lost, since give may not
    // throw.
    blocks().push_back(Block{address, roundUp(bytes)});
  } catch (const std::bad_alloc&) {
    munmap(address, roundUp(bytes));
  }
}

void BlockPool::clear() {
  std::lock_guard<std::mutex> lock(mutex());
  for (const Block& block : blocks()) munmap(block.address, block.bytes);
  blocks().clear();
}

size_t BlockPool::roundUp(size_t bytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

std::vector<BlockPool::Block>& BlockPool::blocks() {
  static std::vector<Block> free;
  return free;
}

std::mutex& BlockPool::mutex() {
  static std::mutex lock;
  return lock;
}

// ----------------------------------------------------------------- ChainStore

ChainStore::ChainStore(size_t sites) : block_(allocateBlock(sites)), sites_(sites) {
  for (size_t i = 0; i < sites_; ++i) {
    // Each site is built in place in the raw block; kInBlock makes position() come from the site's
    // address, and the links run in address order to a null next on the last site.
    OSite* site = new (&block_[i]) OSite();
    site->flags_ = OSite::kInBlock;
    site->store_ = this;
    site->next = i + 1 < sites_ ? &block_[i + 1] : nullptr;
  }
}

ChainStore::~ChainStore() {
  releaseBlock();
  for (char* chunk : chunks_) delete[] chunk;
}

OSite* ChainStore::allocateBlock(size_t sites) {
  if (sites == 0) return nullptr;
  size_t bytes = sites * sizeof(OSite);
  // releaseBlock repeats this test on the same byte count, so each block goes back to where it
  // came from.
  void* block =
      bytes >= BlockPool::kSmallestBlock ? BlockPool::take(bytes) : ::operator new(bytes, kBlockAlignment);
  return static_cast<OSite*>(block);
}

void ChainStore::releaseBlock() {
  if (!block_) return;
  size_t bytes = sites_ * sizeof(OSite);
  if (bytes >= BlockPool::kSmallestBlock)
    BlockPool::give(block_, bytes);
  else
    ::operator delete(block_, kBlockAlignment);
}

void ChainStore::addChunk() {
  const size_t capacity = chunkCapacity(chunks_.size());
  chunks_.reserve(chunks_.size() + 1);
  chunk_ = new char[capacity];
  chunks_.push_back(chunk_);
  // Indices are counted across all chunks: a chunk is added only when size_ reaches chunkEnd_, so
  // chunk 2, of 64 characters, covers indices 48 to 111 after chunks of 16 and 32.
  chunkStart_ = size_;
  chunkEnd_ = size_ + capacity;
}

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
  // With 10 sites, a start at position 8 and 3 steps give 11, past the end, so null; 0 steps from
  // the head give the head itself.
  uint64_t target = uint64_t(start->position()) + steps;
  if (target > store->sites_) return nullptr;
  return target == 0 ? start : &store->block_[target - 1];
}

OSite* ChainStore::recordRun(OSite* site, int32_t count, uint32_t strain, const char* chars,
                             int64_t recorded) {
  OSite* first = site;
  bool consecutive = (site->flags_ & OSite::kInBlock) != 0;
  uint32_t records = 0;
  for (int32_t k = 0; k < count; ++k) {
    if (k < recorded) {
      site->tally(strain, chars ? chars[k] : '-');
      ++records;
    }
    // On the chain's last site the run stops, its record there still counted, and that site is
    // returned.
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
  // Otherwise each record goes to its own site's store at its own position, one character each.
  for (uint32_t k = 0; k < records; ++k, recordedSite = recordedSite->next)
    recordedSite->store().append(recordedSite->position(), strain, chars ? chars + k : "-", 1);
  return site;
}
