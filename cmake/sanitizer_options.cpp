// Defaults for the sanitized build, compiled into each of its programs.
extern "C" {

// Full unwinding sees through the library's frames to the call that allocated.
const char* __asan_default_options() { return "fast_unwind_on_malloc=0:detect_leaks=1"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

// The suppressions' count at exit would add lines to what a program says, which the tests compare.
const char* __lsan_default_options() { return "print_suppressions=0"; }

// The library's ALSA driver allocates during install_sound and never frees it.
const char* __lsan_default_suppressions() {
    return "leak:install_sound\n"
           "leak:snd_output_stdio_attach\n";
}
}
