#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>

#include "convert/Trelvin.h"

namespace {

const uint32_t kContigLength = 5000000;
const size_t kSmallStack = 1 << 20;

// Runs work on a thread of a 1 MiB stack: a release that nested one call per
// site would overflow it long before the last of millions of sites.
void runOnSmallStack(std::function<void()> work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, kSmallStack), 0);
  pthread_t thread;
  auto start = [](void* argument) -> void* {
    (*static_cast<std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, start, &work), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

std::string samLine(const std::string& name, uint32_t pos, const std::string& seq) {
  return name + "\t0\tbig\t" + std::to_string(pos) + "\t60\t" + std::to_string(seq.size()) + "M\t*\t0\t0\t" +
         seq + "\t*\n";
}

size_t countLines(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

// A contig of five million bases with reads at its start, middle and end goes
// through the single-stream run, and its chains are released on a small stack.
TEST(Scale, FiveMillionBaseContig) {
#ifdef TRELVIN_SANITIZE_BUILD
  GTEST_SKIP() << "too large for the sanitizer build";
#endif
  std::string bases;
  bases.reserve(kContigLength);
  while (bases.size() < kContigLength) bases += "ACGT";
  std::istringstream reference(">big\n" + bases + "\n");
  const std::string read(bases, 0, 100);
  std::istringstream sam(samLine("sp|ind1|r1", 1, read) + samLine("sp|ind1|r2", 2500001, read) +
                         samLine("sp|ind2|r3", kContigLength - 99, read));
  std::ostringstream vek, fasta, cov;
  bpp::Trelvin trelvin;
  trelvin.coverThreshold = 0.0;
  trelvin.sizeThreshold = 0;

  runOnSmallStack([&] { trelvin.run(reference, sam, vek, fasta, cov); });

  EXPECT_TRUE(trelvin.nodes.empty());
  EXPECT_TRUE(trelvin.trees.empty());
  EXPECT_EQ(cov.str(), "big\t5000000\t6e-05\t3\n");
  const std::string table = vek.str();
  const std::string head = ">big\nmaj\tM/P\tsp|ind1\tsp|ind2\nA\tM\t1\t0\nC\tM\t1\t0\n";
  EXPECT_EQ(table.substr(0, head.size()), head);
  EXPECT_EQ(countLines(table), kContigLength + 2);
  const std::string written = fasta.str();
  EXPECT_EQ(written.size(), 5 + kContigLength + (kContigLength + 59) / 60);
  EXPECT_EQ(written.substr(written.size() - 21), bases.substr(kContigLength - 20) + "\n");
}
