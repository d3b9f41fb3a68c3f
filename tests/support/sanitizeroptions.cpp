// Defaults of AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer for the tests and
// the program when they are built with VIMRANO_SANITIZE. A value set in ASAN_OPTIONS,
// LSAN_OPTIONS or UBSAN_OPTIONS wins over these.
//
// Leak suppressions name system libraries only (font configuration, the X and D-Bus client
// libraries, Qt's plugins and its own caches kept until exit); a leak in our code is never
// suppressed.

extern "C" {

// A bitmap too big to have is a case the program handles (it reports it and goes on), so an
// allocation that fails returns null as it does without the sanitizer.
const char* __asan_default_options() {
    return "halt_on_error=1:detect_leaks=1:allocator_may_return_null=1";
}

const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

const char* __lsan_default_options() {
    return "print_suppressions=0";
}

const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libX11.so\n"
           "leak:libxcb.so\n"
           "leak:libxkbcommon.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libEGL\n"
           "leak:libGLX\n"
           "leak:libqxcb.so\n"
           "leak:libqoffscreen.so\n";
}

}
