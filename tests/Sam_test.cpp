/*
 * Tests mok::Sam and mok::SamFile. build indexes the alignment lines of a SAM stream by their
 * third tab-separated field, mapping each name to the stream positions of its lines. readSamLine
 * parses one line into a Samline's eleven columns, and samline2StringSequence and samline2sequence
 * turn a record's seq and cigar into text or a bpp BasicSequence. The helpers seek to every
 * indexed position and read what is there, so the tests compare lines rather than raw offsets. Two
 * custom stream buffers imitate a read error part way through and a stream that cannot report
 * positions, and SamFile is checked against an ifstream over the same file.
 */
#include "input/Sam.h"

#include <Bpp/Exceptions.h>
#include <Bpp/Seq/Alphabet/AlphabetExceptions.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

// Directory of the fixture files; the tests read sam_index.sam from it, ask for a file that does
// not exist there, and open the directory itself as an unreadable file.
const std::string kFixtures = TRELVIN_FIXTURES;

using Lines = std::map<std::string, std::vector<std::string>>;

// The index with every position replaced by what `read` gives there.
template <class Read>
Lines atIndexedPositions(const mok::Sam& sam, std::istream& in, Read read) {
  // Names come in map order and positions in stored order, so each list keeps the order in which
  // build recorded them.
  Lines found;
  for (const auto& entry : sam.index) {
    for (std::streampos position : entry.second) {
      in.seekg(position);
      found[entry.first].push_back(read(in));
    }
  }
  return found;
}

std::string wholeLine(std::istream& in) {
  std::string line;
  // getline drops the newline, so expected lines carry no '\n' but do keep any '\r'.
  std::getline(in, line);
  return line;
}

// The eleven fields of a record, as text.
std::vector<std::string> fieldsOf(const mok::Sam::Samline& r) {
  // The fields follow the SAM column order, so a whole record compares as one vector of eleven
  // strings.
  return {r.qname,
          std::to_string(r.flag),
          r.rname,
          std::to_string(r.pos),
          std::to_string(r.mapq),
          r.cigar,
          r.rnext,
          std::to_string(r.pnext),
          std::to_string(r.tlen),
          r.seq,
          r.qual};
}

// A record whose every field differs from anything the tests read.
mok::Sam::Samline sentinelRecord() {
  // The negative numbers and odd names match nothing any test parses, so a read that assigned even
  // one field would show up in the comparison.
  mok::Sam::Samline r;
  r.qname = "old";
  r.flag = -11;
  r.rname = "oldref";
  r.pos = -12;
  r.mapq = -13;
  r.cigar = "9M";
  r.rnext = "oldnext";
  r.pnext = -14;
  r.tlen = -15;
  r.seq = "NNNNNNNNN";
  r.qual = "#########";
  return r;
}

// Serves the first `readable` bytes of a text, then fails to read: the stream
// sees the thrown error as a read error (bad bit), not as its end.
class FailingBuf : public std::stringbuf {
 public:
  // Only the first readable bytes are stored; underflow throws once they run out, and the istream
  // catches that exception from its buffer and sets badbit.
  FailingBuf(const std::string& text, size_t readable)
      : std::stringbuf(text.substr(0, readable), std::ios_base::in) {}

 protected:
  int_type underflow() override {
    int_type c = std::stringbuf::underflow();
    if (traits_type::eq_int_type(c, traits_type::eof())) throw std::runtime_error("read error");
    return c;
  }
};

// Serves a text but cannot tell or change positions.
class UnseekableBuf : public std::streambuf {
 public:
  // The get area points into the buffer's own string, and seekoff and seekpos keep their default
  // of failing, so tellg and seekg on this stream always fail.
  explicit UnseekableBuf(std::string text) : text_(std::move(text)) {
    setg(&text_[0], &text_[0], &text_[0] + text_.size());
  }

 private:
  std::string text_;
};

struct IndexCase {
  const char* name;
  std::string text;
  Lines expected;
};

