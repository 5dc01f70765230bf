/*
 * Tests the custom alphabet against expectations written out here, independently of its own table:
 * the state table, every byte as a letter, answers inherited from the Bio++ base, reading of
 * reference FASTA fixtures, and getAlias and getGeneric in code and letter form. expectFailure
 * checks, for each failure, the exception type, the value carried, the message through both
 * message() and what(), and the alphabet attached. The derived alphabets at the end show the
 * letter forms reaching the code forms and the membership checks through virtual calls.
 */
#include "input/CustomNucleicAlphabet.h"

#include <Bpp/Seq/Alphabet/AlphabetExceptions.h>
#include <Bpp/Seq/Io/Fasta.h>
#include <Bpp/Seq/Sequence.h>
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Must equal getAlphabetType exactly; it ends every message raised with this alphabet attached.
const std::string kType = "Morvane Custom Nucleic Alphabet (454 and Frameshift)";

using Codes = std::vector<int>;
using Letters = std::vector<std::string>;

// A copy of the production row with int and string fields, so that failed comparisons print
// readably.
struct StateRow {
  int code;
  std::string letter;
  int binaryCode;
  std::string name;
};

// Indexed by state index, in registration order.
const std::vector<StateRow> kStates = {
    {-1, "-", 0, "Gap"},
    {0, "A", 1, "Adenine"},
    {1, "C", 2, "Cytosine"},
    {2, "G", 4, "Guanine"},
    {3, "T", 8, "Thymine"},
    {4, "M", 3, "Adenine or Cytosine"},
    {5, "R", 5, "Purine (Adenine or Guanine)"},
    {6, "W", 9, "Adenine or Thymine"},
    {7, "S", 6, "Cytosine or Guanine"},
    {8, "Y", 10, "Pyrimidine (Cytosine or Thymine)"},
    {9, "K", 12, "Guanine or Thymine"},
    {10, "V", 7, "Adenine or Cytosine or Guanine"},
    {11, "H", 11, "Adenine or Cytosine or Thymine"},
    {12, "D", 13, "Adenine or Guanine or Thymine"},
    {13, "B", 14, "Cytosine or Guanine or Thymine"},
    {14, "!", 15, "Frameshift"},
    {15, "N", 16, "Unresolved base N"},
    {15, "*", 16, "Unresolved base *"},
};

// Codes outside -1..15: none is in the alphabet.
const Codes kForeignCodes = {INT_MIN, -3, -2, 16, 17, 99, INT_MAX};

// The texts that follow the carried value in each exception message.
const char kCharToIntReason[] = "LetterAlphabet::charToInt: Unknown state";
// Reasons raised by base-class lookups; those given to withType are raised with the alphabet
// attached, so the type follows them.
const char kStateByCodeReason[] = "AbstractAlphabet::getState(int): Specified base unknown";
const char kStateByTextReason[] = "AbstractAlphabet::getState(string): Specified base unknown";
const char kNoStateOfCombined[] = "NucleicAlphabet::getState(unsigned char): Binary code not in alphabet";
// Reasons raised by the alias and generic code, which attaches no alphabet, so these messages end
// at the reason.
const char kAliasReason[] = "DNA::getAlias(int): Specified base unknown.";
const char kGenericCodeReason[] = "DNA::getGeneric(const vector<int>& states): Specified base unknown.";
const char kGenericLetterReason[] = "DNA::getGeneric(const vector<string>& states): Specified base unknown.";

// The type is appended in parentheses directly after the reason, with no space.
std::string withType(const std::string& message) {
  return message + "(" + kType + ")";
}

// The layout of the text, e.g. a code of 17 reads "...BadIntException: 17. " followed by the
// reason.
std::string badIntMessage(int code, const std::string& reason) {
  return "AlphabetException: BadIntException: " + std::to_string(code) + ". " + reason;
}

std::string badCharMessage(const std::string& text, const std::string& reason) {
  return "AlphabetException: BadCharException: " + text + ". " + reason;
}

// One overload per exception type lets expectFailure compare the carried value whatever Failure
// is.
int carried(const bpp::BadIntException& e) {
  return e.getBadInt();
}
std::string carried(const bpp::BadCharException& e) {
  return e.getBadChar();
}

