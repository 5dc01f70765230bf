#include "convert/Trelvin.h"

#include <Bpp/Seq/Io/Fasta.h>
#include <Bpp/Text/StringTokenizer.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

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

// ---------------------------------------------------------------------- OSite

namespace {

uint32_t OSite::*const kCounters[] = {&OSite::countA, &OSite::countC,   &OSite::countG,
                                      &OSite::countT, &OSite::countGap, &OSite::countOther};

}  // namespace

OSite::~OSite() {
  OSite* site = next;
  next = nullptr;
  while (site) {
    OSite* following = site->next;
    site->next = nullptr;
    delete site;
    site = following;
  }
}

int OSite::counterClass(char c) {
  switch (c) {
    case 'A':
      return 0;
    case 'C':
      return 1;
    case 'G':
      return 2;
    case 'T':
      return 3;
    case '-':
      return 4;
    default:
      return 5;
  }
}

uint32_t OSite::counter(int counterClass) const {
  return this->*kCounters[counterClass];
}

void OSite::record(uint32_t strain, char c) {
  strains.push_back(strain);
  bases.insert_or_assign(strain, c);
  ++(this->*kCounters[counterClass(c)]);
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

// Walks count steps from site, calling visit(site, k) on each, and stops on
// the chain's last site. Returns the site the walk ends on.
template <class Visit>
OSite* walkRun(OSite* site, int32_t count, Visit visit) {
  for (int32_t k = 0; k < count; ++k) {
    visit(site, k);
    if (!site->next) break;
    site = site->next;
  }
  return site;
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
  OSite* previous = head;
  for (size_t i = 0; i < reference.size(); ++i) {
    OSite* site = new OSite();
    previous->next = site;
    site->record(0, reference.getChar(i)[0]);
    nodes.push_back(site);
    previous = site;
  }
}

OSite* Trelvin::newTree(std::string key) {
  auto existing = trees.find(key);
  if (existing != trees.end()) delete existing->second;
  std::vector<OSite*>& sites = treeSites_[key];
  sites.clear();
  sites.reserve(nodes.size() + 1);
  OSite* head = new OSite();
  sites.push_back(head);
  for (size_t i = 0; i < nodes.size(); ++i) {
    OSite* site = new OSite();
    sites.back()->next = site;
    sites.push_back(site);
  }
  trees[key] = head;
  return head;
}

void Trelvin::samline2OSiteStrain(mok::Sam::Samline& read, OSite* start, uint32_t strain) {
  const std::string& seq = read.seq;
  const int64_t seqLength = static_cast<int64_t>(seq.size());
  OSite* site = start;
  int64_t readPos = 0;
  mok::Sam::readCigar(read.cigar, [&](char op, int32_t count) {
    switch (op) {
      case 'M':
        site = walkRun(site, count, [&](OSite* s, int32_t k) {
          if (readPos + k < seqLength) s->record(strain, seq[static_cast<size_t>(readPos + k)]);
        });
        readPos += count;
        break;
      case 'D':
        site = walkRun(site, count, [&](OSite* s, int32_t) { s->record(strain, '-'); });
        break;
      case 'I':
      case 'S':
        readPos += count;
        break;
    }
  });
}

void Trelvin::clean() {
  if (!nodes.empty()) delete nodes[0];
  nodes.clear();
  for (auto& tree : trees) delete tree.second;
  trees.clear();
  treeSites_.clear();
}

OSite* Trelvin::getNodeByOrder(uint32_t position) {
  return nodes[position];
}

OSite* Trelvin::getNodeByOrder(uint32_t steps, OSite* start) {
  OSite* site = start;
  for (uint32_t i = 0; i < steps; ++i) site = site->next;
  return site;
}

void Trelvin::writeAlignment(OSite* start, uint32_t strainCount) {
  for (uint32_t strain = 0; strain < strainCount; ++strain) {
    for (OSite* site = start->next; site && site->next; site = site->next) {
      auto found = std::lower_bound(site->strains.begin(), site->strains.end(), strain);
      std::cout << (found != site->strains.end() && *found == strain ? site->bases.at(strain) : '-');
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
    samStreams.push_back(std::make_unique<std::ifstream>(samFiles[i]));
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
  cov << name << '\t' << length << '\t' << mean << '\t' << coverage.count << std::endl;

  if (!(mean > coverThreshold)) {
    std::cout << name << " low cover : " << mean << std::endl;
  } else if (writeWithoutReads || !trees.empty()) {
    Vek().toVek(nodes[0], name, trees, vek);
    fasta << '>' << name << std::endl;
    writeContig(fasta);
  }
  clean();
}

Trelvin::Coverage Trelvin::pileup(const std::string& name, uint32_t length, std::vector<SamInput>& inputs) {
  Coverage coverage;
  uint32_t strain = 1;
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
      if (passesReadFilters(record_, length) && individualKey(record_, input, key))
        recordRead(record_, key, strain++);
      ++coverage.count;
      coverage.sum += static_cast<double>(record_.seq.size());
    }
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
  std::cerr << "species name and/or individuals name is/are not provided" << std::endl;
  std::exit(1);
}

void Trelvin::recordRead(mok::Sam::Samline& read, const std::string& key, uint32_t strain) {
  samline2OSiteStrain(read, nodes[static_cast<size_t>(read.pos)], strain);
  auto sites = treeSites_.find(key);
  if (sites == treeSites_.end()) {
    newTree(key);
    sites = treeSites_.find(key);
  }
  samline2OSiteStrain(read, sites->second[static_cast<size_t>(read.pos)], strain);
}

void Trelvin::writeContig(std::ostream& out) {
  uint32_t written = 0;
  for (OSite* site = nodes[0]->next; site; site = site->next) {
    if (site->majority == '-') continue;
    out << site->bases.at(0);
    if (++written % kFastaLineWidth == 0) out << std::endl;
  }
  if (written % kFastaLineWidth != 0) out << std::endl;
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
