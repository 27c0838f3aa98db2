/* A C program linked against libvocalbridge.so, as a native caller other
 * than the JVM would use it: the engine names it exports (LexMgr_..., Vsr_...)
 * reach the real engines it opens, and the engines, which export the same
 * names, keep calling their own functions inside. The directories and the
 * language are set through the VCUtil natives over a small stand-in JNIEnv
 * that only knows strings. Each held-out command word of the recogniser
 * fixture, fed in 160-sample blocks, gives what libvocrel gave directly.
 * Usage: vocalbridge_link_test <recogniser fixture directory>
 * Prints "N passed, N failed"; exits 0 only when nothing failed. */
#include <jni.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The bridge's own declarations are C++; a C caller writes its own. */
typedef struct {
  const uint16_t* name;
  int32_t identifier;
} GrammarEntry;

void* LexMgr_Create(void);
int32_t LexMgr_Destroy(void* manager, int32_t unused);
void* Vsr_CreateRecognizer(jclass type, int32_t rate, void* lexicon, const GrammarEntry* g1, int32_t count1,
                           const GrammarEntry* g2, int32_t count2, const GrammarEntry* g3, int32_t count3,
                           int32_t max_length);
int32_t Vsr_DestroyRecognizer(void* handle);
int32_t Vsr_StartRecognition(void* handle);
int32_t Vsr_AddSample(void* handle, const int16_t* samples, int32_t count);
int32_t Vsr_GetResultEx(void* handle, uint16_t* n1, int32_t* a1, int32_t* b1, uint16_t* n2, int32_t* a2,
                        int32_t* b2, uint16_t* n3, int32_t* a3, int32_t* b3);
int32_t Vsr_GetNBest(void* handle, int32_t rank, uint16_t* name, int32_t* length, int32_t* identifier,
                     int32_t category);
int32_t Vsr_GetNumCommandEx(void* handle, int32_t category);
jshort Java_com_sarvex_engine_VCUtil_specifyLanguage__S(JNIEnv* env, jclass cls, jshort id);
void Java_com_sarvex_engine_VCUtil_setLibResDir(JNIEnv* env, jclass cls, jstring libraries, jstring data);

enum { kContinue = -3, kNoFrame = -31, kNoRank = -14, kBlock = 160, kMaxCommands = 20, kLine = 4096 };

static int g_passed, g_failed;

static void Check(int ok, const char* what) {
  if (ok) {
    ++g_passed;
  } else {
    ++g_failed;
    printf("FAILED: %s\n", what);
  }
}

/* A Java string as the stand-in JNIEnv hands it out. */
typedef struct {
  jchar units[512];
  jsize length;
} FakeString;

static jsize JNICALL GetStringLength(JNIEnv* env, jstring text) {
  (void)env;
  return ((FakeString*)text)->length;
}
static const jchar* JNICALL GetStringChars(JNIEnv* env, jstring text, jboolean* copy) {
  (void)env;
  if (copy != NULL) *copy = JNI_FALSE;
  return ((FakeString*)text)->units;
}
static void JNICALL ReleaseStringChars(JNIEnv* env, jstring text, const jchar* units) {
  (void)env;
  (void)text;
  (void)units;
}
static void JNICALL ExceptionClear(JNIEnv* env) { (void)env; }

static FakeString Text(const char* ascii) {
  FakeString s;
  memset(&s, 0, sizeof(s));
  for (; ascii[s.length] != '\0' && s.length < 511; ++s.length) s.units[s.length] = (jchar)ascii[s.length];
  return s;
}

static int16_t* ReadSamples(const char* path, size_t* count) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) return NULL;
  fseek(f, 0, SEEK_END);
  long bytes = ftell(f);
  fseek(f, 0, SEEK_SET);
  int16_t* samples = (int16_t*)malloc(bytes > 0 ? (size_t)bytes : 1);
  *count = samples != NULL && bytes > 0 ? fread(samples, 2, (size_t)bytes / 2, f) : 0;
  fclose(f);
  return samples;
}

/* Appends printf-style text to `out` (of kLine bytes). */
static void Put(char* out, const char* format, long a, long b) {
  size_t used = strlen(out);
  snprintf(out + used, kLine - used, format, a, b);
}

