// Marks a function as part of a deliverable's external interface. Everything
// else is built with hidden visibility, so a shared library exports exactly the
// functions that carry this mark (C entry points and JNI natives).
#ifndef PLATFORM_VISIBILITY_H_
#define PLATFORM_VISIBILITY_H_

#if defined(_WIN32)
#define PLATFORM_EXPORT __declspec(dllexport)
#else
#define PLATFORM_EXPORT __attribute__((visibility("default")))
#endif

#endif  // PLATFORM_VISIBILITY_H_