// The call must raise exactly `Failure` with this value, message and alphabet.
// message() is checked besides what(), which stops at a zero byte.
template <typename Failure, typename Value>
void expectFailure(const std::function<void()>& call, const Value& value, const std::string& message,
                   const bpp::Alphabet* alphabet) {
  // Only Failure is caught; any other exception leaves the helper and fails the test as
  // unexpected.
  try {
    call();
    ADD_FAILURE() << "nothing raised";
  } catch (const Failure& e) {
    EXPECT_EQ(carried(e), value);
    EXPECT_EQ(e.message(), message);
    // what() is a C string and ends at a zero byte, so texts with a zero byte inside are checked
    // through message().
    EXPECT_STREQ(e.what(), message.c_str());
    EXPECT_EQ(e.getAlphabet(), alphabet);
  }
}

// Each byte is written as a decimal number, so zero and high bytes stay readable in a trace.
std::string bytesOf(const std::string& text) {
  std::string name;
  for (unsigned char byte : text) name += std::to_string(byte) + " ";
  return "text bytes: " + name;
}

std::string lowerCase(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// ---------------------------------------------------------------- state table

void expectStateTable(const mok::CustomNucleicAlphabet& alphabet) {
  // The ASSERT returns from this helper before the loop can index past either table.
  ASSERT_EQ(alphabet.getNumberOfChars(), kStates.size());
  for (size_t index = 0; index < kStates.size(); ++index) {
    SCOPED_TRACE("state index " + std::to_string(index));
    const bpp::NucleicAlphabetState& state = alphabet.getStateAt(index);
    EXPECT_EQ(state.getNum(), kStates[index].code);
    EXPECT_EQ(state.getLetter(), kStates[index].letter);
    EXPECT_EQ(state.getBinaryCode(), kStates[index].binaryCode);
    EXPECT_EQ(state.getName(), kStates[index].name);
  }
}

TEST(CustomNucleicAlphabetTable, HoldsEveryStateAtItsIndex) {
  const mok::CustomNucleicAlphabet alphabet;
  expectStateTable(alphabet);
}

TEST(CustomNucleicAlphabetTable, CloneHoldsTheSameNucleicStates) {
  const mok::CustomNucleicAlphabet alphabet;
  const std::unique_ptr<mok::CustomNucleicAlphabet> clone(alphabet.clone());
  expectStateTable(*clone);
  EXPECT_EQ(clone->getAlphabetType(), kType);
}

TEST(CustomNucleicAlphabetTable, SupportedListsFollowTheTable) {
  const mok::CustomNucleicAlphabet alphabet;
  const bpp::Alphabet& base = alphabet;
  // 15 is listed twice because "N" and "*" both carry it; both lists follow registration order.
  const Codes codes = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15};
  const Letters letters = {"-", "A", "C", "G", "T", "M", "R", "W", "S",
                           "Y", "K", "V", "H", "D", "B", "!", "N", "*"};
  // The second request must give the same lists as the first.
  for (int round = 0; round < 2; ++round) {  // built on the first request, reused after
    SCOPED_TRACE("request " + std::to_string(round + 1));
    EXPECT_EQ(base.getSupportedInts(), codes);
    EXPECT_EQ(base.getSupportedChars(), letters);
  }
}

// The first state registered with a code answers for it: 15 is "N", not "*".
TEST(CustomNucleicAlphabetTable, CodeLookupGivesFirstRegisteredState) {
  const mok::CustomNucleicAlphabet alphabet;
  const bpp::Alphabet& base = alphabet;
  // Each code maps to the index of its first row: 15 maps to 16 ("N"), never 17 ("*").
  const std::vector<std::pair<int, size_t>> codeToIndex = {
      {-1, 0}, {0, 1},  {1, 2},   {2, 3},   {3, 4},   {4, 5},   {5, 6},   {6, 7},   {7, 8},
      {8, 9},  {9, 10}, {10, 11}, {11, 12}, {12, 13}, {13, 14}, {14, 15}, {15, 16},
  };
  for (const auto& [code, index] : codeToIndex) {
    SCOPED_TRACE("code " + std::to_string(code));
    EXPECT_TRUE(base.isIntInAlphabet(code));
    EXPECT_EQ(&alphabet.getState(code), &alphabet.getStateAt(index));
    EXPECT_EQ(&base.getState(code), &base.getStateAt(index));
    EXPECT_EQ(base.intToChar(code), kStates[index].letter);
    EXPECT_EQ(base.getName(code), kStates[index].name);
  }
  EXPECT_EQ(alphabet.getState(15).getBinaryCode(), 16);
  for (int code : kForeignCodes) {
    SCOPED_TRACE("foreign code " + std::to_string(code));
    EXPECT_FALSE(base.isIntInAlphabet(code));
  }
}

