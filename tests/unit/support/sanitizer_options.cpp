// The sanitizers' options for a test program of the sanitizer build, read when the program starts
// (UBSAN_OPTIONS and LSAN_OPTIONS in the environment still have the last word). A vptr finding
// stops the program as every other finding does, except in a program built with
// KIVO_VPTR_REPORTED_ONLY: one that empties its descriptor table on purpose, while the checker
// opens a pipe to read the type of an object whose type it has not cached, and without one
// reports the object as of no known type. There the finding is printed and the test goes on, and
// what the checker's own report leaves allocated in the C++ library's name demangler is not
// counted as the program's leak.
extern "C" const char* __ubsan_default_options() {
#if defined(KIVO_VPTR_REPORTED_ONLY)
  return "halt_on_error=0:print_stacktrace=1";
#else
  return "halt_on_error=1:print_stacktrace=1";
#endif
}

#if defined(KIVO_VPTR_REPORTED_ONLY)
extern "C" const char* __lsan_default_suppressions() { return "leak:libstdc++.so\n"; }
#endif
