// The sanitizer build's leak report for the shell's tests: what GTK's font lookup and WebKit's
// script engine keep for the life of the process is theirs, not ours, and stays out of the report.
// These hooks are only read when the sanitizers are linked in.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libwebkit2gtk-4.1.so\n";
}

// The system libraries are built without frame pointers, so the fast unwinder stops inside GLib's
// allocator and the suppressions above never see the library that asked for the memory.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