// The first state registered with a binary code answers for it: 15 is "!",
// 16 is "N"; 17 to 31 belong to no state.
TEST(CustomNucleicAlphabetTable, BinaryCodeMapGivesFirstRegisteredState) {
  const mok::CustomNucleicAlphabet alphabet;
  // Indexed by binary code: e.g. 3 is index 5 ("M"), 15 is index 15 ("!"), 16 is index 16 ("N",
  // not "*").
  const std::vector<size_t> binaryCodeToIndex = {0, 1, 2, 5, 3, 6, 8, 11, 4, 7, 9, 12, 10, 13, 14, 15, 16};
  for (int binaryCode = 0; binaryCode < 32; ++binaryCode) {
    SCOPED_TRACE("binary code " + std::to_string(binaryCode));
    if (binaryCode < static_cast<int>(binaryCodeToIndex.size())) {
      EXPECT_EQ(&alphabet.getStateByBinCode(binaryCode), &alphabet.getStateAt(binaryCodeToIndex[binaryCode]));
    } else {
      // Binary codes 17 to 31 belong to no state, so the lookup raises with the alphabet attached.
      expectFailure<bpp::BadIntException>([&] { alphabet.getStateByBinCode(binaryCode); }, binaryCode,
                                          withType(badIntMessage(binaryCode, kNoStateOfCombined)), &alphabet);
    }
  }
}

// -------------------------------------------------------------- letter table

const std::map<unsigned char, int> kLetterTable = {
    {'-', -1}, {'A', 0},  {'a', 0},  {'C', 1},  {'c', 1},  {'G', 2},  {'g', 2},  {'T', 3},  {'t', 3},
    {'M', 4},  {'m', 4},  {'R', 5},  {'r', 5},  {'W', 6},  {'w', 6},  {'S', 7},  {'s', 7},  {'Y', 8},
    {'y', 8},  {'K', 9},  {'k', 9},  {'V', 10}, {'v', 10}, {'H', 11}, {'h', 11}, {'D', 12}, {'d', 12},
    {'B', 13}, {'b', 13}, {'!', 14}, {'N', 15}, {'n', 15}, {'*', 15},
};

// Every lookup that codes a text through the letter table refuses it alike.
void expectNoLetter(const bpp::Alphabet& alphabet, const std::string& text) {
  EXPECT_FALSE(alphabet.isCharInAlphabet(text));
  // The value carried is the whole text, not just its first byte.
  const std::string message = withType(badCharMessage(text, kCharToIntReason));
  const std::vector<std::function<void()>> calls = {
      [&] { alphabet.charToInt(text); },
      [&] { alphabet.isGap(text); },
      [&] { alphabet.isUnresolved(text); },
  };
  for (const auto& call : calls) expectFailure<bpp::BadCharException>(call, text, message, &alphabet);
}

void expectLetter(const bpp::Alphabet& alphabet, const std::string& text, int code) {
  EXPECT_TRUE(alphabet.isCharInAlphabet(text));
  EXPECT_EQ(alphabet.charToInt(text), code);
  EXPECT_EQ(alphabet.isGap(text), code == -1);
  // Every code above 3 counts as unresolved, "!" and "N" included; the gap does not.
  EXPECT_EQ(alphabet.isUnresolved(text), code > 3);
}

TEST(CustomNucleicAlphabetLetters, EveryByteIsALetterOfItsTableOrRefused) {
  const mok::CustomNucleicAlphabet alphabet;
  // All 256 bytes are tried: those of 128 and more are missing from the table, so they must be
  // refused by the ASCII check.
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE("byte " + std::to_string(byte));
    const std::string text(1, static_cast<char>(byte));
    const auto entry = kLetterTable.find(static_cast<unsigned char>(byte));
    if (entry != kLetterTable.end())
      expectLetter(alphabet, text, entry->second);
    else
      expectNoLetter(alphabet, text);
  }
}

