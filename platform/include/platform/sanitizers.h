// Which sanitizers instrument this build, as 0 or 1 under either compiler: gcc defines
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang answers __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KRAVEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KRAVEL_ASAN 1
#endif
#endif
#ifndef KRAVEL_ASAN
#define KRAVEL_ASAN 0
#endif

#if defined(__SANITIZE_THREAD__)
#define KRAVEL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KRAVEL_TSAN 1
#endif
#endif
#ifndef KRAVEL_TSAN
#define KRAVEL_TSAN 0
#endif
