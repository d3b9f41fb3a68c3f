// Defaults of AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer for the tests and
// the program when they are built with VIMRANO_SANITIZE. A value set in ASAN_OPTIONS,
// LSAN_OPTIONS or UBSAN_OPTIONS wins over these.
//
// Leak suppressions name system libraries only (font configuration and D-Bus keep caches
// until exit); a leak in our code is never suppressed.

extern "C" {

// A bitmap too big to have is a case the program handles (it reports it and goes on), so an
// allocation that fails returns null as it does without the sanitizer.
//
// Freed blocks are held back (a touch of one is reported as a use after free) until 16 MB of
// later frees push them out, not the runtime's 256 MB: a process that frees more than it
// holds back always takes fresh pages, and fresh shadow, for its new blocks, and faulting them
// in and filling them took up to two fifths of the CPU of the tests that churn pictures and
// formulas. A stale pointer escapes only when more than 16 MB were freed after its block and
// a new block then took its place; the faults that matter here (an object deleted and then
// reached by a later event, timer or queued call) come within a few events of the delete
// (tests/support/sanitizers_test.cpp).
// Each thread's own share of the held blocks is 256 KB before they join the common store.
const char* __asan_default_options() {
    return "halt_on_error=1:detect_leaks=1:allocator_may_return_null=1"
           ":quarantine_size_mb=16:thread_local_quarantine_size_kb=256";
}

const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

// This C library gives a module's thread-local block from the heap. The checker's runtime (as
// of GCC 12) takes such a block that starts 16 bytes past a page boundary for an older C
// library's layout, reads a wrong range from the bytes before it and faults while scanning
// ("Tracer caught signal 11"), as it did once libjpeg's block landed there. Not following the
// loader's thread-local blocks avoids that; they stay roots all the same, since the checker
// counts every block the dynamic loader allocates as reachable (tests/support/dtlsexit.cpp).
const char* __lsan_default_options() { return "print_suppressions=0:intercept_tls_get_addr=0"; }

const char* __lsan_default_suppressions() {
    // Only libraries that never call back into ours: a library whose frames lie under every
    // event (the Qt platform plugins, the GLib and xcb event loops) would hide our own leaks.
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
}
