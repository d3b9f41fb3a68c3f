// Defaults of AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer for the tests and
// the program when they are built with VIMRANO_SANITIZE. A value set in ASAN_OPTIONS,
// LSAN_OPTIONS or UBSAN_OPTIONS wins over these.
//
// Leak suppressions name system libraries only (font configuration and D-Bus keep caches
// until exit); a leak in our code is never suppressed.

extern "C" {

// A bitmap too big to have is a case the program handles (it reports it and goes on), so an
// allocation that fails returns null as it does without the sanitizer.
const char* __asan_default_options() { return "halt_on_error=1:detect_leaks=1:allocator_may_return_null=1"; }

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
