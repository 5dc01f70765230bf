#ifndef TRELVIN_INPUT_CUSTOMNUCLEICALPHABET_H
#define TRELVIN_INPUT_CUSTOMNUCLEICALPHABET_H

#include <Bpp/Seq/Alphabet/NucleicAlphabet.h>

#include <string>
#include <vector>

namespace mok {

/**
 * @brief The 18-state nucleotide alphabet of the reference contigs: gap, A, C,
 * G, T, the ten IUPAC ambiguity letters, "!" (frameshift), "N" and "*".
 *
 * "N" and "*" share code 15 and binary code 16; "!" has code 14 and the
 * binary code of all four bases. Where two states share a code or a binary
 * code, the first one registered answers for it.
 */
class CustomNucleicAlphabet : public bpp::NucleicAlphabet {
 public:
  CustomNucleicAlphabet();
  virtual ~CustomNucleicAlphabet() {}

  // The table is fixed, so a fresh alphabet is an exact copy. (The base
  // copy constructors would slice the nucleic states into plain ones.)
  CustomNucleicAlphabet* clone() const override { return new CustomNucleicAlphabet(); }

  std::string getAlphabetType() const override;

  // The base letter table is indexed by a plain char: bytes of 128 and more
  // are refused here before they can reach it.
  bool isCharInAlphabet(const std::string& state) const override;
  /** @throw bpp::BadCharException when the first byte is no letter. */
  int charToInt(const std::string& state) const override;

  // Lookups over the binary codes, whose bits 1, 2, 4 and 8 stand for A, C, G
  // and T; "N" and "*" carry the bit 16 alone.

  /**
   * @return The codes of the bases the state stands for, ascending.
   * @throw bpp::BadIntException for a code outside the alphabet.
   */
  std::vector<int> getAlias(int state) const override;
  /**
   * @return The letters of the bases the letter stands for (either case).
   * @throw bpp::BadCharException (carrying the upper-cased text) for no letter.
   */
  std::vector<std::string> getAlias(const std::string& state) const override;
  /**
   * @return The code of the state whose binary code is the OR of the states'
   * binary codes; -1 (gap) for an empty list.
   * @throw bpp::BadIntException for a code outside the alphabet, or for a
   * combined binary code that no state has.
   */
  int getGeneric(const std::vector<int>& states) const override;
  /**
   * @return The letter of the state standing for all the letters (either case).
   * @throw bpp::BadCharException for no letter; bpp::BadIntException for a
   * combined binary code that no state has.
   */
  std::string getGeneric(const std::vector<std::string>& states) const override;
};

}  // namespace mok

#endif