// Rules shown by the cases: empty lines, lines starting with '@' and lines with fewer than three
// fields are skipped, and a third field of exactly "*" is skipped. A run of tabs separates like
// one tab, but a leading tab makes an empty first field, so "\tr1\t0\tc1" is indexed under "0".
// The name is kept byte for byte, including spaces, case and a '\r'.
TEST(SamBuild, IndexesAlignmentLinesByTheirThirdField) {
  const std::string a = "r1\t0\tc1\t1\t60\t4M\t*\t0\t0\tACGT\tIIII";
  const std::string b = "r2\t0\tc1\t5\t60\t4M\t*\t0\t0\tACGT\tIIII";
  const IndexCase cases[] = {
      {"empty text", "", {}},
      {"headers only", "@HD\tVN:1.6\n@SQ\tSN:c1\tLN:10\n", {}},
      {"header amid alignments", a + "\n@CO\tr0\tc1\n" + b + "\n", {{"c1", {a, b}}}},
      {"header with eleven fields", "@r\t0\tc1\t1\t60\t4M\t*\t0\t0\tACGT\tIIII\n", {}},
      {"empty lines", "\n\n" + a + "\n\n", {{"c1", {a}}}},
      {"two fields", "r1\tc1\n", {}},
      {"three fields", "r1\t0\tc1\n", {{"c1", {"r1\t0\tc1"}}}},
      {"ten fields",
       "r1\t0\tc1\t1\t60\t4M\t*\t0\t0\tACGT\n",
       {{"c1", {"r1\t0\tc1\t1\t60\t4M\t*\t0\t0\tACGT"}}}},
      {"star name", "r1\t0\t*\nr2\t0\t**\n", {{"**", {"r2\t0\t**"}}}},
      {"trailing space is part of the name",
       "r1\t0\tc1\nr2\t0\tc1 \n",
       {{"c1", {"r1\t0\tc1"}}, {"c1 ", {"r2\t0\tc1 "}}}},
      {"names are case sensitive", "r1\t0\tc1\nr2\t0\tC1\n", {{"C1", {"r2\t0\tC1"}}, {"c1", {"r1\t0\tc1"}}}},
      {"tab run is one separator", "r1\t\t0\t\t\tc1\n", {{"c1", {"r1\t\t0\t\t\tc1"}}}},
      {"leading tab shifts the columns", "\tr1\t0\tc1\n", {{"0", {"\tr1\t0\tc1"}}}},
      {"trailing tab gives an empty field", "r1\t0\t\n", {{"", {"r1\t0\t"}}}},
      {"carriage return stays in the name", "r1\t0\tc1\r\n", {{"c1\r", {"r1\t0\tc1\r"}}}},
      {"last line without newline", a + "\n" + b, {{"c1", {a, b}}}},
      {"interleaved names keep file order",
       "r1\t0\tc2\nr2\t0\tc1\nr3\t0\tc2\n",
       {{"c1", {"r2\t0\tc1"}}, {"c2", {"r1\t0\tc2", "r3\t0\tc2"}}}},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.text);
    mok::Sam sam;
    EXPECT_TRUE(sam.build(in));
    // After build runs into the end of the stream, its flags must be cleared again; otherwise the
    // seekg calls in atIndexedPositions would fail.
    EXPECT_EQ(in.rdstate(), std::ios_base::goodbit);
    EXPECT_EQ(atIndexedPositions(sam, in, wholeLine), c.expected);
  }
}

TEST(SamBuild, IndexesAFixtureFileAndReadsItsLinesBack) {
  std::ifstream in(kFixtures + "/sam_index.sam");
  ASSERT_TRUE(in.is_open());
  mok::Sam sam;
  ASSERT_TRUE(sam.build(in));
  EXPECT_EQ(in.rdstate(), std::ios_base::goodbit);

  // Per name, the qname of each indexed line, or "-" where readSamLine answers false.
  mok::Sam::Samline record;
  // A false answer leaves the record as it was, so after the loop it holds r7, the last line read
  // under c2, the last name in map order.
  const Lines read = atIndexedPositions(
      sam, in, [&](std::istream& at) { return sam.readSamLine(at, record) ? record.qname : "-"; });
  // The "-" under c1 is a line that build indexes but readSamLine rejects, so build needs fewer
  // fields than readSamLine does.
  EXPECT_EQ(read, (Lines{{"c1", {"r1", "-", "r6"}}, {"c2", {"r2", "r7"}}}));
  // The last line has no newline and still reads back whole.
  EXPECT_EQ(fieldsOf(record),
            (std::vector<std::string>{"r7", "0", "c2", "1", "60", "4M", "*", "0", "0", "GGCC", "KKKK"}));
}