// Only the first byte decides: trailing bytes, even a zero or 0xff, are ignored, while a first
// byte that is zero, a space, a digit or any high byte is refused.
TEST(CustomNucleicAlphabetLetters, OnlyTheFirstByteOfATextCounts) {
  const mok::CustomNucleicAlphabet alphabet;
  const std::vector<std::pair<std::string, int>> letters = {
      {"AC", 0}, {"a-", 0}, {"*X", 15}, {"n\xff", 15}, {"!?", 14}, {std::string("-\0", 2), -1},
  };
  for (const auto& [text, code] : letters) {
    SCOPED_TRACE(bytesOf(text));
    expectLetter(alphabet, text, code);
  }
  const Letters refused = {"", "XA", "\200A", "\xff", std::string("\0A", 2), " A", "0", "?", "U", "."};
  for (const std::string& text : refused) {
    SCOPED_TRACE(bytesOf(text));
    expectNoLetter(alphabet, text);
  }
}

// getState by text needs the registered letter exactly, so lower case, extra bytes and a trailing
// zero byte are all refused, unlike in charToInt.
TEST(CustomNucleicAlphabetLetters, StateByTextNeedsTheExactLetter) {
  const mok::CustomNucleicAlphabet alphabet;
  const bpp::Alphabet& base = alphabet;
  for (size_t index = 0; index < kStates.size(); ++index) {
    SCOPED_TRACE("letter " + kStates[index].letter);
    EXPECT_EQ(&base.getState(kStates[index].letter), &base.getStateAt(index));
    EXPECT_EQ(base.getName(kStates[index].letter), kStates[index].name);
  }
  const Letters refused = {"a", "n", "AC", "N ", "", "X", "\x80", std::string("A\0", 2)};
  for (const std::string& text : refused) {
    SCOPED_TRACE(bytesOf(text));
    const std::string message = withType(badCharMessage(text, kStateByTextReason));
    expectFailure<bpp::BadCharException>([&] { base.getState(text); }, text, message, &alphabet);
    expectFailure<bpp::BadCharException>([&] { base.getName(text); }, text, message, &alphabet);
  }
}

// ---------------------------------------------------------- inherited answers

TEST(CustomNucleicAlphabetInherited, SizesAndSpecialCodes) {
  const mok::CustomNucleicAlphabet alphabet;
  const bpp::Alphabet& base = alphabet;
  // 18 registered states but a size of 4, the resolved bases; the unknown-character code is 14,
  // the code of "!", not the 15 of "N".
  EXPECT_EQ(base.getNumberOfChars(), 18u);
  EXPECT_EQ(base.getSize(), 4u);
  EXPECT_EQ(base.getNumberOfTypes(), 15u);
  EXPECT_EQ(base.getUnknownCharacterCode(), 14);
  EXPECT_EQ(base.getGapCharacterCode(), -1);
  EXPECT_EQ(base.getStateCodingSize(), 1u);
  EXPECT_EQ(base.getAlphabetType(), kType);
  // The length is pinned so that any change to the type text shows here as well as in the
  // messages.
  EXPECT_EQ(kType.size(), 52u);
}

TEST(CustomNucleicAlphabetInherited, GapAndUnresolvedByCode) {
  const mok::CustomNucleicAlphabet alphabet;
  const bpp::Alphabet& base = alphabet;
  Codes codes = kForeignCodes;
  // The foreign codes plus every code of the alphabet, -1 to 15.
  for (int code = -1; code <= 15; ++code) codes.push_back(code);
  for (int code : codes) {
    SCOPED_TRACE("code " + std::to_string(code));
    EXPECT_EQ(base.isGap(code), code == -1);
    // By code the answer follows the range alone: INT_MAX and 99 count as unresolved, -2 and
    // INT_MIN do not.
    EXPECT_EQ(base.isUnresolved(code), code > 3);  // in the alphabet or not
  }
}

TEST(CustomNucleicAlphabetInherited, CodeLookupsRefuseForeignCodes) {
  const mok::CustomNucleicAlphabet alphabet;
  const bpp::Alphabet& base = alphabet;
  for (int code : kForeignCodes) {
    SCOPED_TRACE("code " + std::to_string(code));
    // Each of the three lookups raises with the state-by-code reason and the alphabet attached.
    const std::string message = withType(badIntMessage(code, kStateByCodeReason));
    const std::vector<std::function<void()>> calls = {
        [&] { base.intToChar(code); },
        [&] { base.getName(code); },
        [&] { base.getState(code); },
    };
    for (const auto& call : calls) expectFailure<bpp::BadIntException>(call, code, message, &alphabet);
  }
}

