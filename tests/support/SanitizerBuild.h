#pragma once

// Which sanitizer a test program is built with, for the tests whose bounds or steps differ under
// one: TORVEX_TEST_ASAN (AddressSanitizer), TORVEX_TEST_TSAN (ThreadSanitizer), and
// TORVEX_TEST_SANITIZED for either. GCC says so by its own macros, Clang by __has_feature.

#if defined(__SANITIZE_ADDRESS__)
#define TORVEX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORVEX_TEST_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define TORVEX_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TORVEX_TEST_TSAN 1
#endif
#endif

#if defined(TORVEX_TEST_ASAN) || defined(TORVEX_TEST_TSAN)
#define TORVEX_TEST_SANITIZED 1
#endif