TEST(SamBuild, StartsAtTheStreamsPosition) {
  std::istringstream in("r1\t0\tc1\nr2\t0\tc1\nr3\t0\tc2\n");
  std::string skipped;
  std::getline(in, skipped);
  mok::Sam sam;
  EXPECT_TRUE(sam.build(in));
  EXPECT_EQ(atIndexedPositions(sam, in, wholeLine), (Lines{{"c1", {"r2\t0\tc1"}}, {"c2", {"r3\t0\tc2"}}}));
  // Positions are absolute stream offsets: the skipped line "r1\t0\tc1\n" is 8 bytes long, so r2
  // is indexed at 8, not at 0.
  EXPECT_EQ(sam.index["c1"], std::vector<std::streampos>{std::streampos(8)});
}

TEST(SamBuild, SecondBuildAfterRewindAppendsEveryPositionAgain) {
  std::istringstream in("r1\t0\tc1\n@HD\nr2\t0\tc1\nr3\t0\tc2");
  mok::Sam sam;
  ASSERT_TRUE(sam.build(in));
  in.seekg(0);
  ASSERT_TRUE(sam.build(in));
  // build never clears the index, so a second pass adds every position again: r1 at 0, r2 at 12 (8
  // bytes plus the 4 of "@HD\n") and r3 at 20.
  EXPECT_EQ(sam.index["c1"], (std::vector<std::streampos>{0, 12, 0, 12}));
  EXPECT_EQ(sam.index["c2"], (std::vector<std::streampos>{20, 20}));
}

// Both cases must answer false, leave the flags clear and the index empty, and readSamLine must
// then leave the record untouched.
TEST(SamBuild, UnreadableFileGivesFalseAndClearFlags) {
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"missing file, fails to open", kFixtures + "/no_such_file.sam"},
      {"directory, opens but every read fails", kFixtures},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ifstream in(c.path);
    mok::Sam sam;
    EXPECT_FALSE(sam.build(in));
    EXPECT_EQ(in.rdstate(), std::ios_base::goodbit);
    EXPECT_TRUE(sam.index.empty());

    mok::Sam::Samline record = sentinelRecord();
    EXPECT_FALSE(sam.readSamLine(in, record));
    EXPECT_EQ(fieldsOf(record), fieldsOf(sentinelRecord()));
  }
}

TEST(SamBuild, StreamThatCannotTellPositionsGivesFalseAndClearFlags) {
  UnseekableBuf buf("r1\t0\tc1\t1\t60\t4M\t*\t0\t0\tACGT\tIIII\n");
  std::istream in(&buf);
  mok::Sam sam;
  // build relies on tellg, so a stream that cannot report positions gives false and indexes
  // nothing.
  EXPECT_FALSE(sam.build(in));
  EXPECT_EQ(in.rdstate(), std::ios_base::goodbit);
  EXPECT_TRUE(sam.index.empty());
}

TEST(SamBuild, ReadErrorPartWayKeepsTheLinesIndexedBeforeIt) {
  const std::string first = "r1\t0\tc1\t1\t60\t4M\t*\t0\t0\tACGT\tIIII\n";
  const std::string second = "r2\t0\tc2\t3\t60\t4M\t*\t0\t0\tGGCC\tJJJJ\n";
  const std::string cut = "r3\t0\tc1\t5\t60\t4M\t*\t0\t0\tTTAA\tKKKK\n";
  // The error strikes inside the quality field of the third line.
  FailingBuf buf(first + second + cut + first, first.size() + second.size() + cut.size() - 3);
  std::istream in(&buf);
  mok::Sam sam;
  EXPECT_FALSE(sam.build(in));
  EXPECT_EQ(in.rdstate(), std::ios_base::goodbit);
  // c1 holds only position 0: the third line's name was already read before the error, yet that
  // line is not indexed.
  const std::map<std::string, std::vector<std::streampos>> expected = {
      {"c1", {0}}, {"c2", {std::streampos(first.size())}}};
  EXPECT_EQ(sam.index, expected);

  mok::Sam::Samline record;
  in.seekg(sam.index["c2"][0]);
  ASSERT_TRUE(sam.readSamLine(in, record));
  EXPECT_EQ(record.qname, "r2");

  // The cut line is not delivered: false, record as it was.
  in.seekg(first.size() + second.size());
  // In this stream the cut line fails as its final bytes are read, so readSamLine returns false
  // and the record keeps r2's fields.
  EXPECT_FALSE(sam.readSamLine(in, record));
  EXPECT_EQ(record.qname, "r2");
  EXPECT_EQ(record.qual, "JJJJ");
}

