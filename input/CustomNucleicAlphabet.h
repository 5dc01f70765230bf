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
};

}  // namespace mok

#endif
