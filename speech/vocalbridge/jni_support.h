// Conversions shared by the natives of libvocalbridge.
#ifndef SPEECH_VOCALBRIDGE_JNI_SUPPORT_H_
#define SPEECH_VOCALBRIDGE_JNI_SUPPORT_H_

#include <jni.h>

#include <string>

namespace speech {
namespace vocalbridge {

// The standard UTF-8 form of a Java string naming a file or directory. False
// for a null string, one holding U+0000 (no path may be cut short by it), or
// when the characters cannot be read.
bool PathFromJava(JNIEnv* env, jstring text, std::string* out);

}  // namespace vocalbridge
}  // namespace speech

#endif  // SPEECH_VOCALBRIDGE_JNI_SUPPORT_H_
