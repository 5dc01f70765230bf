/*
 * Builds an 18-state nucleotide alphabet from a fixed table and answers alias and generic lookups
 * with bit arithmetic on the states' binary codes. The constructor registers the rows in table
 * order through setState, so the base lookups by code or binary code find the first row that
 * matches. Letter lookups refuse any text whose first byte is 128 or more before the Bio++ base
 * sees it. getAlias splits a binary code into the codes of its set base bits; getGeneric ORs
 * binary codes and maps the result back to a state. The letter forms convert to codes and call the
 * code forms, which are virtual, so a derived alphabet's answers are used.
 */
#include "input/CustomNucleicAlphabet.h"

#include <Bpp/Seq/Alphabet/AlphabetExceptions.h>
#include <Bpp/Seq/Alphabet/NucleicAlphabetState.h>
#include <Bpp/Text/TextTools.h>

namespace mok {

namespace {

// One registration: the state's code, letter, binary code and name, passed to NucleicAlphabetState
// as they stand.
struct StateRow {
  int code;
  const char* letter;
  unsigned char binaryCode;
  const char* name;
};

// Registration order matters: the first state of a code or binary code wins.
const StateRow kStates[] = {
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

// getAlias scans only bits 0 to 3, so the bit 16 of "N" and "*" gives no bases: getAlias(15) is
// empty.
const int kResolvedBases = 4;  // bit b of a binary code stands for base code b

// Reasons for the exceptions raised here; these exceptions carry no alphabet, so their messages
// end at the reason.
const char kUnknownAliasBase[] = "DNA::getAlias(int): Specified base unknown.";
const char kUnknownGenericCode[] = "DNA::getGeneric(const vector<int>& states): Specified base unknown.";
const char kUnknownGenericLetter[] = "DNA::getGeneric(const vector<string>& states): Specified base unknown.";

// An empty text reads its terminating zero, which passes this check and leaves the refusal to the
// base lookup.
bool isAsciiByte(const std::string& state) {
  return static_cast<unsigned char>(state[0]) < 128;
}

}  // namespace

// The states are resized first so that setState can fill each index in table order; that order
// decides which duplicate code or binary code wins.
CustomNucleicAlphabet::CustomNucleicAlphabet() {
  resize(sizeof(kStates) / sizeof(kStates[0]));
  size_t index = 0;
  for (const StateRow& row : kStates)
    setState(index++, new bpp::NucleicAlphabetState(row.code, row.letter, row.binaryCode, row.name));
}

std::string CustomNucleicAlphabet::getAlphabetType() const {
  return "Morvane Custom Nucleic Alphabet (454 and Frameshift)";
}

// The ASCII test runs first and short-circuits, so a byte of 128 or more never reaches the base
// letter table.
bool CustomNucleicAlphabet::isCharInAlphabet(const std::string& state) const {
  return isAsciiByte(state) && bpp::NucleicAlphabet::isCharInAlphabet(state);
}

// A high byte is refused with the same reason the base gives for an unknown letter, with this
// alphabet attached.
int CustomNucleicAlphabet::charToInt(const std::string& state) const {
  if (!isAsciiByte(state))
    throw bpp::BadCharException(state, "LetterAlphabet::charToInt: Unknown state", this);
  return bpp::NucleicAlphabet::charToInt(state);
}

// Example: "M" has binary code 3, bits 0 and 1, giving {0, 1} (A and C); "!" with 15 gives {0, 1,
// 2, 3}; the gap's 0 gives an empty list.
std::vector<int> CustomNucleicAlphabet::getAlias(int state) const {
  if (!isIntInAlphabet(state)) throw bpp::BadIntException(state, kUnknownAliasBase);
  const unsigned char binaryCode = getState(state).getBinaryCode();
  std::vector<int> bases;
  for (int base = 0; base < kResolvedBases; ++base)
    if (binaryCode & (1 << base)) bases.push_back(base);
  return bases;
}

// The upper-cased text serves only the check and the exception; the text as given goes to
// charToInt, which accepts either case, and each base code is turned back into a letter by
// intToChar.
std::vector<std::string> CustomNucleicAlphabet::getAlias(const std::string& state) const {
  const std::string upper = bpp::TextTools::toUpper(state);
  if (!isCharInAlphabet(upper)) throw bpp::BadCharException(upper, kUnknownAliasBase);
  std::vector<std::string> letters;
  for (int base : getAlias(charToInt(state))) letters.push_back(intToChar(base));
  return letters;
}

// Example: {0, 2} gives 1 | 4 = 5, state "R", code 5; an empty list leaves 0, the gap's binary
// code, so -1; {0, 15} gives 1 | 16 = 17, which getStateByBinCode refuses with this alphabet.
int CustomNucleicAlphabet::getGeneric(const std::vector<int>& states) const {
  unsigned char combined = 0;
  for (int state : states) {
    if (!isIntInAlphabet(state)) throw bpp::BadIntException(state, kUnknownGenericCode);
    combined |= getState(state).getBinaryCode();
  }
  return getStateByBinCode(combined).getNum();
}

// Every letter is checked before any is combined, so the first refused letter in list order is the
// one carried.
std::string CustomNucleicAlphabet::getGeneric(const std::vector<std::string>& states) const {
  std::vector<int> codes;
  codes.reserve(states.size());
  for (const std::string& state : states) {
    if (!isCharInAlphabet(state)) throw bpp::BadCharException(state, kUnknownGenericLetter);
    codes.push_back(charToInt(state));
  }
  // A combined code that no state has raises the code form's exception as it is.
  return intToChar(getGeneric(codes));
}

}  // namespace mok
