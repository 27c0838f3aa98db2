// The native layer's hold on engine memory. Streams, strings and decoders of
// the natives allocate through the engine's memory manager; before the
// engine shuts the manager down (nativeDone, ahead of QeldInternalRelease)
// everything they hold must be given back, or the next manager would be
// asked to free blocks it never handed out.
#ifndef JNI_NATIVE_LAYER_H_
#define JNI_NATIVE_LAYER_H_

namespace kj8_jni {

// Closes and frees every engine allocation this layer holds. The natives
// stay usable: they allocate again on their next call.
void ReleaseNativeLayerAllocations();

}  // namespace kj8_jni

#endif  // JNI_NATIVE_LAYER_H_
