// The natives of com.sarvex.engine.Vsr: Java's int handles answered through
// the handle table, arguments converted as the recogniser bridge expects.
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "speech/vocalbridge/int_handles.h"
#include "speech/vocalbridge/jni_support.h"
#include "speech/vocalbridge/lexicon_bridge.h"
#include "speech/vocalbridge/loader.h"
#include "speech/vocalbridge/recognizer_bridge.h"
#include "vocalbridge_jni_natives.h"

namespace {

using namespace speech::vocalbridge;  // NOLINT

// Turns a Java int into the recogniser it stands for. The kind is part of the lookup, so lexicon
// handles are looked up separately, under kLexicon.
VsrBridgeHandle* H(jint handle) {
  return static_cast<VsrBridgeHandle*>(FindHandle(HandleKind::kRecognizer, handle));
}

// Grammar entries of the first `count` command objects of `list`; objects of
// another class, without the fields, or with a null or empty name are left
// out. False (no call) when `count` exceeds the list.
bool GetGrammarCmd(JNIEnv* env, jobjectArray list, jint count,
                   std::vector<std::vector<uint16_t>>* names, std::vector<VsrGrammarEntry>* out) {
  // A null list is accepted only with a count of zero or less. For a real list a negative count
  // passes too and simply yields no entries.
  if (list == nullptr) return count <= 0;
  if (count > env->GetArrayLength(list)) return false;
  for (jint i = 0; i < count; ++i) {
    jobject item = env->GetObjectArrayElement(list, i);
    if (item == nullptr) continue;
    jclass type = env->GetObjectClass(item);
    jfieldID name_field = env->GetFieldID(type, "szCmdName", "Ljava/lang/String;");
    // The second lookup is skipped when the first failed, because GetFieldID must not be called
    // while the first one's NoSuchFieldError is pending.
    jfieldID id_field = name_field == nullptr ? nullptr : env->GetFieldID(type, "lCmdID", "I");
    // Clears the error of either failed lookup, so that an object of the wrong class is skipped
    // and does not raise an exception in Java.
    env->ExceptionClear();
    if (name_field != nullptr && id_field != nullptr) {
      auto name = static_cast<jstring>(env->GetObjectField(item, name_field));
      if (name != nullptr && env->GetStringLength(name) > 0) {
        WideString wide(env, name);
        const uint16_t* units = wide.get();
        // The copy takes one unit more than the string length, for the terminating zero: a name of
        // 4 units is stored as 5.
        std::vector<uint16_t> copy(units, units + env->GetStringLength(name) + 1);
        names->push_back(std::move(copy));
        // The name pointer stays null here; CreateRecognizer fills it in once the three lists are
        // read. That works only because names and entries are pushed together, in the same order.
        out->push_back({nullptr, env->GetIntField(item, id_field)});
      }
      if (name != nullptr) env->DeleteLocalRef(name);
    }
    // References are dropped on each pass, since a long command list could otherwise fill the
    // local reference table.
    env->DeleteLocalRef(type);
    env->DeleteLocalRef(item);
  }
  return true;
}

// Result and volume of one block of a direct buffer.
template <typename Call>
jintArray Nio(JNIEnv* env, jint handle, jobject buffer, Call call) {
  // The handle is looked up once, so that the engine call and the volume calculation work on the
  // same recogniser.
  VsrBridgeHandle* h = H(handle);
  return NioBlock(
      env, buffer, [&](const int16_t* s, int32_t c) { return call(h, s, c); },
      [&](const int16_t* s, int32_t c) { return CalculatesVol(env, s, c, Vsr_Is16k(h) > 0 ? 1 : 0); });
}

// The result arrays of the three parts of a phrase: &a[2] needs 3 elements.
bool ThreeResults(JNIEnv* env, const PinnedInts& a, const PinnedInts& b) {
  // On false an IndexError is already pending, so callers must return at once without making more
  // JNI calls. Arrays of 2 elements are refused because the third part writes to index 2.
  if (a.Holds(3) && b.Holds(3)) return true;
  ThrowIndexError(env, "three results need three elements");
  return false;
}

// The Java object that receives training progress (a global reference), or
// null: then progress is not reported.
jobject g_progress_object = nullptr;

// Runs inside Vsr_TrainAdapt on the calling Java thread. Once a call has
// thrown, the rest of the training reports nothing: the exception reaches
// Java when the native returns.
void ProgressCallback(int32_t value1, int32_t value2) {
  JavaVM* vm = CachedVm();
  JNIEnv* env = nullptr;
  // The order of these tests matters: the VM must exist before GetEnv is called, and env is valid
  // for ExceptionCheck only after GetEnv succeeded.
  if (g_progress_object == nullptr || vm == nullptr ||
      vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) != JNI_OK || env->ExceptionCheck()) {
    return;
  }
  jclass type = env->GetObjectClass(g_progress_object);
  jmethodID method = env->GetMethodID(type, "ProgressCallbackMethod", "(II)V");
  env->DeleteLocalRef(type);
  if (method == nullptr) {
    // An object without the method must not break the training, so the lookup error is cleared and
    // this progress step is dropped.
    env->ExceptionClear();
    return;
  }
  env->CallVoidMethod(g_progress_object, method, value1, value2);
}