struct ReadCase {
  const char* name;
  std::string line;
  std::vector<std::string> fields;
};

// Columns are split on runs of tabs, and fields after the eleventh are ignored; spaces and a final
// '\r' stay inside their fields.
TEST(SamReadSamLine, SplitsTheElevenColumnsBySolidTabs) {
  const std::vector<std::string> r1 = {"r1", "99", "c1",  "7",    "60",  "2M1D2M",
                                       "=",  "20", "-30", "ACGT", "IIII"};
  const ReadCase cases[] = {
      {"plain", "r1\t99\tc1\t7\t60\t2M1D2M\t=\t20\t-30\tACGT\tIIII\n", r1},
      {"optional tags ignored", "r1\t99\tc1\t7\t60\t2M1D2M\t=\t20\t-30\tACGT\tIIII\tNM:i:1\tMD:Z:2^A2\n", r1},
      {"tab runs", "r1\t\t99\tc1\t\t\t7\t60\t2M1D2M\t=\t20\t-30\tACGT\tIIII\n", r1},
      {"trailing tab", "r1\t99\tc1\t7\t60\t2M1D2M\t=\t20\t-30\tACGT\tIIII\t\n", r1},
      {"no newline", "r1\t99\tc1\t7\t60\t2M1D2M\t=\t20\t-30\tACGT\tIIII", r1},
      {"carriage return stays in qual",
       "r1\t99\tc1\t7\t60\t2M1D2M\t=\t20\t-30\tACGT\tIIII\r\n",
       {"r1", "99", "c1", "7", "60", "2M1D2M", "=", "20", "-30", "ACGT", "IIII\r"}},
      {"spaces are kept",
       "r 1\t99\t c1\t7\t60\t2M 2M\t=\t20\t-30\tAC GT\tII II\n",
       {"r 1", "99", " c1", "7", "60", "2M 2M", "=", "20", "-30", "AC GT", "II II"}},
      {"ten columns and a trailing tab give an empty qual",
       "r1\t99\tc1\t7\t60\t2M1D2M\t=\t20\t-30\tACGT\t\t\n",
       {"r1", "99", "c1", "7", "60", "2M1D2M", "=", "20", "-30", "ACGT", ""}},
      {"leading tab shifts the columns",
       "\tr1\t99\tc1\t7\t60\t2M1D2M\t=\t20\t-30\tACGT\n",
       {"", "0", "99", "0", "7", "60", "2M1D2M", "0", "20", "-30", "ACGT"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.line);
    mok::Sam sam;
    mok::Sam::Samline record = sentinelRecord();
    EXPECT_TRUE(sam.readSamLine(in, record));
    EXPECT_EQ(fieldsOf(record), c.fields);
  }
}

// Leading spaces are skipped and one optional sign is accepted, then decimal digits are read up to
// the first other character; the result is clamped to the int32 range. For example "12abc" gives
// 12, "0x1A" gives 0 and "2147483648" gives INT32_MAX.
TEST(SamReadSamLine, ConvertsNumericColumnsAsSaturatedDecimals) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"  42", 42},
      {"+3", 3},
      {"-7", -7},
      {"007", 7},
      {"12abc", 12},
      {"x", 0},
      {"-", 0},
      {"+-3", 0},
      {"0x1A", 0},
      {"-1", -1},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"4294967297", INT32_MAX},
      {"99999999999999999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"-99999999999999999999999", INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string v = c.text;
    // The same text goes into all five numeric columns, so one case checks flag, pos, mapq, pnext
    // and tlen together.
    std::istringstream in("r\t" + v + "\tc1\t" + v + "\t" + v + "\t4M\t*\t" + v + "\t" + v +
                          "\tACGT\tIIII\n");
    mok::Sam sam;
    mok::Sam::Samline record;
    ASSERT_TRUE(sam.readSamLine(in, record));
    EXPECT_EQ(record.flag, c.value);
    // pos is 64-bit but is still clamped to the int32 range.
    EXPECT_EQ(record.pos, static_cast<int64_t>(c.value));  // widened with its sign
    EXPECT_EQ(record.mapq, c.value);
    EXPECT_EQ(record.pnext, c.value);
    EXPECT_EQ(record.tlen, c.value);
  }
}

