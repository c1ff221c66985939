#pragma once

// Whether this program is built with a sanitizer whose allocator replaces the C library's:
// PICTAVO_SANITIZED is then 1, and the C library's heap figures tell nothing of the
// program's memory, nor may a test replace the allocation functions itself.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PICTAVO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define PICTAVO_SANITIZED 1
#endif
#endif
#ifndef PICTAVO_SANITIZED
#define PICTAVO_SANITIZED 0
#endif
