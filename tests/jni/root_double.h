// The colours of the scene the JVM tests' root object draws every frame
// (tests/jni/root_double.cpp).
#ifndef TESTS_JNI_ROOT_DOUBLE_H_
#define TESTS_JNI_ROOT_DOUBLE_H_

#include "libqeld/graphics/color.h"

namespace libqeld {
namespace testing {

constexpr graphics::Color kSceneBackground = {20, 40, 60, 255};
constexpr graphics::Color kSceneTriangle = {200, 30, 30, 255};

}  // namespace testing
}  // namespace libqeld

#endif  // TESTS_JNI_ROOT_DOUBLE_H_
