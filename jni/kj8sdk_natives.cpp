// Natives of com.trovik.utils.kj8sdk.Kj8SDK: deep links
// (src/util/deep_link). The argument JSON goes back as UTF-16, so decoded
// bytes that are no UTF-8 reach Java as U+FFFD.
#include "jni/jni_support.h"
#include "kj8_jni_natives.h"
#include "src/util/deep_link.h"

namespace kj8_jni {
namespace Kj8SDK {

using kj8::util::DeepLinkParser;

jboolean ParseUrl(JNIEnv* env, jclass, jstring link) {
  JavaUtf8 text(env, link);
  return ToJBoolean(text.ok() && DeepLinkParser::ProcessParser()->ParseUrl(text.c_str()));
}

jstring GetArguments(JNIEnv* env, jclass) {
  return NewJavaString(env, DeepLinkParser::ProcessParser()->GetArguments());
}

jstring ParseUrlRedirect(JNIEnv* env, jclass, jstring link) {
  JavaUtf8 text(env, link);
  if (text.ok()) DeepLinkParser::ProcessParser()->ParseUrlRedirect(text.c_str());
  return NewJavaString(env, DeepLinkParser::ProcessParser()->GetArguments());
}

}  // namespace Kj8SDK
}  // namespace kj8_jni
