/*
 * Indexes a SAM text by reference name, parses alignment lines into records, lays reads along the
 * reference by their CIGAR, and supplies a pread-backed stream for reading a SAM file by position.
 * build works out each line's offset from the line lengths instead of asking the stream, and
 * readSamLine is meant to run after a seek to one of those offsets. Both CIGAR walkers go through
 * readCigar, which skips unknown operations after a complaint on standard error. SamFile's buffer
 * holds one block of the file with its file offset, so a seek inside that block only moves the get
 * pointer, and each refill doubles the read size up to a cap.
 */
#include "input/Sam.h"

#include <Bpp/Text/StringTokenizer.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace mok {

namespace {

// Decimal value of a numeric column, saturated to the 32-bit signed range.
int32_t toInt32(const std::string& field) {
  // strtol gives 0 for text that is not a number and the long limits on overflow; the clamp then
  // caps at the 32-bit range, e.g. "3000000000" becomes 2147483647.
  long value = std::strtol(field.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

// The reader owns its alphabet and frees it in the destructor; copying is deleted so it is never
// freed twice.
Sam::Sam() : index(), alphabet(new CustomNucleicAlphabet()), line_() {}

Sam::~Sam() {
  delete alphabet;
}

// Example: with "@HD\nr1\t0\tchr1\n" from offset 0, the header line counts 3 plus its newline, so
// the next line is noted at 4; a last line that ends the stream without a newline adds no extra
// byte.
bool Sam::build(std::istream& in) {
  std::streampos start = in.tellg();
  // tellg gives -1 when the stream cannot report a position or has already failed; then nothing is
  // read and false is returned.
  bool readToEnd = start != std::streampos(-1);
  std::streamoff offset = 0;
  while (readToEnd && std::getline(in, line_)) {
    std::streampos lineStart = start + offset;
    offset += static_cast<std::streamoff>(line_.size()) + (in.eof() ? 0 : 1);
    if (!line_.empty() && line_[0] == '@') continue;
    bpp::StringTokenizer fields(line_, "\t", true, false);
    // The third field is the reference name; "*" marks a read with no reference and is not
    // indexed, nor is a line of fewer than three fields, such as an empty one.
    if (fields.numberOfRemainingTokens() < 3 || fields.getToken(2) == "*") continue;
    index[fields.getToken(2)].push_back(lineStart);
  }
  // Reaching the end sets eof and fail, which is the normal finish; only bad counts as failure.
  // The flags are cleared so the caller can seek and read afterwards.
  readToEnd = readToEnd && !in.bad();
  in.clear();
  return readToEnd;
}

bool Sam::readSamLine(std::istream& in, Samline& record) {
  // Clearing first makes a getline that reads nothing leave an empty line, which is then refused.
  line_.clear();
  std::getline(in, line_);
  // A read error part way leaves a cut line behind: it is not a line read.
  if (in.bad() || line_.empty() || line_[0] == '@') return false;
  bpp::StringTokenizer fields(line_, "\t", true, false);
  // The field count is checked before any field is assigned, so a refused line leaves the record
  // untouched.
  if (fields.numberOfRemainingTokens() < 11) return false;
  record.qname = fields.nextToken();
  record.flag = toInt32(fields.nextToken());
  record.rname = fields.nextToken();
  record.pos = toInt32(fields.nextToken());
  record.mapq = toInt32(fields.nextToken());
  record.cigar = fields.nextToken();
  record.rnext = fields.nextToken();
  record.pnext = toInt32(fields.nextToken());
  record.tlen = toInt32(fields.nextToken());
  record.seq = fields.nextToken();
  record.qual = fields.nextToken();
  return true;
}

void Sam::complainAboutCigar(const std::string& cigar) {
  std::cerr << "wrong cigar string : " << cigar << std::endl;
}

// Example: CIGAR "2S3M2D" on "ACGTTAA" appends "AC", then "GTT", then "--", giving "ACGTT--";
// inserted bases are skipped. append stops at the end of the read, so a CIGAR longer than the read
// adds only what is left.
std::string Sam::samline2StringSequence(Samline& record) {
  const std::string& seq = record.seq;
  std::string aligned;
  int64_t readPos = 0;
  readCigar(record.cigar, [&](char op, int32_t count) {
    switch (op) {
      case 'M':
      case 'S':
        if (readPos < static_cast<int64_t>(seq.size()))
          aligned.append(seq, static_cast<size_t>(readPos), static_cast<size_t>(count));
        readPos += count;
        break;
      case 'I':
        readPos += count;
        break;
      case 'D':
        aligned.append(static_cast<size_t>(count), '-');
        break;
    }
  });
  return aligned;
}

// The whole read is edited in place: an insertion deletes at pos without moving on, a deletion
// inserts gaps and moves on. Example: "2M1I1M1D" on "ACGT" deletes "G" to give "ACT", then appends
// "-" at the end, giving "ACT-". The unique_ptr frees the sequence if an edit throws.
bpp::BasicSequence* Sam::samline2sequence(Samline& record) {
  std::unique_ptr<bpp::BasicSequence> sequence(new bpp::BasicSequence(record.qname, record.seq, alphabet));
  size_t pos = 0;
  readCigar(record.cigar, [&](char op, int32_t count) {
    switch (op) {
      case 'M':
      case 'S':
        pos += static_cast<size_t>(count);
        break;
      case 'I':
        for (int32_t i = 0; i < count; ++i) sequence->deleteElement(pos);
        break;
      case 'D':
        for (int32_t i = 0; i < count; ++i) {
          // Inserting just past the last position appends.
          if (pos == sequence->size())
            sequence->addElement("-");
          else
            sequence->addElement(pos, "-");
          ++pos;
        }
        break;
    }
  });
  return sequence.release();
}

// ------------------------------------------------------------------ SamFile

namespace {

// Read size used at first and after a far seek; kLargestReadSize is both the buffer's capacity and
// the cap on growth.
const size_t kSeekReadSize = 512;
const size_t kLargestReadSize = 256 * 1024;

}  // namespace

// The istream base is built before the buffer member, so it starts with no buffer and gets it
// attached here; a failed open sets failbit.
SamFile::SamFile(const std::string& path) : std::istream(nullptr), buffer_(path) {
  rdbuf(&buffer_);
  if (!buffer_.is_open()) setstate(std::ios::failbit);
}

// The get area starts empty, so the first read goes to underflow, which reads from offset 0.
SamFile::Buffer::Buffer(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), bytes_(kLargestReadSize), readSize_(kSeekReadSize) {
  setg(bytes_.data(), bytes_.data(), bytes_.data());
}

SamFile::Buffer::~Buffer() {
  if (fd_ >= 0) ::close(fd_);
}

// Refills read at the logical position, the block's offset plus the bytes consumed, retrying reads
// interrupted by a signal. Each refill doubles the next size: 512, 1024, and so on up to 262144
// bytes.
SamFile::Buffer::int_type SamFile::Buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  off_type offset = position();
  ssize_t got;
  do {
    got = ::pread(fd_, bytes_.data(), readSize_, offset);
  } while (got < 0 && errno == EINTR);
  // istream turns an exception from its buffer into the bad bit, which build and readSamLine test.
  if (got < 0) throw std::ios_base::failure("cannot read SAM file");
  readSize_ = std::min(readSize_ * 2, kLargestReadSize);
  start_ = offset;
  setg(bytes_.data(), bytes_.data(), bytes_.data() + got);
  return got == 0 ? traits_type::eof() : traits_type::to_int_type(*gptr());
}

// A seek from the current position is relative to the logical position, so tellg moves no data; a
// seek from the end adds the offset to the file size from fstat.
SamFile::Buffer::pos_type SamFile::Buffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                   std::ios_base::openmode mode) {
  if (direction == std::ios_base::cur) return seekpos(position() + offset, mode);
  if (direction == std::ios_base::beg) return seekpos(offset, mode);
  struct stat status;
  if (::fstat(fd_, &status) != 0) return pos_type(off_type(-1));
  return seekpos(status.st_size + offset, mode);
}

// A target inside the held bytes, up to one past their end, only moves the get pointer. Anything
// else drops the block and records the target as the next read's offset.
SamFile::Buffer::pos_type SamFile::Buffer::seekpos(pos_type target, std::ios_base::openmode) {
  off_type wanted = target;
  if (fd_ < 0 || wanted < 0) return pos_type(off_type(-1));
  off_type held = egptr() - eback();
  if (wanted >= start_ && wanted <= start_ + held) {
    setg(eback(), eback() + (wanted - start_), egptr());
    return target;
  }
  // Far from the bytes held: read little, since the next line may lie far again.
  if (wanted < start_ || wanted > start_ + 2 * held) readSize_ = kSeekReadSize;
  start_ = wanted;
  setg(bytes_.data(), bytes_.data(), bytes_.data());
  return target;
}

}  // namespace mok