template <typename Call>
jint WithPath(JNIEnv* env, jstring path, Call call) {
  std::string text;
  // A null path is legal and reaches the engine as null. A path that is given but cannot be
  // converted returns -1 without any engine call.
  if (path != nullptr && !PathFromJava(env, path, &text)) return -1;
  // The pointer belongs to the local string and is valid only while the call runs.
  return call(path == nullptr ? nullptr : text.c_str());
}

}  // namespace

namespace vocalbridge_jni {
namespace Vsr {

// Builds up to three grammar lists, creates the recogniser and files it under an int handle.
// Returns 0 when a count exceeds its list (with an exception pending), when the engine gives no
// recogniser, or when no handle can be had.
jint CreateRecognizer(JNIEnv* env, jclass cls, jint rate, jint lexicon, jobjectArray l1,
                      jint count1, jobjectArray l2, jint count2, jobjectArray l3, jint count3,
                      jint max_length) {
  std::vector<std::vector<uint16_t>> names;
  std::vector<VsrGrammarEntry> g[3];
  jobjectArray lists[3] = {l1, l2, l3};
  jint counts[3] = {count1, count2, count3};
  for (int k = 0; k < 3; ++k) {
    if (!GetGrammarCmd(env, lists[k], counts[k], &names, &g[k])) {
      ThrowIndexError(env, "command count beyond its list");
      return 0;
    }
  }
  // Names are in place now; point the entries at them.
  size_t next = 0;
  // One running index serves the three lists, because names were collected in list order. With 2
  // entries in the first list and 1 in the second, names[0] and names[1] go to the first and
  // names[2] to the second.
  for (auto& entries : g) {
    for (auto& entry : entries) entry.name = names[next++].data();
  }
  void* lexicon_handle = FindHandle(HandleKind::kLexicon, lexicon);
  // The sizes passed are those of the filtered entries, not Java's counts: 5 command objects of
  // which 2 have empty names arrive as 3. The name buffers are locals and are freed when this
  // function returns.
  VsrBridgeHandle* h = Vsr_CreateRecognizer(
      cls, rate, lexicon_handle, lists[0] == nullptr ? nullptr : g[0].data(),
      static_cast<int32_t>(g[0].size()), lists[1] == nullptr ? nullptr : g[1].data(),
      static_cast<int32_t>(g[1].size()), lists[2] == nullptr ? nullptr : g[2].data(),
      static_cast<int32_t>(g[2].size()), max_length);
  if (h == nullptr) return 0;
  jint handle = AddHandle(HandleKind::kRecognizer, h);
  // Without a handle Java could never destroy the recogniser, so it is released here.
  if (handle == 0) Vsr_DestroyRecognizer(h);
  return handle;
}

// The handle leaves the table before the engine destroys the object, so the number is given up
// whatever the result. Lexicon's Destroy works the other way round and keeps the handle when the
// engine reports an error.
jint DestroyRecognizer(JNIEnv*, jclass, jint handle) {
  return Vsr_DestroyRecognizer(
      static_cast<VsrBridgeHandle*>(RemoveHandle(HandleKind::kRecognizer, handle)));
}

// The plain natives from here on only look up the recogniser, narrow arguments where the engine
// takes a smaller type, and return the engine's result unchanged.
jint AbortRecognition(JNIEnv*, jclass, jint h) { return Vsr_AbortRecognition(H(h)); }
jint AbortSyncTrainer(JNIEnv*, jclass, jint h) { return Vsr_AbortSyncTrainer(H(h)); }
jint DelCommandByIDEx(JNIEnv*, jclass, jint h, jint a, jint b) {
  return Vsr_DelCommandByIDEx(H(h), a, b);
}
jint GetNumCommandEx(JNIEnv*, jclass, jint h, jint a) { return Vsr_GetNumCommandEx(H(h), a); }
jint RemoveAllCommandEx(JNIEnv*, jclass, jint h, jint a) { return Vsr_RemoveAllCommandEx(H(h), a); }
jint SetAccuracyLevel(JNIEnv*, jclass, jint h, jint a) { return Vsr_SetAccuracyLevel(H(h), a); }
jint SetGrammar(JNIEnv*, jclass, jint h, jint a) { return Vsr_SetGrammar(H(h), a); }
jint SetRejectionLevel(JNIEnv*, jclass, jint h, jint a) { return Vsr_SetRejectionLevel(H(h), a); }
jint StartRecognition(JNIEnv*, jclass, jint h) { return Vsr_StartRecognition(H(h)); }
jint AbortAdaptUttr(JNIEnv*, jclass, jint h) { return Vsr_AbortAdaptUttr(H(h)); }
jint CloseAdapt(JNIEnv*, jclass, jint h) { return Vsr_CloseAdapt(H(h)); }
jint EndAdaptUttr(JNIEnv*, jclass, jint h) { return Vsr_EndAdaptUttr(H(h)); }
jint GetAdaptModelSize(JNIEnv*, jclass, jint h, jint a) { return Vsr_GetAdaptModelSize(H(h), a); }
jint GetModelType(JNIEnv*, jclass, jint h, jint a) { return Vsr_GetModelType(H(h), a); }
jint GetNumCompleteUttr(JNIEnv*, jclass, jint h) { return Vsr_GetNumCompleteUttr(H(h)); }
jint SetActiveLanguage(JNIEnv*, jclass, jint h, jint a, jint b) {
  return Vsr_SetActiveLanguage(H(h), a, b);
}
jint SetAdaptRejectLevel(JNIEnv*, jclass, jint h, jint a) {
  return Vsr_SetAdaptRejectLevel(H(h), a);
}
jint SetLexMgr(JNIEnv*, jclass, jint h, jint lexicon) {
  // Two handles of different kinds meet here: the first is looked up as a recogniser, the second
  // as a lexicon.
  return Vsr_SetLexMgr(H(h), FindHandle(HandleKind::kLexicon, lexicon));
}
jint StartBargeIn(JNIEnv*, jclass, jint h) { return Vsr_StartBargeIn(H(h)); }
jint StopBargeIn(JNIEnv*, jclass, jint h) { return Vsr_StopBargeIn(H(h)); }
jint SetCPRejectionLevel(JNIEnv*, jclass, jint h, jint a) {
  return Vsr_SetCPRejectionLevel(H(h), a);
}
jint GetResultCPScore(JNIEnv*, jclass, jint h) { return Vsr_GetResultCPScore(H(h)); }
jint SetVerifyNBestPath(JNIEnv*, jclass, jint h, jint a) { return Vsr_SetVerifyNBestPath(H(h), a); }
jint SetTimeout(JNIEnv*, jclass, jint h, jint a) {
  // Only the low 16 bits are kept, so the value has to lie between -32768 and 32767 to arrive
  // unchanged.
  return Vsr_SetTimeout(H(h), static_cast<int16_t>(a));
}
jint ResetAdaptUttr(JNIEnv*, jclass, jint h, jint a) {
  return Vsr_ResetAdaptUttr(H(h), static_cast<int16_t>(a));
}
jboolean CheckVoiceStart(JNIEnv*, jclass, jint h) {
  // Only the low byte of the engine's int reaches Java: 1 stays 1, while 256 would become 0.
  return static_cast<jboolean>(Vsr_CheckVoiceStart(H(h)) & 0xFF);
}

jint AddCommandEx(JNIEnv* env, jclass, jint h, jstring name, jbyte x, jint y, jint z) {
  // The converted name lives until this native returns, so its pointer is valid for the whole
  // engine call. The same holds for the other natives that take a name.
  WideString wide(env, name);
  return Vsr_AddCommandEx(H(h), wide.get(), static_cast<uint8_t>(x), y, z);
}

jint AddSample(JNIEnv* env, jclass, jint h, jshortArray samples, jint count) {
  // WithSamples supplies the pointer to the array's samples and the lambda makes the engine call
  // with it. The three array-based sample natives differ only in that lambda.
  return WithSamples(env, samples, count,
                     [&](const int16_t* s) { return Vsr_AddSample(H(h), s, count); });
}
jint AddAdaptSample(JNIEnv* env, jclass, jint h, jshortArray samples, jint count) {
  return WithSamples(env, samples, count,
                     [&](const int16_t* s) { return Vsr_AddAdaptSample(H(h), s, count); });
}
jint AddSyncTrainSample(JNIEnv* env, jclass, jint h, jshortArray samples, jint count, jshort f) {
  return WithSamples(env, samples, count, [&](const int16_t* s) {
    return Vsr_AddSyncTrainSample(H(h), s, count, static_cast<int16_t>(f));
  });
}
jintArray AddSample_Nio(JNIEnv* env, jclass, jint h, jobject buffer) {
  // The engine function fits Nio's callback as it stands: recogniser, samples, count. The sync
  // trainer variant takes one more argument and needs a lambda to carry it.
  return Nio(env, h, buffer, Vsr_AddSample);
}
jintArray AddAdaptSample_Nio(JNIEnv* env, jclass, jint h, jobject buffer) {
  return Nio(env, h, buffer, Vsr_AddAdaptSample);
}
jintArray AddSyncTrainSample_Nio(JNIEnv* env, jclass, jint h, jobject buffer, jshort f) {
  return Nio(env, h, buffer, [f](VsrBridgeHandle* b, const int16_t* s, int32_t c) {
    return Vsr_AddSyncTrainSample(b, s, c, static_cast<int16_t>(f));
  });
}

jint AddSDCommand(JNIEnv* env, jclass, jint h, jstring name, jintArray states, jint x, jint y,
                  jint z) {
  WideString wide(env, name);
  // The last argument is false because the engine only reads this array through a const pointer.
  // Arrays that the engine writes into are pinned with true.
  PinnedInts s(env, states, false);
  // The engine is told x states, so x may not exceed the array: 5 states in an array of 4 are
  // refused. A null array skips the test and is passed on as null.
  if (states != nullptr && x > s.length()) {
    ThrowIndexError(env, "state count beyond the array");
    return 0;
  }
  return Vsr_AddSDCommand(H(h), wide.get(), reinterpret_cast<const int32_t*>(s.get()), x, y, z);
}

// Gives a pinned array's elements as the int32_t pointer the engine takes; a null pointer stays
// null through the cast.
#define VB_INTS(p) reinterpret_cast<int32_t*>((p).get())

// Output arrays the engine writes one value into: each given one needs an
// element, or the call is refused.
bool SinglesFit(JNIEnv* env, std::initializer_list<const PinnedInts*> outputs) {
  for (const PinnedInts* p : outputs) {
    // A null output is allowed and skipped; only an array that is given but has no element is
    // refused. After false an exception is pending, so the caller returns 0 without reaching the
    // engine.
    if (p->get() != nullptr && !p->Holds(1)) {
      ThrowIndexError(env, "an output needs an element");
      return false;
    }
  }
  return true;
}

jint CloseSyncTrainer(JNIEnv* env, jclass, jint h, jintArray a, jintArray b, jintArray c,
                      jintArray d) {
  // The pinned arrays are locals that outlive the engine call, so its pointers hold until the
  // native returns.
  PinnedInts pa(env, a, true), pb(env, b, true), pc(env, c, true), pd(env, d, true);
  if (!SinglesFit(env, {&pa, &pb, &pc, &pd})) return 0;
  return Vsr_CloseSyncTrainer(H(h), VB_INTS(pa), VB_INTS(pb), VB_INTS(pc), VB_INTS(pd));
}
jint DelCommandByNameEx(JNIEnv* env, jclass, jint h, jstring name, jint x) {
  WideString wide(env, name);
  return Vsr_DelCommandByNameEx(H(h), wide.get(), x);
}
jint DelCommandEx(JNIEnv* env, jclass, jint h, jstring name, jint x, jint y) {
  WideString wide(env, name);
  return Vsr_DelCommandEx(H(h), wide.get(), x, y);
}
jint GetAvailableLanguage(JNIEnv* env, jclass, jint h, jintArray ids, jint x) {
  PinnedInts p(env, ids, true);
  // The engine gets x as the room it has, so it must not exceed the array: x = 10 with 8 elements
  // is refused. A null array is passed on without this test.
  if (ids != nullptr && x > p.length()) {
    ThrowIndexError(env, "language count beyond the array");
    return 0;
  }
  return Vsr_GetAvailableLanguage(H(h), reinterpret_cast<uint32_t*>(p.get()), x);
}
jint GetCommandByIndex(JNIEnv* env, jclass, jint h, jint x, jcharArray name, jintArray a,
                       jintArray b, jint y) {
  // The engine writes the name into this scratch object, not directly into a pointer obtained here
  // from the Java array.
  NameScratch n(env, name);
  PinnedInts pa(env, a, true), pb(env, b, true);
  if (!SinglesFit(env, {&pa, &pb})) return 0;
  return Vsr_GetCommandByIndex(H(h), static_cast<int16_t>(x), n.get(), VB_INTS(pa), VB_INTS(pb), y);
}
jint GetCommandIDByName(JNIEnv* env, jclass, jint h, jstring name, jintArray pos, jint x) {
  WideString wide(env, name);
  PinnedInts p(env, pos, true);
  if (!SinglesFit(env, {&p})) return 0;
  return Vsr_GetCommandIDByName(H(h), wide.get(), VB_INTS(p), x);
}
// Only the recogniser and the position are passed on. This layer keeps nothing between a first
// lookup and its Next or Curr calls, so use the same handle for the whole sequence.
jint GetCommandIDByNameNext(JNIEnv* env, jclass, jint h, jintArray pos) {
  PinnedInts p(env, pos, true);
  if (!SinglesFit(env, {&p})) return 0;
  return Vsr_GetCommandIDByNameNext(H(h), VB_INTS(p));
}
jint GetCommandNameByID(JNIEnv* env, jclass, jint h, jint x, jcharArray name, jintArray pos,
                        jint y) {
  NameScratch n(env, name);
  PinnedInts p(env, pos, true);
  if (!SinglesFit(env, {&p})) return 0;
  return Vsr_GetCommandNameByID(H(h), x, n.get(), VB_INTS(p), y);
}
jint GetCommandNameByIDCurr(JNIEnv* env, jclass, jint h, jcharArray name, jintArray pos) {
  NameScratch n(env, name);
  PinnedInts p(env, pos, true);
  if (!SinglesFit(env, {&p})) return 0;
  return Vsr_GetCommandNameByIDCurr(H(h), n.get(), VB_INTS(p));
}
jint GetCommandNameByIDNext(JNIEnv* env, jclass, jint h, jcharArray name, jintArray pos) {
  NameScratch n(env, name);
  PinnedInts p(env, pos, true);
  if (!SinglesFit(env, {&p})) return 0;
  return Vsr_GetCommandNameByIDNext(H(h), n.get(), VB_INTS(p));
}
jint GetModelID(JNIEnv* env, jclass, jint h, jint x, jintArray ids) {
  PinnedInts p(env, ids, true);
  if (!SinglesFit(env, {&p})) return 0;
  return Vsr_GetModelID(H(h), x, reinterpret_cast<uint32_t*>(p.get()));
}
jint GetNBest(JNIEnv* env, jclass, jint h, jint x, jcharArray names, jintArray a, jintArray b,
              jint y) {
  NameScratch n(env, names);
  PinnedInts pa(env, a, true), pb(env, b, true);
  if (!SinglesFit(env, {&pa, &pb})) return 0;
  return Vsr_GetNBest(H(h), x, n.get(), VB_INTS(pa), VB_INTS(pb), y);
}
jint GetNBestPath(JNIEnv* env, jclass, jint h, jint x, jshortArray path, jcharArray name1,
                  jcharArray name2, jcharArray name3, jintArray a, jintArray b) {
  PinnedInts pa(env, a, true), pb(env, b, true);
  // The check comes before the other arrays are touched, so a refused call has only these two
  // pinned.
  if (!ThreeResults(env, pa, pb)) return 0;
  PinnedShorts s(env, path, true);
  NameScratch n1(env, name1), n2(env, name2), n3(env, name3);
  int32_t* ia = VB_INTS(pa);
  int32_t* ib = VB_INTS(pb);
  // Part k of the phrase gets its own name buffer and element k of both arrays: the first part
  // writes a[0] and b[0], the third a[2] and b[2].
  return Vsr_GetNBestPath(H(h), x, reinterpret_cast<uint16_t*>(s.get()), n1.get(), &ia[0],
                          &ib[0], n2.get(), &ia[1], &ib[1], n3.get(), &ia[2], &ib[2]);
}
jint GetResultEx(JNIEnv* env, jclass, jint h, jcharArray name1, jcharArray name2,
                 jcharArray name3, jintArray a, jintArray b) {
  PinnedInts pa(env, a, true), pb(env, b, true);
  if (!ThreeResults(env, pa, pb)) return 0;
  // Three separate scratch names are needed because the engine fills in the three parts in a
  // single call.
  NameScratch n1(env, name1), n2(env, name2), n3(env, name3);
  int32_t* ia = VB_INTS(pa);
  int32_t* ib = VB_INTS(pb);
  return Vsr_GetResultEx(H(h), n1.get(), &ia[0], &ib[0], n2.get(), &ia[1], &ib[1], n3.get(),
                         &ia[2], &ib[2]);
}
jint GetResultHomonym(JNIEnv* env, jclass, jint h, jcharArray name1, jintArray a1, jintArray b1,
                      jintArray c1, jcharArray name2, jintArray a2, jintArray b2, jintArray c2,
                      jcharArray name3, jintArray a3, jintArray b3, jintArray c3) {
  NameScratch n1(env, name1), n2(env, name2), n3(env, name3);
  PinnedInts pa1(env, a1, true), pb1(env, b1, true), pc1(env, c1, true);
  PinnedInts pa2(env, a2, true), pb2(env, b2, true), pc2(env, c2, true);
  PinnedInts pa3(env, a3, true), pb3(env, b3, true), pc3(env, c3, true);
  return Vsr_GetResultHomonym(H(h), n1.get(), VB_INTS(pa1), VB_INTS(pb1), VB_INTS(pc1), n2.get(),
                              VB_INTS(pa2), VB_INTS(pb2), VB_INTS(pc2), n3.get(), VB_INTS(pa3),
                              VB_INTS(pb3), VB_INTS(pc3));
}
// What the state-list calls may write: one value into each single output
// (length, identifier) and, into the state array, at most as many states as
// the count in/out element says; a count beyond the array (or a negative
// one, which asks for the whole list) gets no call.
bool SdArraysFit(JNIEnv* env, const PinnedInts& single, const PinnedInts& states, const PinnedInts& count) {
  // A null single output is fine, as in SinglesFit; one that is given needs an element.
  bool fits = single.get() == nullptr || single.Holds(1);
  if (count.get() != nullptr && !count.Holds(1)) fits = false;
  // Holds(1) is tested first so that the count is read only if it exists. With an array of 8
  // states, a count of 8 passes, while 9 and -1 are refused. Without a state array the value of
  // the count does not matter.
  if (states.get() != nullptr &&
      (!count.Holds(1) || count.get()[0] < 0 || count.get()[0] > states.length())) {
    fits = false;
  }
  if (!fits) ThrowIndexError(env, "state count beyond the array");
  return fits;
}

jint GetSDCommandByID(JNIEnv* env, jclass, jint h, jint id, jcharArray name, jintArray a,
                      jintArray b, jintArray c, jint x) {
  NameScratch n(env, name);
  PinnedInts pa(env, a, true), pb(env, b, true), pc(env, c, true);
  // The argument order carries the meaning: the first array is the single output, the second the
  // states, the third the count. Swapping them would test the wrong array against the count.
  if (!SdArraysFit(env, pa, pb, pc)) return 0;
  return Vsr_GetSDCommandByID(H(h), id, n.get(), VB_INTS(pa), VB_INTS(pb), VB_INTS(pc), x);
}
jint GetSDCommandByIDCurr(JNIEnv* env, jclass, jint h, jcharArray name, jintArray a, jintArray b,
                          jintArray c) {
  NameScratch n(env, name);
  PinnedInts pa(env, a, true), pb(env, b, true), pc(env, c, true);
  if (!SdArraysFit(env, pa, pb, pc)) return 0;
  return Vsr_GetSDCommandByIDCurr(H(h), n.get(), VB_INTS(pa), VB_INTS(pb), VB_INTS(pc));
}
jint GetSDCommandByIDNext(JNIEnv* env, jclass, jint h, jcharArray name, jintArray a, jintArray b,
                          jintArray c) {
  NameScratch n(env, name);
  PinnedInts pa(env, a, true), pb(env, b, true), pc(env, c, true);
  if (!SdArraysFit(env, pa, pb, pc)) return 0;
  return Vsr_GetSDCommandByIDNext(H(h), n.get(), VB_INTS(pa), VB_INTS(pb), VB_INTS(pc));
}
jint GetSDCommandByName(JNIEnv* env, jclass, jint h, jstring name, jintArray a, jintArray b,
                        jintArray c, jint x) {
  WideString wide(env, name);
  PinnedInts pa(env, a, true), pb(env, b, true), pc(env, c, true);
  if (!SdArraysFit(env, pa, pb, pc)) return 0;
  return Vsr_GetSDCommandByName(H(h), wide.get(), VB_INTS(pa), VB_INTS(pb), VB_INTS(pc), x);
}
jint GetSDCommandByNameCurr(JNIEnv* env, jclass, jint h, jintArray a, jintArray b, jintArray c) {
  PinnedInts pa(env, a, true), pb(env, b, true), pc(env, c, true);
  // No name or id is given, only the recogniser and the outputs. Java must set the count element
  // again before each call, since it is checked anew and the engine may have changed it.
  if (!SdArraysFit(env, pa, pb, pc)) return 0;
  return Vsr_GetSDCommandByNameCurr(H(h), VB_INTS(pa), VB_INTS(pb), VB_INTS(pc));
}
jint GetSDCommandByNameNext(JNIEnv* env, jclass, jint h, jintArray a, jintArray b, jintArray c) {
  PinnedInts pa(env, a, true), pb(env, b, true), pc(env, c, true);
  if (!SdArraysFit(env, pa, pb, pc)) return 0;
  return Vsr_GetSDCommandByNameNext(H(h), VB_INTS(pa), VB_INTS(pb), VB_INTS(pc));
}
// The feature blob of a slot (`slot` is the engine's slot index) is sized
// first; a char array shorter than the blob's bytes gets none.
jint GetUttrAdaptFea(JNIEnv* env, jclass, jint h, jcharArray data, jshort slot) {
  // With a null buffer the engine only reports the size in bytes. Java can ask for the same by
  // passing a null array, and a negative result is returned as it is.
  int32_t size = Vsr_GetUttrAdaptFea(H(h), nullptr, slot);
  if (data == nullptr || size < 0) return size;
  PinnedChars p(env, data, true);
  // Each Java char holds 2 bytes: 50 chars take a blob of 100 bytes, but 101 bytes need 51 chars.
  // The product is computed in 64 bits so that a very long array cannot overflow it.
  if (size > 2 * static_cast<int64_t>(p.length())) {
    ThrowIndexError(env, "feature blob beyond the array");
    return 0;
  }
  return Vsr_GetUttrAdaptFea(H(h), reinterpret_cast<uint16_t*>(p.get()), slot);
}
jint SetUttrAdaptFea(JNIEnv* env, jclass, jint h, jcharArray data, jint x, jshort y) {
  PinnedChars p(env, data, false);
  // Here x counts bytes, not chars, so an array of 50 chars allows x up to 100. A null array skips
  // the test and reaches the engine as null.
  if (data != nullptr && x > 2 * static_cast<int64_t>(p.length())) {
    ThrowIndexError(env, "blob size beyond the array");
    return 0;
  }
  return Vsr_SetUttrAdaptFea(H(h), reinterpret_cast<const uint16_t*>(p.get()), x,
                             static_cast<int16_t>(y));
}
jint InitAdapt(JNIEnv* env, jclass, jint h, jint x, jint y, jint z, jintArray a) {
  PinnedInts p(env, a, true);
  return Vsr_InitAdapt(H(h), x, y, z, VB_INTS(p));
}
jint InitSyncTrainerEx(JNIEnv* env, jclass, jint h, jstring name, jint x, jint y) {
  WideString wide(env, name);
  return Vsr_InitSyncTrainerEx(H(h), wide.get(), x, y);
}
jint StartAdaptUttr(JNIEnv* env, jclass, jint h, jint id, jstring name) {
  WideString wide(env, name);
  return Vsr_StartAdaptUttr(H(h), static_cast<int16_t>(id), wide.get());
}
jint SetModel(JNIEnv* env, jclass, jint h, jint type, jstring path) {
  // A result of -1 can come from WithPath as well as from the engine: it also means the path could
  // not be converted.
  return WithPath(env, path, [&](const char* p) { return Vsr_SetModel(H(h), type, p); });
}
jint TrainAdapt(JNIEnv* env, jclass, jint h, jint progress, jint x, jstring path) {
  return WithPath(env, path, [&](const char* p) {
    // Progress needs two things: a nonzero flag here and an object set earlier through
    // SetProgressObject. With the flag alone the callback runs but returns without calling Java.
    return Vsr_TrainAdapt(H(h), progress != 0 ? ProgressCallback : nullptr, x, p);
  });
}
void SetProgressObject(JNIEnv* env, jclass, jobject target) {
  // The old global reference is released before the new one is made, or it would keep its object
  // alive. Passing the same object again works, since target is a reference of its own.
  if (g_progress_object != nullptr) env->DeleteGlobalRef(g_progress_object);
  // A null target switches reporting off. The object is shared by the whole process, so setting it
  // affects training on any recogniser.
  g_progress_object = target != nullptr ? env->NewGlobalRef(target) : nullptr;
}
jint SaveCommandEx(JNIEnv* env, jclass, jint h, jstring path, jint c) {
  // The save and load natives pass a null path on to the engine; only a path that fails to convert
  // stops them, with -1.
  return WithPath(env, path, [&](const char* p) { return Vsr_SaveCommandEx(H(h), p, c); });
}
jint LoadCommandEx(JNIEnv* env, jclass, jint h, jstring path, jint c) {
  return WithPath(env, path, [&](const char* p) { return Vsr_LoadCommandEx(H(h), p, c); });
}
jint SaveCommandEx2(JNIEnv* env, jclass, jint h, jstring path, jint c) {
  return WithPath(env, path, [&](const char* p) { return Vsr_SaveCommandEx2(H(h), p, c); });
}
jint LoadCommandEx2(JNIEnv* env, jclass, jint h, jstring path, jint c) {
  return WithPath(env, path, [&](const char* p) { return Vsr_LoadCommandEx2(H(h), p, c); });
}

}  // namespace Vsr

namespace Lexicon {

// The object and the int array from Java are not used. Returns 0 if the manager cannot be created
// or gets no handle.
jint Create(JNIEnv*, jclass, jobject, jintArray) {
  void* manager = LexMgr_Create();
  if (manager == nullptr) return 0;
  jint handle = AddHandle(HandleKind::kLexicon, manager);
  // Java would have no number to destroy the manager by, so it is released here.
  if (handle == 0) LexMgr_Destroy(manager, 0);
  return handle;
}

jint Destroy(JNIEnv*, jclass, jint handle) {
  void* manager = FindHandle(HandleKind::kLexicon, handle);
  int32_t result = LexMgr_Destroy(manager, 0);
  // The handle is given up only when the engine reports 0. After any other result it stays in the
  // table, so the manager can still be used and Destroy called again.
  if (result == 0) RemoveHandle(HandleKind::kLexicon, handle);
  return result;
}

jint GetAvailableLanguage(JNIEnv* env, jclass, jint handle, jintArray ids, jint maximum) {
  PinnedInts p(env, ids, true);
  // The maximum is the number of elements the engine may fill, so it is held to the array's
  // length. A null array goes through without the test.
  if (ids != nullptr && maximum > p.length()) {
    ThrowIndexError(env, "maximum beyond the array");
    return 0;
  }
  return LexMgr_GetAvailableLanguage(FindHandle(HandleKind::kLexicon, handle), VB_INTS(p), maximum);
}

jint GetPron(JNIEnv* env, jclass, jint handle, jint lexicon, jstring word, jbyteArray a,
             jbyteArray b, jbyteArray c, jbyte x, jbyte y) {
  WideString wide(env, word);
  void* manager = FindHandle(HandleKind::kLexicon, handle);
  PinnedBytes pa(env, a, true), pb(env, b, true), pc(env, c, true);
  // One array for all three asks for a word test, which writes nothing: the
  // engine must see one pointer. The automatic lexicon index only counts.
  bool word_test = a != nullptr && env->IsSameObject(a, b) && env->IsSameObject(a, c);
  // Only the low 16 bits count, so Java may pass either -1 or 65535 for the automatic index.
  bool automatic = static_cast<uint16_t>(lexicon) == 0xFFFF;
  if (!word_test && !automatic && (a != nullptr || b != nullptr || c != nullptr)) {
    // Sized first: the phone and tone bytes the pronunciation takes, and one
    // segmentation byte per unit of the word.
    int32_t bytes = LexMgr_GetPron(manager, static_cast<uint16_t>(lexicon), wide.get(), nullptr, nullptr, nullptr,
                                   static_cast<uint8_t>(x), static_cast<uint8_t>(y));
    // An engine error from the sizing call goes straight back to Java, and the arrays stay
    // unwritten.
    if (bytes < 0) return bytes;
    jsize units = word == nullptr ? 0 : env->GetStringLength(word);
    // The first two arrays are measured against the pronunciation and the third against the word.
    // A word of 2 units needing 6 bytes takes at least 6, 6 and 2 elements; null arrays are not
    // tested.
    if ((a != nullptr && bytes > pa.length()) || (b != nullptr && bytes > pb.length()) ||
        (c != nullptr && units > pc.length())) {
      ThrowIndexError(env, "pronunciation beyond the arrays");
      return 0;
    }
  }
  // In a word test the same array was pinned three times and the pointers may differ, as JNI may
  // hand out copies. The first pointer is therefore used for all three arguments.
  auto* phones = reinterpret_cast<uint8_t*>(pa.get());
  return LexMgr_GetPron(manager, static_cast<uint16_t>(lexicon), wide.get(), phones,
                        word_test ? phones : reinterpret_cast<uint8_t*>(pb.get()),
                        word_test ? phones : reinterpret_cast<uint8_t*>(pc.get()),
                        static_cast<uint8_t>(x), static_cast<uint8_t>(y));
}

jint LoadConvertFile(JNIEnv* env, jclass, jint handle, jstring path) {
  std::string text;
  // Unlike the recogniser's path natives, a null or empty path is refused here with -1 and never
  // reaches the engine.
  if (path == nullptr || env->GetStringLength(path) == 0 || !PathFromJava(env, path, &text)) {
    return -1;
  }
  return LexMgr_LoadConvertFile(FindHandle(HandleKind::kLexicon, handle), text.c_str());
}

}  // namespace Lexicon
}  // namespace vocalbridge_jni