TEST(SamReadSamLine, FalseLeavesTheRecordUntouched) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"header", "@HD\tVN:1.6\n"},
      {"header with eleven fields", "@r\t0\tc1\t1\t60\t4M\t*\t0\t0\tACGT\tIIII\n"},
      {"empty line", "\nr1\t0\tc1\t1\t60\t4M\t*\t0\t0\tACGT\tIIII\n"},
      {"end of stream", ""},
      {"three fields", "r1\t0\tc1\n"},
      {"ten fields", "r1\t0\tc1\t1\t60\t4M\t*\t0\t0\tACGT\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.text);
    mok::Sam sam;
    mok::Sam::Samline record = sentinelRecord();
    EXPECT_FALSE(sam.readSamLine(in, record));
    EXPECT_EQ(fieldsOf(record), fieldsOf(sentinelRecord()));
  }

  SCOPED_TRACE("failed stream");
  std::istringstream in("r1\t0\tc1\t1\t60\t4M\t*\t0\t0\tACGT\tIIII\n");
  // A stream that has already failed gives false before any line is parsed.
  in.setstate(std::ios_base::failbit);
  mok::Sam sam;
  mok::Sam::Samline record = sentinelRecord();
  EXPECT_FALSE(sam.readSamLine(in, record));
  EXPECT_EQ(fieldsOf(record), fieldsOf(sentinelRecord()));
}

TEST(SamReadSamLine, ReadsSuccessiveLinesWithoutASeek) {
  std::ifstream in(kFixtures + "/sam_index.sam");
  ASSERT_TRUE(in.is_open());
  mok::Sam sam;
  mok::Sam::Samline record = sentinelRecord();
  // One entry per line of the file, and one for the read past its end.
  const std::vector<std::string> expected = {"-", "-", "-", "r1", "r2", "-", "r3",
                                             "-", "-", "-", "r6", "r7", "-"};
  std::vector<std::string> read;
  // Each call consumes exactly one line, even when it answers false, so consecutive calls step
  // through the file line by line, with one last call past its end.
  std::string lastRead = record.qname;
  for (size_t i = 0; i < expected.size(); ++i) {
    bool answer = sam.readSamLine(in, record);
    read.push_back(answer ? record.qname : "-");
    if (!answer) {
      EXPECT_EQ(record.qname, lastRead) << "line " << i + 1;
    }
    lastRead = record.qname;
  }
  EXPECT_EQ(read, expected);
}

// Expected stderr text: one "wrong cigar string" line for each unrecognised operation in the
// cigar.
std::string complaints(const std::string& cigar, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "wrong cigar string : " + cigar + "\n";
  return text;
}

struct CigarCase {
  std::string cigar;
  std::string seq;
  std::string text;         // samline2StringSequence
  std::string sequence;     // samline2sequence, when outOfBounds is empty
  std::string outOfBounds;  // the message samline2sequence throws with, if any
  int complaints;
};

