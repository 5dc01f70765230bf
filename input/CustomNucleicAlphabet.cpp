#include "input/CustomNucleicAlphabet.h"

#include <Bpp/Seq/Alphabet/AlphabetExceptions.h>
#include <Bpp/Seq/Alphabet/NucleicAlphabetState.h>

namespace mok {

namespace {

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

bool isAsciiByte(const std::string& state) {
  return static_cast<unsigned char>(state[0]) < 128;
}

}  // namespace

CustomNucleicAlphabet::CustomNucleicAlphabet() {
  resize(sizeof(kStates) / sizeof(kStates[0]));
  size_t index = 0;
  for (const StateRow& row : kStates)
    setState(index++, new bpp::NucleicAlphabetState(row.code, row.letter, row.binaryCode, row.name));
}

std::string CustomNucleicAlphabet::getAlphabetType() const {
  return "Morvane Custom Nucleic Alphabet (454 and Frameshift)";
}

bool CustomNucleicAlphabet::isCharInAlphabet(const std::string& state) const {
  return isAsciiByte(state) && bpp::NucleicAlphabet::isCharInAlphabet(state);
}

int CustomNucleicAlphabet::charToInt(const std::string& state) const {
  if (!isAsciiByte(state))
    throw bpp::BadCharException(state, "LetterAlphabet::charToInt: Unknown state", this);
  return bpp::NucleicAlphabet::charToInt(state);
}

}  // namespace mok
