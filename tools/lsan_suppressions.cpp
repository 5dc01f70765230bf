// Linked into the sanitizer build: Bio++ allocates its static alphabets on
// the heap and never frees them. Only its own libraries are suppressed.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libbpp-core.so\n"
         "leak:libbpp-seq.so\n";
}

extern "C" const char* __asan_default_options() {
  return "detect_leaks=1:abort_on_error=0:exitcode=1";
}

extern "C" const char* __ubsan_default_options() {
  return "print_stacktrace=1:halt_on_error=1";
}

extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}
