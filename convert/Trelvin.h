// The conversion driver: the run over the reference's contigs, the pileup of
// each contig's reads on site chains, and the names file.
#ifndef TRELVIN_CONVERT_TRELVIN_H
#define TRELVIN_CONVERT_TRELVIN_H

#include <Bpp/Seq/Sequence.h>

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "convert/OSite.h"
#include "input/Sam.h"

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
