/*
 * End-to-end tests of Trelvin::run in both its forms: one SAM stream, or a list of SAM files. Each
 * conversion writes into string streams while standard output and error are captured, and all five
 * texts are compared as a whole. The tests check the per-contig rules, equal results from stream
 * and files, independence from SAM line order and from earlier contigs, a fresh index of the
 * stream on each call, and exceptions when a SAM source or the reference fails part way.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ios>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "convert/Trelvin.h"

namespace {

// Everything one conversion writes.
struct Outputs {
  // vek, fasta and cov are the three output streams; out and err are the captured standard output
  // and standard error.
  std::string vek, fasta, cov, out, err;
};

// Each text is checked on its own, so a failure names the output that differs.
void expectSameOutputs(const Outputs& expected, const Outputs& actual) {
  EXPECT_EQ(expected.vek, actual.vek);
  EXPECT_EQ(expected.fasta, actual.fasta);
  EXPECT_EQ(expected.cov, actual.cov);
  EXPECT_EQ(expected.out, actual.out);
  EXPECT_EQ(expected.err, actual.err);
}

// Runs one conversion into string streams, capturing standard output and error.
template <class Run>
Outputs capture(Run run) {
  std::ostringstream vek, fasta, cov;
  // Both captures start before the run and end after it, so messages from every contig are
  // included even if one of the two streams gets nothing.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run(vek, fasta, cov);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  return {vek.str(), fasta.str(), cov.str(), out, err};
}

// The reference stream is rebuilt on each call, while the SAM stream belongs to the caller, who
// can rewind it or leave it at its end between runs.
Outputs runOnStream(bpp::Trelvin& trelvin, const std::string& reference, std::istream& sam) {
  std::istringstream ref(reference);
  return capture([&](std::ostream& vek, std::ostream& fasta, std::ostream& cov) {
    trelvin.run(ref, sam, vek, fasta, cov);
  });
}

// With the default thresholds a contig with no reads still fails the cover test, because a mean of
// 0 is not above 0; a threshold of -1 lets it through.
Outputs runOnText(const std::string& reference, const std::string& samText, double cover = 0.0,
                  int32_t size = 0) {
  bpp::Trelvin trelvin;
  trelvin.coverThreshold = cover;
  trelvin.sizeThreshold = size;
  std::istringstream sam(samText);
  return runOnStream(trelvin, reference, sam);
}

// One SAM alignment line.
std::string line(const std::string& qname, const std::string& rname, int pos, const std::string& cigar,
                 const std::string& seq) {
  // Flag 0, mapping quality 60, no mate, and a quality string of 'I's as long as the sequence
  // text; the position is written as given, so it may be negative or zero.
  return qname + "\t0\t" + rname + "\t" + std::to_string(pos) + "\t60\t" + cigar + "\t*\t0\t0\t" + seq +
         "\t" + std::string(seq.size(), 'I') + "\n";
}

// A directory of its own for the files of one test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = testing::TempDir() + "trelvin_run_XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, so the pattern must be a writable
    // string; the directory name is unique per test.
    path_ = mkdtemp(pattern.data());
  }
  // Removes the directory together with every file written into it.
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string write(const std::string& name, const std::string& text) const {
    std::string path = path_ + "/" + name;
    // The unnamed ofstream is closed at the end of this statement, so the text is on disk before
    // the path is handed out.
    std::ofstream(path) << text;
    return path;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Serves a text up to a point, then fails as a device would: the stream
// buffer raises, which the stream turns into its bad state.
class FailingBuffer : public std::streambuf {
 public:
  FailingBuffer(std::string text, size_t failAt) : text_(std::move(text)) {
    // Only the first failAt characters are served; when they run out, underflow throws, and the
    // istream catches that and sets badbit.
    setg(text_.data(), text_.data(), text_.data() + failAt);
  }

 protected:
  int_type underflow() override { throw std::ios_base::failure("read error"); }
  // Answers only the tell query (offset 0 from the current position) with the count of characters
  // read so far, so tellg works on this buffer; any other seek reports failure with -1.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    if (off != 0 || dir != std::ios_base::cur) return pos_type(off_type(-1));
    return pos_type(gptr() - eback());
  }

 private:
  std::string text_;
};

// ------------------------------------------------------------ single stream

struct StreamCase {
  // Label shown by SCOPED_TRACE when a case fails.
  const char* what;
  std::string reference;
  std::string sam;
  // Thresholds given to the run: cover for the mean read length per site, size for the contig
  // length.
  double cover;
  int32_t size;
  Outputs expected;
};

TEST(TrelvinRunStream, WritesEachContigAsTheRulesGive) {
  // In a cov line, the mean is the summed length of the reads' sequence text, soft clips included,
  // divided by the contig length. For clip, 6 + 6 characters over 8 sites give 1.5; for z, one
  // character over length 0 gives inf. The fasta text leaves out the reference's '-'. In the last
  // case the 2H3M read is walked twice, so its complaint appears twice; low, with mean 0.5, fails
  // a threshold of 0.5, so the cover test needs a mean strictly above it.
  const StreamCase cases[] = {
      {"only soft-clipped lines, mean above the threshold: written with no individual",
       ">clip\nACGTN-AC\n",
       line("spA|ind1|r1", "clip", 1, "2S4M", "TTACGT") + line("spA|ind1|r2", "clip", 2, "4M2S", "CGTNGG"),
       0.0,
       0,
       {">clip\nmaj\tM/P\nA\tM\nC\tM\nG\tM\nT\tM\nN\tP\nA\tM\nC\tM\n", ">clip\nACGTNAC\n",
        "clip\t8\t1.5\t2\n", "clip: 0 individus\n", ""}},
      {"cover threshold -1, no lines: written with no individual",
       ">bare\nACG\n",
       "@HD\tVN:1.6\n",
       -1.0,
       0,
       {">bare\nmaj\tM/P\nA\tM\nC\tM\nG\tM\n", ">bare\nACG\n", "bare\t3\t0\t0\n", "bare: 0 individus\n", ""}},
      {"the first two name parts key the chain; further parts are ignored",
       ">c\nACGTA\n",
       line("spA|ind1|r1|x", "c", 1, "2M", "AC") + line("spA|ind1|r2", "c", 1, "3M", "ACG") +
           line("spB|ind1|r3", "c", 2, "2M", "CT"),
       0.0,
       0,
       {">c\nmaj\tM/P\tspA|ind1\tspB|ind1\nA\tM\t2\t0\nC\tM\t2\t1\nG\tP\t1[0/0/1/0]\t1[0/0/0/"
        "1]\nT\tM\t0\t0\nA\tM\t0\t0\n",
        ">c\nACGTA\n", "c\t5\t1.4\t3\n", "c: 2 individus\n", ""}},
      {"names of two parts: counted, on no chain, no message",
       ">c\nACGTA\n",
       line("spA|ind1", "c", 1, "2S2M", "TTAC") + line("spA|r2", "c", 1, "2M", "AG") +
           line("spB|ind2|r3", "c", 2, "2M", "CG"),
       0.0,
       0,
       {">c\nmaj\tM/P\tspB|ind2\nA\tM\t0\nC\tM\t1\nG\tM\t1\nT\tM\t0\nA\tM\t0\n", ">c\nACGTA\n",
        "c\t5\t1.6\t3\n", "c: 1 individus\n", ""}},
      {"negative positions: counted only",
       ">c\nACGT\n",
       line("spA|ind1|r1", "c", -1, "2M", "AC") + line("spA|ind1|r2", "c", -3, "2M", "AC"),
       0.0,
       0,
       {">c\nmaj\tM/P\nA\tM\nC\tM\nG\tM\nT\tM\n", ">c\nACGT\n", "c\t4\t1\t2\n", "c: 0 individus\n", ""}},
      {"a contig of length 0 with a line: infinite mean, written without sites",
       ">z\n",
       line("spA|ind1|r1", "z", 1, "1M", "A"),
       0.0,
       0,
       {">z\nmaj\tM/P\n", ">z\n", "z\t0\tinf\t1\n", "z: 0 individus\n", ""}},
      {"size test, cover test and a CIGAR complaint on each walk",
       ">s\nAC\n>low\nACGT\n>h\nACGTA\n",
       line("spA|ind1|r1", "low", 1, "2M", "AC") + line("spA|ind1|r2", "h", 1, "2H3M", "ACG"),
       0.5,
       3,
       {">h\nmaj\tM/P\tspA|ind1\nA\tM\t1\nC\tM\t1\nG\tM\t1\nT\tM\t0\nA\tM\t0\n", ">h\nACGTA\n",
        "low\t4\t0.5\t1\nh\t5\t0.6\t1\n", "s too small 2\nlow low cover : 0.5\nh: 1 individus\n",
        "wrong cigar string : 2H3M\nwrong cigar string : 2H3M\n"}},
  };
  // Each case runs on a new Trelvin, so no case sees chains or settings of another.
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.what);
    expectSameOutputs(c.expected, runOnText(c.reference, c.sam, c.cover, c.size));
  }
}

TEST(TrelvinRunStream, GivesTheOutputsOfTheRunOverFiles) {
  // Every read that passes the filters has a three-part name; the two-part
  // one is soft-clipped.
  const std::string reference = ">tiny\nAC\n>c1\nACGTACGT\n>low\nACGT\n>c2\nGGCCA\n";
  const std::string samText =
      "@HD\tVN:1.6\n" + line("spA|ind1|r1", "c1", 1, "4M", "ACGA") +
      line("spB|ind2|r2", "c1", 3, "2M1D2M", "GTCG") + line("spA|r3", "c1", 1, "2S3M", "TTACG") +
      line("spB|ind2|r4", "low", 1, "1M", "A") + line("spA|ind1|r5", "c2", 1, "1M1I2M", "GTGC") +
      line("spA|ind2|r6", "c2", 1, "3M", "GGC");
  // tiny (length 2) fails the size test and gets no cov line. low is listed in cov, at 1 / 4 =
  // 0.25, and then dropped for cover. c1 gives (4 + 4 + 5) / 8 = 1.625.
  const double cover = 0.3;
  const int32_t size = 3;
  Outputs onStream = runOnText(reference, samText, cover, size);
  EXPECT_EQ(onStream.cov, "c1\t8\t1.625\t3\nlow\t4\t0.25\t1\nc2\t5\t1.4\t2\n");

  TempDir dir;
  const std::string samPath = dir.write("one.sam", samText);
  struct {
    const char* what;
    std::vector<std::string> species, individuals;
  } setups[] = {{"the names file is the SAM file", {}, {}}, {"a names-file line", {"spZ"}, {"indZ"}}};
  for (const auto& setup : setups) {
    SCOPED_TRACE(setup.what);
    bpp::Trelvin trelvin;
    trelvin.samFiles = {samPath};
    trelvin.species = setup.species;
    trelvin.individuals = setup.individuals;
    trelvin.coverThreshold = cover;
    trelvin.sizeThreshold = size;
    // run consumes the reference stream, so each setup needs its own.
    std::istringstream ref(reference);
    Outputs onFiles = capture([&](std::ostream& vek, std::ostream& fasta, std::ostream& cov) {
      trelvin.run(ref, vek, fasta, cov);
    });
    expectSameOutputs(onStream, onFiles);
  }
}

TEST(TrelvinRunStream, LineOrderChangesOnlyTheOrderOfComplaints) {
  // Reads of three individuals, overlapping, across the contig's end, with
  // deletions, insertions and operations the walk does not know.
  const std::string reference = ">c\nACGTACGTAC\n>d\nTTGCA\n";
  const std::vector<std::string> lines = {
      line("spA|ind1|r1", "c", 6, "5M", "ACGTA"),     line("spB|ind2|r2", "c", 1, "2M1D3M", "ACTAC"),
      line("spA|ind1|r3", "c", 3, "1M1H3M", "GTAC"),  line("spC|ind3|r4", "d", 2, "4M", "TGCA"),
      line("spB|ind2|r5", "c", 3, "2M2I2M", "GTTTAC"), line("spC|ind3|r6", "c", 1, "10M", "ACGAACGTAA"),
      line("spA|ind1|r7", "c", 10, "1M", "C"),         line("spB|ind2|r8", "c", 2, "3M1N", "CGT"),
      line("spA|ind1|r9", "c", 3, "2S2M", "TTGT"),
  };
  std::vector<size_t> inFileOrder(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) inFileOrder[i] = i;
  std::vector<size_t> reversed(inFileOrder.rbegin(), inFileOrder.rend());
  // A third order, mostly by position, with the contig d line placed among those of c.
  std::vector<size_t> byPosition = {1, 5, 7, 2, 4, 8, 3, 0, 6};

  auto samOf = [&](const std::vector<size_t>& order) {
    std::string text;
    for (size_t i : order) text += lines[i];
    return text;
  };
  // Each complaint comes once per walk, in the order of the lines.
  auto complaintsOf = [&](const std::vector<size_t>& order) {
    std::string text;
    for (size_t i : order) {
      if (i == 2) text += "wrong cigar string : 1M1H3M\nwrong cigar string : 1M1H3M\n";
      if (i == 7) text += "wrong cigar string : 3M1N\nwrong cigar string : 3M1N\n";
    }
    return text;
  };

  Outputs first = runOnText(reference, samOf(inFileOrder));
  // At site 4, spC's read r6 carries A where the reference has T, so its column reads 1[1/0/0/0]:
  // the count, then the counts of A, C, G and T.
  EXPECT_EQ(first.vek,
            ">c\nmaj\tM/P\tspA|ind1\tspB|ind2\tspC|ind3\nA\tM\t0\t1\t1\nC\tM\t0\t2\t1\n"
            "G\tP\t1[0/0/1/0]\t2[0/0/2/0]\t1[0/0/1/0]\nT\tP\t1[0/0/0/1]\t3[0/0/0/3]\t1[1/0/0/0]\n"
            "A\tM\t1\t2\t1\nC\tM\t1\t2\t1\nG\tM\t0\t0\t1\nT\tM\t0\t0\t1\nA\tM\t0\t0\t1\n"
            "C\tP\t0[0/0/0/0]\t0[0/0/0/0]\t1[1/0/0/0]\n"
            ">d\nmaj\tM/P\nT\tM\nT\tM\nG\tM\nC\tM\nA\tM\n");
  EXPECT_EQ(first.err, complaintsOf(inFileOrder));
  // Only stderr may change with the order, so the expected complaints are rebuilt for each order
  // and everything else must match the file-order run.
  for (const auto& order : {reversed, byPosition}) {
    SCOPED_TRACE(::testing::PrintToString(order));
    Outputs other = runOnText(reference, samOf(order));
    first.err = complaintsOf(order);
    expectSameOutputs(first, other);
  }
}

TEST(TrelvinRunStream, ContigsOfGrowingAndShrinkingLengthsKeepNothingOfEachOther) {
  // Long enough for chains whose sites are kept from contig to contig.
  const uint32_t lengths[] = {70000, 140000, 70000, 150000};
  std::string reference, sam;
  std::vector<std::pair<std::string, std::string>> alone;  // each contig's reference and SAM text
  uint32_t state = 12345;
  for (size_t c = 0; c < std::size(lengths); ++c) {
    const std::string name = "ctg" + std::to_string(c + 1);
    std::string bases;
    for (uint32_t i = 0; i < lengths[c]; ++i) {
      // A linear congruential generator from a fixed seed gives the same bases on every run; bits
      // 16 and 17 of the state pick one of the four letters.
      state = state * 1103515245u + 12345u;
      bases += "ACGT"[(state >> 16) & 3];
    }
    std::string reads;
    // Reads at the start, inside and at the end, where the individual chain has its extra site.
    for (uint32_t pos : {1u, 2u, lengths[c] / 2, lengths[c] - 9, lengths[c] - 8}) {
      // At pos = L - 8 the substring starts at index L - 9 and only 9 characters remain; the added
      // GG makes 11 bases over sites L - 8 to L + 2.
      std::string seq = bases.substr(pos - 1, 10);
      if (pos == lengths[c] - 8) seq += "GG";  // past the contig's end by two
      // Puts a T at an offset that depends on the contig, so the reads can differ from the
      // reference at different places in each contig.
      seq[c % seq.size()] = 'T';
      reads += line("spA|ind" + std::to_string(1 + pos % 2) + "|r", name, static_cast<int>(pos),
                    std::to_string(seq.size()) + "M", seq);
    }
    alone.emplace_back(">" + name + "\n" + bases + "\n", reads);
    reference += alone.back().first;
    sam += reads;
  }

  // Running all contigs together must equal joining the outputs of each contig run alone, text for
  // text.
  Outputs together = runOnText(reference, sam);
  Outputs oneByOne;
  for (const auto& contig : alone) {
    Outputs single = runOnText(contig.first, contig.second);
    oneByOne.vek += single.vek;
    oneByOne.fasta += single.fasta;
    oneByOne.cov += single.cov;
    oneByOne.out += single.out;
    oneByOne.err += single.err;
  }
  expectSameOutputs(oneByOne, together);
  // At least one P row must appear, so the comparison does not rest on contigs where every site
  // reads M.
  EXPECT_NE(together.vek.find("\tP\t"), std::string::npos);
}

TEST(TrelvinRunStream, IndexesTheStreamAgainOnEachCall) {
  const std::string reference = ">c\nACGTA\n";
  bpp::Trelvin trelvin;
  trelvin.coverThreshold = 0.0;
  trelvin.sizeThreshold = 0;
  std::istringstream sam(line("spA|ind1|r1", "c", 1, "3M", "ACG") + line("spB|ind1|r2", "c", 2, "2M", "CT"));
  Outputs first = runOnStream(trelvin, reference, sam);
  // One read of 3 and one of 2 over 5 sites give a mean of 1.
  EXPECT_EQ(first.cov, "c\t5\t1\t2\n");
  // After run no chain is left in nodes or trees.
  EXPECT_TRUE(trelvin.nodes.empty());
  EXPECT_TRUE(trelvin.trees.empty());

  // The first run leaves the stream at end of file; clear drops the eof flag so seekg can rewind,
  // and the second run must see the same lines.
  sam.clear();
  sam.seekg(0);
  expectSameOutputs(first, runOnStream(trelvin, reference, sam));

  // Without a rewind the index starts at the stream's end: no line.
  Outputs unrewound = runOnStream(trelvin, reference, sam);
  // Starting at the stream's end, no line is read: mean 0, zero reads, and the contig fails the
  // cover threshold of 0.
  EXPECT_EQ(unrewound.cov, "c\t5\t0\t0\n");
  EXPECT_EQ(unrewound.out, "c low cover : 0\n");
}

// ------------------------------------------------------------ read errors

void expectRuntimeError(const std::string& message, const std::function<void()>& run) {
  // A missing exception fails the test; an exception of another type propagates and fails it too.
  try {
    run();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(message, e.what());
  }
}

TEST(TrelvinRunReadError, StreamFailingPartWayRaises) {
  const std::string samText =
      line("spA|ind1|r1", "c", 1, "3M", "ACG") + line("spA|ind1|r2", "c", 1, "3M", "ACG");
  // Each line is 39 characters, so the read stops at 39 + 10 = 49, inside the second line.
  FailingBuffer buffer(samText, samText.size() / 2 + 10);
  std::istream sam(&buffer);
  std::istringstream ref(">c\nACGTA\n");
  std::ostringstream vek, fasta, cov;
  bpp::Trelvin trelvin;
  expectRuntimeError("cannot read SAM stream", [&] { trelvin.run(ref, sam, vek, fasta, cov); });
  // Nothing reaches cov before the error.
  EXPECT_EQ("", cov.str());
}

TEST(TrelvinRunReadError, SamFileThatCannotBeReadRaises) {
  TempDir dir;
  const std::string good = dir.write("good.sam", line("spA|ind1|r1", "c", 1, "3M", "ACG"));
  // A directory and a path that does not exist both fail to read; the good file comes first, so
  // the error is raised after a readable file.
  for (const std::string& bad : {dir.path(), dir.path() + "/absent.sam"}) {
    SCOPED_TRACE(bad);
    bpp::Trelvin trelvin;
    trelvin.samFiles = {good, bad};
    std::istringstream ref(">c\nACGTA\n");
    std::ostringstream vek, fasta, cov;
    expectRuntimeError("cannot read SAM file : " + bad, [&] { trelvin.run(ref, vek, fasta, cov); });
    EXPECT_EQ("", cov.str());
  }
}

// The FASTA reader would wait forever for the end of a failed stream.
TEST(TrelvinRunReadError, ReferenceFailingPartWayRaises) {
  const std::string refText = ">c\nACGTA\n>d\nACGTACGTAC\n";
  // The first 9 characters hold contig c, and 3 more bring ">d\n", so the read fails at the start
  // of d's sequence.
  FailingBuffer buffer(refText, 12);
  std::istream ref(&buffer);
  std::istringstream sam(line("spA|ind1|r1", "c", 1, "3M", "ACG"));
  std::ostringstream vek, fasta, cov;
  bpp::Trelvin trelvin;
  // The reference failure comes through as std::ios_base::failure, not as std::runtime_error.
  EXPECT_THROW(trelvin.run(ref, sam, vek, fasta, cov), std::ios_base::failure);
  // After the throw, the stream's exception mask must be back to none, the value it had before the
  // run.
  EXPECT_EQ(std::ios::goodbit, ref.exceptions());
}

}  // namespace