// samline2StringSequence builds its text from scratch, while samline2sequence starts from the
// whole seq and edits it. So "2M" gives the text AC but leaves the sequence as ACGT, and an empty
// cigar or one without a count gives empty text but the full sequence. "2M1I1M" over ACGT takes
// AC, drops G and takes T, so both give ACT.
TEST(SamCigar, BothConversionsFollowTheCigar) {
  const std::string kDeleteOf3 = "out of [0, 3])BasicSymbolList::deleteElement. Invalid position.";
  // The upper bound is the size of an empty sequence minus one, wrapped around in size_t.
  const std::string kDeleteOfEmpty =
      "out of [0, 18446744073709551615])BasicSymbolList::deleteElement. Invalid position.";
  const CigarCase cases[] = {
      {"4M", "ACGT", "ACGT", "ACGT", "", 0},
      {"2M1I1M", "ACGT", "ACT", "ACT", "", 0},
      {"2M2D2M", "ACGT", "AC--GT", "AC--GT", "", 0},
      {"1S3M", "ACGT", "ACGT", "ACGT", "", 0},
      {"2M2S", "ACGT", "ACGT", "ACGT", "", 0},
      {"4M2", "ACGT", "ACGT", "ACGT", "", 0},
      {"04M", "ACGT", "ACGT", "ACGT", "", 0},
      {"M", "ACGT", "", "ACGT", "", 0},
      {"2M", "ACGT", "AC", "ACGT", "", 0},
      {"", "ACGT", "", "ACGT", "", 0},
      {"1D4M", "ACGT", "-ACGT", "-ACGT", "", 0},
      {"4M2D", "ACGT", "ACGT--", "ACGT--", "", 0},
      {"2I2M", "ACGT", "GT", "GT", "", 0},
      {"3M1I", "ACGT", "ACG", "ACG", "", 0},
      {"3I2M", "ACGT", "T", "T", "", 0},
      {"1M1I1D1I1M", "ACGT", "A-T", "A-T", "", 0},
      // Runs past the end of seq: the text takes only what seq holds.
      {"6M", "ACGT", "ACGT", "ACGT", "", 0},
      {"4M", "*", "*", "N", "", 0},
      {"4M", "", "", "", "", 0},
      {"1D", "", "-", "-", "", 0},
      {"4M1I", "ACGT", "ACGT", "", kDeleteOf3, 0},
      {"6M1D", "ACGT", "ACGT-", "", "out of [0, 3])BasicSymbolList::addElement. Invalid position.", 0},
      {"5I", "ACGT", "", "", kDeleteOfEmpty, 0},
      // Counts saturate at 2147483647; 4294967297 would wrap to 1.
      {"4294967297M", "ACGT", "ACGT", "ACGT", "", 0},
      {"2147483648M", "ACGT", "ACGT", "ACGT", "", 0},
      {"4294967297I1M", "ACGT", "", "", kDeleteOfEmpty, 0},
      // Other operations are complained about and move nothing.
      {"2H4M", "ACGT", "ACGT", "ACGT", "", 1},
      {"2M3N2M", "ACGT", "ACGT", "ACGT", "", 1},
      {"4m", "ACGT", "", "ACGT", "", 1},
      {"*", "ACGT", "", "ACGT", "", 1},
      {"1H2M1P2M1H", "ACGT", "ACGT", "ACGT", "", 3},
      {"1=1X2M", "ACGT", "AC", "ACGT", "", 2},
      {"2M3N1D2M", "ACGT", "AC-GT", "AC-GT", "", 1},
      {"2H4M1I", "ACGT", "ACGT", "", kDeleteOf3, 1},
  };
  mok::Sam sam;
  for (const CigarCase& c : cases) {
    SCOPED_TRACE("cigar " + c.cigar + " seq " + c.seq);
    mok::Sam::Samline record = sentinelRecord();
    record.cigar = c.cigar;
    record.seq = c.seq;
    const std::vector<std::string> before = fieldsOf(record);

    testing::internal::CaptureStderr();
    EXPECT_EQ(sam.samline2StringSequence(record), c.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), complaints(c.cigar, c.complaints));

    testing::internal::CaptureStderr();
    try {
      std::unique_ptr<bpp::BasicSequence> sequence(sam.samline2sequence(record));
      EXPECT_EQ(c.outOfBounds, "") << "returned " << sequence->toString();
      EXPECT_EQ(sequence->toString(), c.sequence);
    } catch (const bpp::IndexOutOfBoundsException& e) {
      EXPECT_EQ(e.what(), c.outOfBounds);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), complaints(c.cigar, c.complaints));
    // Neither conversion may change the record it is given.
    EXPECT_EQ(fieldsOf(record), before);
  }
}

// samline2sequence names the sequence after qname and drops whitespace from seq; lower case
// becomes upper case and n and '*' become N, while '-' and '!' are kept.
TEST(SamCigar, SequenceIsNamedAfterTheReadOverTheReadersAlphabet) {
  const struct {
    std::string seq;
    std::string sequence;
  } cases[] = {
      {"ACGT", "ACGT"},         {"acgt", "ACGT"}, {"AC GT", "ACGT"},
      {" A\tC\nG\rT ", "ACGT"}, {"nN*-", "NNN-"}, {"rykmswbdhv", "RYKMSWBDHV"},
      {"A!T", "A!T"},
  };
  mok::Sam sam;
  mok::Sam::Samline record = sentinelRecord();
  record.qname = "sp|ind|r1";
  record.cigar = "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seq);
    record.seq = c.seq;
    std::unique_ptr<bpp::BasicSequence> sequence(sam.samline2sequence(record));
    EXPECT_EQ(sequence->getName(), "sp|ind|r1");
    EXPECT_EQ(sequence->toString(), c.sequence);
    EXPECT_EQ(sequence->getAlphabet()->getAlphabetType(),
              "Morvane Custom Nucleic Alphabet (454 and Frameshift)");
  }
}

