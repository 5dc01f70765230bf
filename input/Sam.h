#ifndef TRELVIN_INPUT_SAM_H
#define TRELVIN_INPUT_SAM_H

#include <Bpp/Seq/Sequence.h>

#include <algorithm>
#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "input/CustomNucleicAlphabet.h"

namespace mok {

/**
 * @brief Index and line reader of one SAM text file.
 *
 * build() notes, in one pass, where every alignment line starts, grouped by
 * its reference name; readSamLine() reads back the line at the stream's
 * current position. The reader holds no stream: the caller passes the same
 * stream to build() and to every readSamLine().
 */
class Sam {
 public:
  /** One alignment line: the eleven mandatory SAM columns. */
  class Samline {
   public:
    virtual ~Samline() {}

    std::string qname;
    int32_t flag;
    std::string rname;
    int64_t pos;  // a 32-bit SAM value, widened with its sign
    int32_t mapq;
    std::string cigar;
    std::string rnext;
    int32_t pnext;
    int32_t tlen;
    std::string seq;
    std::string qual;
  };

  Sam();
  virtual ~Sam();
  Sam(const Sam&) = delete;
  Sam& operator=(const Sam&) = delete;

  /**
   * @brief Indexes the stream from its current position to its end, adding to
   * index, then clears the stream's state flags.
   * @return false when the stream could not be read to its end (it failed
   * part way, or cannot tell positions); what was indexed before stays.
   */
  bool build(std::istream& in);

  /**
   * @brief Reads the line at the stream's current position into the record.
   * @return false, with the record untouched, for a header line, an empty
   * line, a line of fewer than eleven fields, or when no line can be read.
   */
  bool readSamLine(std::istream& in, Samline& record);

  /** The read laid along the reference by its CIGAR, as text. */
  std::string samline2StringSequence(Samline& record);

  /**
   * @brief The read laid along the reference by its CIGAR, as a sequence over
   * this reader's alphabet; the caller owns it.
   * @throw bpp::BadCharException for a read character outside the alphabet.
   * @throw bpp::IndexOutOfBoundsException for an edit outside the sequence.
   */
  bpp::BasicSequence* samline2sequence(Samline& record);

  /**
   * @brief Calls visit(operation, count) for each "M", "I", "D" and "S" of a
   * CIGAR and invalid() for every other operation.
   *
   * Digits accumulate into the count of the next operation character (0 when
   * there are none; saturated to the 32-bit signed range); digits after the
   * last operation character are ignored.
   */
  template <class Visit, class Invalid>
  static void scanCigar(std::string_view cigar, Visit visit, Invalid invalid);

  /** As scanCigar, complaining on standard error about every other operation. */
  template <class Visit>
  static void readCigar(const std::string& cigar, Visit visit) {
    scanCigar(cigar, visit, [&] { complainAboutCigar(cigar); });
  }

  /** Writes "wrong cigar string : " and the CIGAR on standard error. */
  static void complainAboutCigar(const std::string& cigar);

  /** Reference name to the start positions of its alignment lines, in file order. */
  std::map<std::string, std::vector<std::streampos>> index;

 private:
  CustomNucleicAlphabet* alphabet;
  std::string line_;  // reused line buffer
};

/**
 * @brief A SAM file opened for reading by position.
 *
 * Reads with pread: a seek to a position among the bytes it holds moves no
 * data, and a seek elsewhere reads a small block from there, growing as the
 * reading goes on in order. A read error sets the stream's bad bit.
 */
class SamFile : public std::istream {
 public:
  explicit SamFile(const std::string& path);
  bool is_open() const { return buffer_.is_open(); }

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(const std::string& path);
    ~Buffer() override;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    bool is_open() const { return fd_ >= 0; }

   protected:
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode) override;

   private:
    off_type position() const { return start_ + (gptr() - eback()); }

    int fd_;
    std::vector<char> bytes_;
    off_type start_ = 0;  // file offset of the first byte held
    size_t readSize_;     // bytes the next read asks for
  };

  Buffer buffer_;
};

template <class Visit, class Invalid>
void Sam::scanCigar(std::string_view cigar, Visit visit, Invalid invalid) {
  const int64_t kMaxCount = INT32_MAX;
  int64_t count = 0;
  for (char c : cigar) {
    if (c >= '0' && c <= '9') {
      count = std::min(count * 10 + (c - '0'), kMaxCount);
      continue;
    }
    if (c == 'M' || c == 'I' || c == 'D' || c == 'S')
      visit(c, static_cast<int32_t>(count));
    else
      invalid();
    count = 0;
  }
}

}  // namespace mok

#endif