/* What the fixture wrote for libvocrel itself: status, result, N-best list. */
static void Outcome(void* h, const int16_t* samples, size_t count, char* out) {
  out[0] = '\0';
  int32_t status = Vsr_StartRecognition(h);
  for (size_t at = 0; (status == 0 || status == kContinue || status == kNoFrame) && at < count; at += kBlock) {
    status = Vsr_AddSample(h, samples + at, (int32_t)(count - at < kBlock ? count - at : kBlock));
  }
  Put(out, "status %ld", status == kNoFrame ? kContinue : status, 0);
  uint16_t prefix[128] = {0}, main[128] = {0}, suffix[128] = {0};
  int32_t lengths[3] = {128, 128, 128}, ids[3] = {-1, -1, -1};
  if (status == 0 &&
      Vsr_GetResultEx(h, prefix, &lengths[0], &ids[0], main, &lengths[1], &ids[1], suffix, &lengths[2], &ids[2]) == 0) {
    Put(out, " result %ld ", ids[1], 0);
    for (int i = 0; i < 127 && main[i] != 0; ++i) Put(out, "%c", main[i], 0);
  }
  for (int32_t rank = 0; rank < 16; ++rank) {
    uint16_t name[128] = {0};
    int32_t length = 128, id = -1;
    const int32_t score = Vsr_GetNBest(h, rank, name, &length, &id, 1);
    if (score == kNoRank) break;
    Put(out, " nbest %ld@%ld", id, score);
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <fixture directory>\n", argv[0]);
    return 2;
  }
  const char* dir = argv[1];
  struct JNINativeInterface_ functions;
  memset(&functions, 0, sizeof(functions));
  functions.GetStringLength = GetStringLength;
  functions.GetStringChars = GetStringChars;
  functions.ReleaseStringChars = ReleaseStringChars;
  functions.ExceptionClear = ExceptionClear;
  JNIEnv env = &functions;

  char path[1024];
  snprintf(path, sizeof(path), "%s/lib", dir);
  FakeString libraries = Text(path);
  snprintf(path, sizeof(path), "%s/data", dir);
  FakeString data = Text(path);
  Check(Java_com_sarvex_engine_VCUtil_specifyLanguage__S(&env, NULL, 0x0409) == 0x0409, "language 0x0409");
  Java_com_sarvex_engine_VCUtil_setLibResDir(&env, NULL, (jstring)&libraries, (jstring)&data);

  /* The command table from the fixture, one word a line, id = line index. */
  static uint16_t names[kMaxCommands][64];
  GrammarEntry table[kMaxCommands];
  int commands = 0;
  snprintf(path, sizeof(path), "%s/commands.txt", dir);
  FILE* list = fopen(path, "r");
  char word[64];
  while (list != NULL && commands < kMaxCommands && fscanf(list, "%63s", word) == 1) {
    for (size_t i = 0; i <= strlen(word); ++i) names[commands][i] = (uint16_t)(unsigned char)word[i];
    table[commands].name = names[commands];
    table[commands].identifier = commands;
    ++commands;
  }
  if (list != NULL) fclose(list);
  Check(commands == kMaxCommands, "twenty commands in the fixture");

  void* lexicon = LexMgr_Create();
  Check(lexicon != NULL, "LexMgr_Create reaches liblexbank");
  void* h = Vsr_CreateRecognizer(NULL, 8000, lexicon, table, commands, NULL, 0, NULL, 0, 0);
  Check(h != NULL, "Vsr_CreateRecognizer reaches libvocrel");
  if (h == NULL || lexicon == NULL) {
    printf("%d passed, %d failed\n", g_passed, g_failed);
    return 1;
  }
  /* The creation table is the first list (category 1). */
  Check(Vsr_GetNumCommandEx(h, 1) == commands, "the engine holds the command table");
  Check(Vsr_DestroyRecognizer(h) == 0, "destroy");

  snprintf(path, sizeof(path), "%s/expected.txt", dir);
  FILE* expected = fopen(path, "r");
  static char line[kLine], got[kLine];
  int utterances = 0;
  while (expected != NULL && fgets(line, sizeof(line), expected) != NULL) {
    line[strcspn(line, "\n")] = '\0';
    int k = -1, skip = 0;
    if (sscanf(line, "%d %63s %n", &k, word, &skip) != 2 || skip <= 0) continue;
    snprintf(path, sizeof(path), "%s/utt_%d.raw", dir, k);
    size_t count = 0;
    int16_t* samples = ReadSamples(path, &count);
    if (samples == NULL || count == 0) {
      Check(0, path);
      free(samples);
      continue;
    }
    /* A recogniser of its own per utterance, as the fixture's direct run. */
    h = Vsr_CreateRecognizer(NULL, 8000, lexicon, table, commands, NULL, 0, NULL, 0, 0);
    if (h == NULL) {
      Check(0, "Vsr_CreateRecognizer again");
      free(samples);
      continue;
    }
    Outcome(h, samples, count, got);
    free(samples);
    Check(Vsr_DestroyRecognizer(h) == 0, "destroy");
    if (strcmp(got, line + skip) != 0) printf("utterance %d (%s):\n  direct: %s\n  bridge: %s\n", k, word, line + skip, got);
    Check(strcmp(got, line + skip) == 0, "the bridge's outcome equals libvocrel's own");
    ++utterances;
  }
  if (expected != NULL) fclose(expected);
  Check(utterances >= kMaxCommands, "every held-out command word compared");
  Check(LexMgr_Destroy(lexicon, 0) == 0, "lexicon destroy");
  printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
