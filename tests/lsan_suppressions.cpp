// Leaks inside system codec libraries that the program cannot mend, left out of LeakSanitizer's
// reports in every test and fuzzer build and in sanitizer builds of the command line (the
// function is only read when it runs).
//  - The AV1 decoder under libheif loses 40 bytes on some damaged AVIF streams
//    (tests/data/dav1d_leak.avif, found by fuzzing).
//  - The HEVC encoder under libheif keeps one block of its set-up for the life of the process.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdav1d.so\nleak:libx265.so\n";
}
