// Default options of the sanitizer runtimes, compiled into the test executable and the fuzz
// targets so that ctest, the test discovery at build time and a run by hand all behave alike:
// the first report ends the program with a failure. Options in the environment still override.

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)                                      \
    || __has_feature(undefined_behavior_sanitizer)
#define TOLVANET_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOLVANET_SANITIZED 1
#endif

#ifdef TOLVANET_SANITIZED

#define TOLVANET_SANITIZER_HOOK extern "C" __attribute__ ((visibility ("default"), used))

TOLVANET_SANITIZER_HOOK const char* __asan_default_options()
{
    return "halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
           ":check_initialization_order=1:strict_init_order=1:print_summary=1";
}

TOLVANET_SANITIZER_HOOK const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1:print_summary=1";
}

TOLVANET_SANITIZER_HOOK const char* __tsan_default_options()
{
    return "halt_on_error=1:second_deadlock_stack=1:history_size=4:print_summary=1";
}

#endif