// The seq is checked against the alphabet before the cigar is read, so the 2H complaint never
// reaches stderr.
TEST(SamCigar, ReadCharacterOutsideTheAlphabetThrowsBeforeTheCigarIsRead) {
  mok::Sam sam;
  mok::Sam::Samline record = sentinelRecord();
  record.seq = "ACXT";
  record.cigar = "2H4M";
  testing::internal::CaptureStderr();
  try {
    delete sam.samline2sequence(record);
    ADD_FAILURE() << "no exception";
  } catch (const bpp::BadCharException& e) {
    EXPECT_EQ(std::string(e.what()),
              "AlphabetException: BadCharException: X. LetterAlphabet::charToInt: Unknown state"
              "(Morvane Custom Nucleic Alphabet (454 and Frameshift))");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// ------------------------------------------------------------ SamFile

// Every line of a SAM file, read at the positions of its index in the order
// given, through a stream.
std::vector<std::string> linesAt(const mok::Sam& sam, std::istream& in, bool backwards) {
  std::vector<std::streampos> positions;
  for (const auto& entry : sam.index)
    positions.insert(positions.end(), entry.second.begin(), entry.second.end());
  // Reversing makes every read seek backwards, which exercises SamFile's repositioning as well as
  // its forward reads.
  if (backwards) std::reverse(positions.begin(), positions.end());
  std::vector<std::string> lines;
  for (std::streampos position : positions) {
    in.seekg(position);
    std::string line;
    std::getline(in, line);
    lines.push_back(line);
  }
  return lines;
}

TEST(SamFile, ServesIndexedLinesInAnyOrderAsAFileStreamDoes) {
  // Lines short and long (one longer than any read the file makes), far and near apart.
  std::string text = "@HD\tVN:1.6\n";
  for (int i = 0; i < 3000; ++i) {
    std::string tag = i == 1500 ? std::string(300000, 'x') : std::string(static_cast<size_t>(i % 700), 'q');
    text += "r" + std::to_string(i) + "\t0\tc" + std::to_string(i % 7) +
            "\t1\t60\t4M\t*\t0\t0\tACGT\tIIII\tXX:Z:" + tag + "\n";
  }
  text += "last\t0\tc1\t1\t60\t4M\t*\t0\t0\tACGT\tIIII";
  const std::string path =
      std::filesystem::temp_directory_path() / ("trelvin_samfile_" + std::to_string(::getpid()));
  // Binary mode keeps the stream offsets identical to the byte offsets in the text on every
  // platform; the process id keeps concurrent runs from sharing the file.
  std::ofstream(path, std::ios::binary) << text;

  std::ifstream expectedStream(path, std::ios::binary);
  mok::Sam expectedIndex;
  ASSERT_TRUE(expectedIndex.build(expectedStream));
  mok::SamFile file(path);
  mok::Sam index;
  ASSERT_TRUE(index.build(file));
  EXPECT_EQ(file.rdstate(), std::ios_base::goodbit);
  // SamFile must produce the same positions as an ifstream and then serve the same line at each of
  // them.
  EXPECT_EQ(index.index, expectedIndex.index);
  for (bool backwards : {false, true}) {
    SCOPED_TRACE(backwards ? "backwards" : "forwards");
    EXPECT_EQ(linesAt(index, file, backwards), linesAt(expectedIndex, expectedStream, backwards));
  }
  std::filesystem::remove(path);
}

TEST(SamFile, FileThatCannotBeReadGivesFalse) {
  // A missing file leaves SamFile closed with failbit set, as an ifstream would be.
  mok::SamFile missing(kFixtures + "/no_such_file.sam");
  EXPECT_FALSE(missing.is_open());
  EXPECT_TRUE(missing.fail());
  mok::SamFile directory(kFixtures);
  mok::Sam sam;
  // A directory opens but cannot be read, so build gives false, clears the flags and indexes
  // nothing.
  EXPECT_FALSE(sam.build(directory));
  EXPECT_EQ(directory.rdstate(), std::ios_base::goodbit);
  EXPECT_TRUE(sam.index.empty());
}

}  // namespace
