// The conversion driver: builds, walks and releases each contig's chains,
// writes the .cov, .vek and .fasta outputs, and reads the names file.
#include "convert/Trelvin.h"

#include <Bpp/Seq/Io/Fasta.h>
#include <Bpp/Text/StringTokenizer.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string_view>

#include "convert/ChainStore.h"
#include "convert/Vek.h"
#include "input/CustomNucleicAlphabet.h"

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
    std::stable_sort(reads_.begin(), reads_.end(),
                     [](const Read& a, const Read& b) { return a.pos < b.pos; });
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
