// Support header of the generated EngineBase forwarders: nothing beyond
// <jni.h> is needed.
#ifndef TESTS_JNI_ENGINE_BASE_SUPPORT_H_
#define TESTS_JNI_ENGINE_BASE_SUPPORT_H_

#include <jni.h>

#endif  // TESTS_JNI_ENGINE_BASE_SUPPORT_H_
