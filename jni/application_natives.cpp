// Natives of com.trovik.kj8.Application: data-package checks and verified
// file writing (src/util/file_operations). Paths are read as UTF-8 for the
// call only; byte arrays are copied in with GetByteArrayRegion and their
// Java lengths checked against the real arrays.
#include <vector>

#include "jni/jni_support.h"
#include "kj8_jni_natives.h"
#include "src/util/file_operations.h"

namespace kj8_jni {
namespace Application {
namespace {

using kj8::util::FileValidation;

jboolean ValidFile(JNIEnv* env, jstring path, FileValidation validation) {
  JavaUtf8 text(env, path);
  return ToJBoolean(text.ok() && kj8::util::IsValidFile(text.c_str(), validation));
}

// A package check over the path and the sku (a null sku is the empty text).
template <typename Check>
jboolean PackageCheck(JNIEnv* env, jstring path, jstring sku, Check check) {
  JavaUtf8 path_text(env, path);
  if (!path_text.ok()) return JNI_FALSE;
  JavaUtf8 sku_text(env, sku);
  return ToJBoolean(check(path_text.c_str(), sku_text.ok() ? sku_text.c_str() : nullptr));
}

}  // namespace

jboolean isEPAValid(JNIEnv* env, jclass, jstring path, jstring sku, jlong crc, jlong size) {
  return PackageCheck(env, path, sku,
                      [&](const char* p, const char* s) { return kj8::util::IsEpaValid(p, s, crc, size); });
}

jboolean epaNeedsUpdate(JNIEnv* env, jclass, jstring path, jstring sku, jlong crc, jlong size) {
  return PackageCheck(env, path, sku,
                      [&](const char* p, const char* s) { return kj8::util::EpaNeedsUpdate(p, s, crc, size); });
}

jboolean epaIsIncompleteAndShouldResume(JNIEnv* env, jclass, jstring path, jstring sku, jlong crc, jlong size) {
  return PackageCheck(env, path, sku, [&](const char* p, const char* s) {
    return kj8::util::EpaIsIncompleteAndShouldResume(p, s, crc, size);
  });
}

jboolean isValidFile(JNIEnv* env, jclass, jstring path) { return ValidFile(env, path, FileValidation::kAll); }

jboolean isValidFileSize(JNIEnv* env, jclass, jstring path) {
  return ValidFile(env, path, FileValidation::kSize);
}

jboolean isValidFileCrc(JNIEnv* env, jclass, jstring path) {
  return ValidFile(env, path, FileValidation::kChecksum);
}

jboolean isValidFileSeal(JNIEnv* env, jclass, jstring path) {
  return ValidFile(env, path, FileValidation::kSeal);
}

jboolean prepareWrite(JNIEnv* env, jclass, jstring path, jboolean append, jboolean verify) {
  JavaUtf8 text(env, path);
  if (!text.ok()) return JNI_FALSE;
  return ToJBoolean(kj8::util::ProcessFileWriter()->Prepare(text.c_str(), append != JNI_FALSE, verify != JNI_FALSE));
}

jint write(JNIEnv* env, jclass, jbyteArray data, jint length) {
  std::vector<uint8_t> bytes;
  if (!CopyByteArrayPrefix(env, data, length, &bytes)) return 0;
  return static_cast<jint>(
      kj8::util::ProcessFileWriter()->Write(bytes.data(), static_cast<uint32_t>(bytes.size())));
}

// The whole array is written; the Java length is not used.
jint writeWithCrcCheck(JNIEnv* env, jclass, jbyteArray data, jint, jint crc) {
  std::vector<uint8_t> bytes;
  if (!CopyByteArray(env, data, &bytes)) return -1;
  return kj8::util::ProcessFileWriter()->WriteWithCrcCheck(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                                          static_cast<uint32_t>(crc));
}

jint updateCrc(JNIEnv* env, jclass, jbyteArray data, jint length, jint crc) {
  std::vector<uint8_t> bytes;
  if (data == nullptr || length == 0 || !CopyByteArrayPrefix(env, data, length, &bytes)) return crc;
  return static_cast<jint>(
      kj8::util::UpdateCrc(bytes.data(), static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(crc)));
}

jboolean finishWrite(JNIEnv*, jclass) {
  kj8::util::ProcessFileWriter()->Finish();
  return JNI_TRUE;
}

}  // namespace Application
}  // namespace kj8_jni
