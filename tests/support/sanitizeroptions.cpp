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

#ifdef VIMRANO_LSAN_NOTLS
const char* __lsan_default_options() { return "print_suppressions=0:use_tls=0"; }
#else
const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

const char* __lsan_default_suppressions() {
    // Only libraries that never call back into ours: a library whose frames lie under every
    // event (the Qt platform plugins, the GLib and xcb event loops) would hide our own leaks.
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
#ifdef VIMRANO_LSAN_NOTLS
           // Blocks GLib and the dynamic loader keep in thread-local storage, which is not
           // scanned in such a program.
           "leak:g_malloc0\n"
           "leak:_dl_map_object_deps\n"
#endif
        ;
}
}