// --------------------------------------------------------- reference FASTA

std::string fixture(const std::string& name) {
  // TRELVIN_FIXTURES is a macro defined outside this file, naming the fixture directory.
  return std::string(TRELVIN_FIXTURES) + "/" + name;
}

// Reads the first record the way the driver does, into `sequence`.
void readReference(const std::string& file, bpp::BasicSequence& sequence) {
  std::ifstream input(fixture(file));
  // The ASSERT returns only from this helper; the calling test goes on with the sequence unread.
  ASSERT_TRUE(input.is_open()) << fixture(file);
  // nextSequence raises BadCharException at the first byte the alphabet refuses.
  bpp::Fasta().nextSequence(input, sequence);
}

std::string charsOf(const bpp::BasicSequence& sequence) {
  std::string chars;
  for (size_t position = 0; position < sequence.size(); ++position) chars += sequence.getChar(position);
  return chars;
}

// "*" reads back as "N" because both carry code 15 and intToChar(15) gives the first state, "N";
// lower-case letters read back in upper case for the same reason.
TEST(CustomNucleicAlphabetFasta, ReadsBackUpperCaseWithStarAsN) {
  struct Case {
    std::string file;
    std::string name;
    std::string chars;
  };
  const std::vector<Case> cases = {
      {"reference_star.fasta", "contig_star", "ACNGTN"},
      {"reference_lowercase.fasta", "contig_lower", "ACGTMRWSYKVHDBN-!N"},
  };
  const mok::CustomNucleicAlphabet alphabet;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    bpp::BasicSequence sequence("", "", &alphabet);
    readReference(c.file, sequence);
    EXPECT_EQ(sequence.getName(), c.name);
    EXPECT_EQ(charsOf(sequence), c.chars);
  }
}

// A letter outside the table and a byte above 127 both raise charToInt's exception, carrying that
// single byte.
TEST(CustomNucleicAlphabetFasta, ForeignByteStopsTheRead) {
  struct Case {
    std::string file;
    std::string byte;
  };
  const std::vector<Case> cases = {
      {"reference_unknown_letter_x.fasta", "X"},
      {"reference_byte_above_127.fasta", "\xc3"},
  };
  const mok::CustomNucleicAlphabet alphabet;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    bpp::BasicSequence sequence("", "", &alphabet);
    expectFailure<bpp::BadCharException>([&] { readReference(c.file, sequence); }, c.byte,
                                         withType(badCharMessage(c.byte, kCharToIntReason)), &alphabet);
  }
  // The message in full, as a user sees it.
  bpp::BasicSequence sequence("", "", &alphabet);
  // The literal is what withType(badCharMessage(...)) would build, written out in full.
  expectFailure<bpp::BadCharException>(
      [&] { readReference("reference_unknown_letter_x.fasta", sequence); }, "X",
      "AlphabetException: BadCharException: X. LetterAlphabet::charToInt: Unknown state(Morvane Custom "
      "Nucleic Alphabet (454 and Frameshift))",
      &alphabet);
}

// ---------------------------------------------------- aliases and generics

// getAlias of every state, by code and by letter.
struct AliasRow {
  Letters letters;  // the state's letters; "N" and "*" share code 15
  int code;
  Codes bases;
  Letters baseLetters;
};

// "!" stands for all four bases; "N" and "*" share code 15 and stand for none, since bit 16 lies
// outside bits 0 to 3.
const std::vector<AliasRow> kAliases = {
    {{"-"}, -1, {}, {}},
    {{"A"}, 0, {0}, {"A"}},
    {{"C"}, 1, {1}, {"C"}},
    {{"G"}, 2, {2}, {"G"}},
    {{"T"}, 3, {3}, {"T"}},
    {{"M"}, 4, {0, 1}, {"A", "C"}},
    {{"R"}, 5, {0, 2}, {"A", "G"}},
    {{"W"}, 6, {0, 3}, {"A", "T"}},
    {{"S"}, 7, {1, 2}, {"C", "G"}},
    {{"Y"}, 8, {1, 3}, {"C", "T"}},
    {{"K"}, 9, {2, 3}, {"G", "T"}},
    {{"V"}, 10, {0, 1, 2}, {"A", "C", "G"}},
    {{"H"}, 11, {0, 1, 3}, {"A", "C", "T"}},
    {{"D"}, 12, {0, 2, 3}, {"A", "G", "T"}},
    {{"B"}, 13, {1, 2, 3}, {"C", "G", "T"}},
    {{"!"}, 14, {0, 1, 2, 3}, {"A", "C", "G", "T"}},
    {{"N", "*"}, 15, {}, {}},
};

