// Whether this translation unit is built with a sanitizer: gcc says so with
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang only through
// __has_feature. Code that behaves differently under a sanitizer (the pool's
// poisoning, tests that cannot run under one) asks these instead.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VUSK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VUSK_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define VUSK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VUSK_THREAD_SANITIZER 1
#endif
#endif
