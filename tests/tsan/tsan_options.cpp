// The ThreadSanitizer options of the program and of every test program of a
// -DTIVORE_TSAN=ON build (scripts/tsan.supp says why); TSAN_OPTIONS in the
// environment adds to them or overrides them. Read by the runtime before it
// is set up: not instrumented itself.
extern "C" __attribute__((no_sanitize_thread, used, visibility("default"))) const char*
__tsan_default_options()
{
    return "ignore_noninstrumented_modules=1:suppressions=" TIVORE_TSAN_SUPPRESSIONS;
}