void expectAliasTable(const bpp::Alphabet& alphabet) {
  for (const AliasRow& row : kAliases) {
    SCOPED_TRACE("code " + std::to_string(row.code));
    EXPECT_EQ(alphabet.getAlias(row.code), row.bases);
    for (const std::string& letter : row.letters) {
      // Each letter is tried upper-case, lower-case and with a trailing byte; all give the
      // upper-case base letters.
      for (const std::string& text : {letter, lowerCase(letter), letter + "X", lowerCase(letter) + "?"}) {
        SCOPED_TRACE("letter " + text);
        EXPECT_EQ(alphabet.getAlias(text), row.baseLetters);
      }
    }
  }
}

// Indexed by combined binary code: what getGeneric gives in code and letter
// form. Codes 17 to 31 belong to no state.
const std::vector<std::pair<int, std::string>> kGenerics = {
    {-1, "-"}, {0, "A"}, {1, "C"},  {4, "M"}, {2, "G"},  {5, "R"},  {7, "S"},  {10, "V"}, {3, "T"},
    {6, "W"},  {8, "Y"}, {11, "H"}, {9, "K"}, {12, "D"}, {13, "B"}, {14, "!"}, {15, "N"},
};

// The codes of the bases whose bits the combined code holds, and 15 ("N")
// for the bit 16.
Codes codesOfCombined(int combined) {
  // Example: 5 gives {0, 2}; 16 gives {15}; 17 gives {0, 15}.
  Codes codes;
  for (int base = 0; base < 4; ++base)
    if (combined & (1 << base)) codes.push_back(base);
  if (combined & 16) codes.push_back(15);
  return codes;
}

Letters lettersOf(const bpp::Alphabet& alphabet, const Codes& codes) {
  Letters letters;
  // Lower-cased so that the letter form of getGeneric is tried on lower-case letters.
  for (int code : codes) letters.push_back(lowerCase(alphabet.intToChar(code)));
  return letters;
}

void expectGenericTable(const bpp::Alphabet& alphabet) {
  for (int combined = 0; combined < 32; ++combined) {
    SCOPED_TRACE("combined code " + std::to_string(combined));
    const Codes codes = codesOfCombined(combined);
    const Letters letters = lettersOf(alphabet, codes);
    // kGenerics covers combined codes 0 to 16: e.g. 3 is {0, 1}, which gives 4 and "M"; 0 is the
    // empty list, giving -1 and "-"; 16 is {15}, giving 15 and "N".
    if (combined < static_cast<int>(kGenerics.size())) {
      EXPECT_EQ(alphabet.getGeneric(codes), kGenerics[combined].first);
      EXPECT_EQ(alphabet.getGeneric(letters), kGenerics[combined].second);
    } else {
      // Both forms raise the code form's exception, with this alphabet.
      const std::string message = withType(badIntMessage(combined, kNoStateOfCombined));
      expectFailure<bpp::BadIntException>([&] { alphabet.getGeneric(codes); }, combined, message, &alphabet);
      expectFailure<bpp::BadIntException>([&] { alphabet.getGeneric(letters); }, combined, message,
                                          &alphabet);
    }
  }
}

// Lists that reach a combined code otherwise than base by base.
void expectGenericExamples(const bpp::Alphabet& alphabet) {
  // Repeats, gaps and ambiguity codes: the gap's binary code 0 adds nothing, {4, 7} gives 3 | 6 =
  // 7, state 10 ("V"), and {10, 3} gives 7 | 8 = 15, state 14 ("!").
  const std::vector<std::pair<Codes, int>> codeLists = {
      {{}, -1},       {{0, 2}, 5},   {{0, 0}, 0},       {{0, 1, 2, 3}, 14}, {{15}, 15},
      {{15, -1}, 15}, {{4, 7}, 10},  {{7, 9}, 13},      {{14, 0}, 14},      {{-1, -1}, -1},
      {{6, 8}, 11},   {{10, 3}, 14}, {{15, 15, -1}, 15}};
  for (const auto& [codes, generic] : codeLists) {
    SCOPED_TRACE(::testing::PrintToString(codes));
    EXPECT_EQ(alphabet.getGeneric(codes), generic);
  }
  // Only first bytes count, so {"AX", "g?"} gives "R"; the empty list gives the gap, "-".
  const std::vector<std::pair<Letters, std::string>> letterLists = {
      {{}, "-"},         {{"a", "g"}, "R"},   {{"A", "C", "G", "T"}, "!"}, {{"*"}, "N"}, {{"n", "-"}, "N"},
      {{"M", "s"}, "V"}, {{"AX", "g?"}, "R"}, {{"*", "n", "-"}, "N"},      {{"-"}, "-"}, {{"w", "Y"}, "H"},
  };
  for (const auto& [letters, generic] : letterLists) {
    SCOPED_TRACE(::testing::PrintToString(letters));
    EXPECT_EQ(alphabet.getGeneric(letters), generic);
  }
}

