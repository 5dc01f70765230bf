#include <Bpp/Exceptions.h>
#include <malloc.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "convert/Trelvin.h"

namespace {

struct Settings {
  std::string names;            // -s: names file, or one SAM file
  std::string reference;        // -r
  std::string output;           // -o: output base name
  double coverThreshold = 0.0;  // -c
  int32_t sizeThreshold = 0;    // -l
};

[[noreturn]] void usage() {
  std::cout << std::endl
            << "trelvin : version 2.0" << std::endl
            << std::endl
            << "usage : trelvin -s sam -r reference -o output" << std::endl
            << "-s : sam file" << std::endl
            << "-r : fasta file containing references" << std::endl
            << "-o : output file basename" << std::endl
            << "-c : cover threshold" << std::endl
            << "-l : size threshold" << std::endl
            << std::endl;
  std::exit(1);
}

[[noreturn]] void fail(const std::string& message) {
  std::cerr << message << std::endl;
  std::exit(1);
}

// Each option takes the next argument as its value; that argument is then
// examined as an option in its turn.
Settings scanArguments(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    bool known = option == "-s" || option == "-r" || option == "-o" || option == "-c" || option == "-l";
    if (!known) continue;
    if (i + 1 >= argc) usage();
    const char* value = argv[i + 1];
    if (option == "-s") settings.names = value;
    if (option == "-r") settings.reference = value;
    if (option == "-o") settings.output = value;
    if (option == "-c") settings.coverThreshold = std::strtod(value, nullptr);
    if (option == "-l")
      settings.sizeThreshold = static_cast<int32_t>(static_cast<uint32_t>(std::strtol(value, nullptr, 10)));
  }
  if (settings.output.empty() || settings.reference.empty()) usage();
  return settings;
}

// Opens a file for reading; false when it cannot be opened or read (a directory, say).
bool openInput(std::ifstream& in, const std::string& path) {
  // The path would be cut at a NUL and name another file.
  if (path.find('\0') != std::string::npos) return false;
  in.open(path);
  if (!in) return false;
  in.peek();
  if (in.bad()) return false;
  in.clear();
  return true;
}

void readNamesFile(bpp::Trelvin& trelvin, const std::string& path) {
  std::ifstream names;
  if (!openInput(names, path)) fail("cannot open names file : " + path);
  int result = trelvin.readNames(names);
  if (names.bad()) fail("cannot read names file : " + path);
  if (result == bpp::Trelvin::kNamesRejected) trelvin.error_wrongSamInputFormat();
  if (result == bpp::Trelvin::kNamesUnknown)
    fail("wrong input : " + path + " is neither a names file nor a SAM file");
  if (result == bpp::Trelvin::kNamesSamFile) trelvin.samFiles.push_back(path);
}

void checkSamFiles(const bpp::Trelvin& trelvin) {
  for (const std::string& path : trelvin.samFiles) {
    std::ifstream sam;
    if (!openInput(sam, path)) fail("cannot open SAM file : " + path);
  }
}

// Creating an output on the path of an input would empty that input.
void checkOutputsAreNotInputs(const std::string (&outputs)[3], const Settings& settings,
                              const bpp::Trelvin& trelvin) {
  std::vector<std::string> inputs = trelvin.samFiles;
  inputs.push_back(settings.reference);
  if (!settings.names.empty()) inputs.push_back(settings.names);
  for (const std::string& output : outputs) {
    for (const std::string& input : inputs) {
      std::error_code error;
      if (std::filesystem::equivalent(output, input, error)) fail("output would overwrite input : " + output);
    }
  }
}

void createOutput(std::ofstream& out, const std::string& path) {
  out.open(path, std::ios::out | std::ios::trunc);
  if (!out) fail("cannot create output : " + path);
}

// Closes an output; false when anything written to it was lost.
bool closeOutput(std::ofstream& out, const std::string& path) {
  out.close();
  if (out) return true;
  std::cerr << "error writing output : " << path << std::endl;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Every contig's chains are freed before the next contig's are built: keep
  // the freed memory for them rather than map fresh pages for every contig.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);

  Settings settings = scanArguments(argc, argv);

  bpp::Trelvin trelvin;
  if (!settings.names.empty()) readNamesFile(trelvin, settings.names);
  std::ifstream reference;
  if (!openInput(reference, settings.reference)) fail("cannot open reference : " + settings.reference);
  checkSamFiles(trelvin);

  const std::string outputs[] = {settings.output + ".vek", settings.output + ".fasta",
                                 settings.output + ".cov"};
  checkOutputsAreNotInputs(outputs, settings, trelvin);
  std::ofstream vek, fasta, cov;
  createOutput(vek, outputs[0]);
  createOutput(fasta, outputs[1]);
  createOutput(cov, outputs[2]);

  trelvin.coverThreshold = settings.coverThreshold;
  trelvin.sizeThreshold = settings.sizeThreshold;
  try {
    trelvin.run(reference, vek, fasta, cov);
  } catch (const std::ios_base::failure&) {
    std::cerr << "cannot read reference : " << settings.reference << std::endl;
    return 1;
  } catch (const bpp::Exception& e) {
    // The whole message: what() would end it at a NUL, such as a bad letter's.
    std::cerr << e.message() << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }

  bool written = closeOutput(vek, outputs[0]);
  written = closeOutput(fasta, outputs[1]) && written;
  written = closeOutput(cov, outputs[2]) && written;
  return written ? 0 : 1;
}
