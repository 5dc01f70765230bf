#ifndef TRELVIN_FUZZ_FUZZINPUT_H
#define TRELVIN_FUZZ_FUZZINPUT_H

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>

namespace fuzz {

inline std::string asText(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// The library's verdicts and complaints would drown the fuzzer's own output.
inline void silenceStandardStreams() {
  std::cout.setstate(std::ios::badbit);
  std::cerr.setstate(std::ios::badbit);
}

}  // namespace fuzz

#endif