TEST(CustomNucleicAlphabetAlias, EveryStateByCodeAndByLetter) {
  const mok::CustomNucleicAlphabet alphabet;
  expectAliasTable(alphabet);
}

TEST(CustomNucleicAlphabetGeneric, EveryCombinedCodeInBothForms) {
  const mok::CustomNucleicAlphabet alphabet;
  expectGenericTable(alphabet);
}

TEST(CustomNucleicAlphabetGeneric, ListsOfAnyStates) {
  const mok::CustomNucleicAlphabet alphabet;
  expectGenericExamples(alphabet);
}

// Unknown codes and letters raise without an alphabet, so with no type at the
// end of the message; only a combined code that no state has carries it.
void expectAliasAndGenericFailures(const bpp::Alphabet& alphabet) {
  for (int code : kForeignCodes) {
    SCOPED_TRACE("getAlias of code " + std::to_string(code));
    // Foreign codes are refused by getAlias itself, with no alphabet attached.
    expectFailure<bpp::BadIntException>([&] { alphabet.getAlias(code); }, code,
                                        badIntMessage(code, kAliasReason), nullptr);
  }
  // The upper-cased text is carried: "xy" carries "XY", while a high byte and a zero byte pass
  // through upper-casing unchanged.
  const std::vector<std::pair<std::string, std::string>> textToUpper = {
      {"xy", "XY"}, {"", ""},     {"x", "X"},       {"?", "?"},
      {"0", "0"},   {" a", " A"}, {"\x80", "\x80"}, {std::string("\0a", 2), std::string("\0A", 2)},
  };
  for (const auto& entry : textToUpper) {
    const std::string& text = entry.first;
    const std::string& upper = entry.second;
    SCOPED_TRACE("getAlias of " + bytesOf(text));
    expectFailure<bpp::BadCharException>([&] { alphabet.getAlias(text); }, upper,
                                         badCharMessage(upper, kAliasReason), nullptr);
  }

  // The first foreign code in list order is carried: {0, 99, 200} carries 99.
  const std::vector<std::pair<Codes, int>> codeLists = {
      {{0, 99, 200}, 99}, {{16}, 16}, {{-2, 0}, -2}, {{0, 15, 16}, 16}, {{INT_MIN}, INT_MIN}};
  for (const auto& entry : codeLists) {
    const Codes& codes = entry.first;
    const int bad = entry.second;
    SCOPED_TRACE("getGeneric of " + ::testing::PrintToString(codes));
    expectFailure<bpp::BadIntException>([&] { alphabet.getGeneric(codes); }, bad,
                                        badIntMessage(bad, kGenericCodeReason), nullptr);
  }
  expectFailure<bpp::BadIntException>(
      [&] {
        // Codes 0 and 15 combine to 1 | 16 = 17, which no state has, so getStateByBinCode raises
        // with the alphabet and its type.
        alphabet.getGeneric(Codes{0, 15});
      },
      17,
      "AlphabetException: BadIntException: 17. NucleicAlphabet::getState(unsigned "
      "char): Binary code not in alphabet(Morvane Custom Nucleic Alphabet (454 and "
      "Frameshift))",
      &alphabet);
  expectFailure<bpp::BadIntException>(
      [&] {
        // "A" and "n" become codes 0 and 15, so the letter form reaches the same 17 and raises the
        // code form's exception.
        alphabet.getGeneric(Letters{"A", "n"});
      },
      17, withType(badIntMessage(17, kNoStateOfCombined)), &alphabet);

  // The first refused letter in list order is carried whole, e.g. {"A", "x"} carries "x" and a
  // two-byte text carries both bytes.
  const std::vector<std::pair<Letters, std::string>> letterLists = {{{"A", "x"}, "x"},
                                                                    {{"", "A"}, ""},
                                                                    {{"x", "?"}, "x"},
                                                                    {{"g", "\xc3\xa9"}, "\xc3\xa9"},
                                                                    {{"N", "u"}, "u"}};
  for (const auto& entry : letterLists) {
    const Letters& letters = entry.first;
    const std::string& bad = entry.second;
    SCOPED_TRACE("getGeneric of " + ::testing::PrintToString(letters));
    expectFailure<bpp::BadCharException>([&] { alphabet.getGeneric(letters); }, bad,
                                         badCharMessage(bad, kGenericLetterReason), nullptr);
  }
}

TEST(CustomNucleicAlphabetAliasGeneric, FailuresCarryValueMessageAndAlphabet) {
  const mok::CustomNucleicAlphabet alphabet;
  expectAliasAndGenericFailures(alphabet);
}

TEST(CustomNucleicAlphabetAliasGeneric, FailuresLeaveEverythingUnchanged) {
  const mok::CustomNucleicAlphabet alphabet;
  // Running every failure first shows that a raised lookup leaves the alphabet answering as
  // before.
  expectAliasAndGenericFailures(alphabet);
  expectStateTable(alphabet);
  expectAliasTable(alphabet);
  expectGenericTable(alphabet);
  expectGenericExamples(alphabet);
}

// The lookups go through the virtual table, so a derived alphabet's own
// answers take effect, and the letter forms use the code forms it gives.
class WithoutFrameshift : public mok::CustomNucleicAlphabet {
 public:
  // Code 14 is refused here although the table has it, which getAlias and getGeneric must follow.
  bool isIntInAlphabet(int state) const override {
    return state != 14 && CustomNucleicAlphabet::isIntInAlphabet(state);
  }
  bool isCharInAlphabet(const std::string& state) const override {
    return state != "!" && CustomNucleicAlphabet::isCharInAlphabet(state);
  }
  // Lower-casing intToChar shows the letter forms build their answers through it: getAlias("m")
  // gives {"a", "c"}.
  std::string intToChar(int state) const override {
    return lowerCase(CustomNucleicAlphabet::intToChar(state));
  }
};

// Only the code forms are overridden; the using declarations keep the letter overloads visible,
// and those must call these overrides.
class FixedAnswers : public mok::CustomNucleicAlphabet {
 public:
  using CustomNucleicAlphabet::getAlias;
  using CustomNucleicAlphabet::getGeneric;
  std::vector<int> getAlias(int) const override { return {3}; }
  int getGeneric(const std::vector<int>&) const override { return 4; }
};

TEST(CustomNucleicAlphabetAliasGeneric, LookupsFollowADerivedAlphabet) {
  const WithoutFrameshift without;
  const bpp::Alphabet& refusing = without;
  expectFailure<bpp::BadIntException>([&] { refusing.getAlias(14); }, 14, badIntMessage(14, kAliasReason),
                                      nullptr);
  expectFailure<bpp::BadIntException>(
      [&] {
        refusing.getGeneric(Codes{0, 14});
      },
      14, badIntMessage(14, kGenericCodeReason), nullptr);
  // "!" is refused through the isCharInAlphabet override, carrying "!".
  expectFailure<bpp::BadCharException>([&] { refusing.getAlias("!"); }, "!",
                                       badCharMessage("!", kAliasReason), nullptr);
  expectFailure<bpp::BadCharException>(
      [&] {
        refusing.getGeneric(Letters{"A", "!"});
      },
      "!", badCharMessage("!", kGenericLetterReason), nullptr);
  EXPECT_EQ(refusing.getAlias("m"), (Letters{"a", "c"}));
  // "A" and "G" combine to state 5, whose letter comes back lower-cased from the overridden
  // intToChar.
  EXPECT_EQ(refusing.getGeneric(Letters{"A", "G"}), "r");

  const FixedAnswers fixed;
  const bpp::Alphabet& fixedBase = fixed;
  // getAlias("A") gets {3} from the override, giving "T"; getGeneric({"A"}) gets 4, giving "M".
  EXPECT_EQ(fixedBase.getAlias("A"), (Letters{"T"}));
  EXPECT_EQ(fixedBase.getGeneric(Letters{"A"}), "M");
}

}  // namespace
