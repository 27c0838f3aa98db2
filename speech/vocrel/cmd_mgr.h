// The command manager of one recogniser: the commands of the four categories
// (1 stand-alone, 2 prefix, 4 suffix, 8 main word), each a UTF-16 name, the
// caller's 32-bit identifier and a run of consecutive word models in the
// decoder's command table, kept in step with that table: entries are ordered
// by category and, within one, in the order of adding, exactly as the
// decoder orders its word models.
//
// Word models come from the lexicon's pronunciations (reached only through
// the function table at the head of the lexicon handle), from stored state
// lists, or from one trained state list (speaker-dependent, kind 2).
//
// Owned by the recogniser; one thread at a time; no logging. Every add stops
// at kCmdMgrMaxCommands so the 16-bit command count can never wrap.
#ifndef SPEECH_VOCREL_CMD_MGR_H_
#define SPEECH_VOCREL_CMD_MGR_H_

#include <cstdint>

#include "speech/bsr/bsr_string.h"
#include "speech/lexbank/lex_handle.h"
#include "speech/vocrel/decoder.h"

namespace vocrel {

constexpr int32_t kCmdOk = 0;
constexpr int32_t kCmdMissingPart = -1;
constexpr int32_t kCmdEmptyKey = -5;
constexpr int32_t kCmdLanguageMismatch = -7;
constexpr int32_t kCmdEmptyName = -10;
constexpr int32_t kCmdNotFound = -13;
constexpr int32_t kCmdNoPronunciation = -15;
constexpr int32_t kCmdNoLexicon = -18;
constexpr int32_t kCmdBadStateCount = -113;
constexpr int32_t kCmdBadCategory = -119;
constexpr int32_t kCmdTooMany = -120;
constexpr int32_t kCmdNoMemory = -122;

constexpr int32_t kCmdNameMax = 127;              // units kept of a name
constexpr int32_t kCmdLexiconLimit = 60000;       // commands a lexicon add accepts
constexpr int32_t kCmdMaxCommands = 65534;        // commands any add accepts
constexpr int32_t kCmdNoIdentifier = 0x7FFFFFFF;  // identifier of an empty result slot
constexpr uint16_t kCmdCursorEnd = 65535;
constexpr int32_t kCmdMinSdStates = 6;
constexpr int32_t kCmdMaxSdStates = 36;

// Kinds of command.
constexpr uint8_t kCmdKindLexicon = 0;
constexpr uint8_t kCmdKindLexiconOption = 1;
constexpr uint8_t kCmdKindSpeaker = 2;

struct CmdEntry {
  BsrWchar* name;       // owned, at most 127 units
  uint16_t first_word;  // 65535 while none
  int32_t identifier;
  uint8_t word_count;
  uint8_t kind;
};

struct CmdCursor {
  BsrWchar key[kCmdNameMax + 1];
  int32_t identifier;
  int32_t category;
  uint16_t position;
};

struct CmdMgr {
  CmdEntry* entries;
  uint16_t count;
  LexMgrHandle* lexicon;  // not owned
  Decoder* decoder;       // not owned
  int32_t capacity;
  int32_t starts[4];      // first entry of categories 1, 2, 4, 8
  CmdCursor id_by_name, name_by_id, sd_by_name, sd_by_id;
};

// One state list of a command with several word models.
struct CmdStateList {
  int32_t count;
  const int32_t* states;  // set x 1000000 + index
};

// Category value (1, 2, 4, 8) to index 0..3, else -119.
int32_t CmdCategoryIndex(int32_t category);

CmdMgr* CmdMgrCreate(Decoder* decoder);
void CmdMgrDestroy(CmdMgr* m);

int32_t CmdMgrSetLexMgr(CmdMgr* m, LexMgrHandle* lexicon);
int32_t CmdMgrSetActiveLanguage(CmdMgr* m, int32_t first, int32_t second);
int32_t CmdMgrGetAvailableLanguage(CmdMgr* m, uint32_t* out, int32_t capacity);

int32_t CmdMgrGetNumCommand(const CmdMgr* m, int32_t mask);
// Entries [start, end) of one category (index 0..3).
void CmdMgrCategoryRange(const CmdMgr* m, int32_t index, int32_t* start, int32_t* end);

int32_t CmdMgrAddCommand(CmdMgr* m, const BsrWchar* name, int32_t option, int32_t identifier, int32_t category);
int32_t CmdMgrAddCommandWithStateLists(CmdMgr* m, const BsrWchar* name, const CmdStateList* lists,
                                       int32_t list_count, int32_t identifier, int32_t kind, int32_t category);
int32_t CmdMgrAddSDCommand(CmdMgr* m, const BsrWchar* name, const int32_t* states, int32_t count,
                           int32_t identifier, int32_t category);

// Deletion over a mask; a null name or has_identifier false leaves that key out.
int32_t CmdMgrDelCommand(CmdMgr* m, const BsrWchar* name, bool has_identifier, int32_t identifier, int32_t mask);
int32_t CmdMgrRemoveAll(CmdMgr* m, int32_t mask);

// Name output: buffer and length in/out (see the header comment of the .cpp).
int32_t CmdMgrGetCommandByIndex(const CmdMgr* m, int32_t index, BsrWchar* name, int32_t* length,
                                int32_t* identifier, int32_t category);
int32_t CmdMgrGetWordModelName(const CmdMgr* m, int32_t word, BsrWchar* name, int32_t* length,
                               int32_t* identifier);
// Index of the entry owning `word` over the whole list, or -1.
int32_t CmdMgrEntryOfWordModel(const CmdMgr* m, int32_t word);

int32_t CmdMgrGetIDByName(CmdMgr* m, const BsrWchar* name, int32_t* identifier, int32_t category);
int32_t CmdMgrGetIDByNameNext(CmdMgr* m, int32_t* identifier);
int32_t CmdMgrGetNameByID(CmdMgr* m, int32_t identifier, BsrWchar* name, int32_t* length, int32_t category);
int32_t CmdMgrGetNameByIDCurr(CmdMgr* m, BsrWchar* name, int32_t* length);
int32_t CmdMgrGetNameByIDNext(CmdMgr* m, BsrWchar* name, int32_t* length);

// Speaker-dependent lookups; found entries' index is written to `entry`.
int32_t CmdMgrGetSDByID(CmdMgr* m, int32_t identifier, int32_t category, int32_t* entry);
int32_t CmdMgrGetSDByIDCurr(CmdMgr* m, int32_t* entry);
int32_t CmdMgrGetSDByIDNext(CmdMgr* m, int32_t* entry);
int32_t CmdMgrGetSDByName(CmdMgr* m, const BsrWchar* name, int32_t category, int32_t* entry);
int32_t CmdMgrGetSDByNameCurr(CmdMgr* m, int32_t* entry);
int32_t CmdMgrGetSDByNameNext(CmdMgr* m, int32_t* entry);

// The entry's name through the name output convention.
void CmdMgrWriteName(const CmdEntry& e, BsrWchar* name, int32_t* length);
// The states of a word model through the state output convention.
int32_t CmdMgrWriteStates(const CmdMgr* m, int32_t word, int32_t* states, int32_t* count);

int32_t CmdMgrCategoryEntryOfWordModel(const CmdMgr* m, int32_t word, int32_t category);
int32_t CmdMgrCommandIdxToWordModelStartID(const CmdMgr* m, int32_t index, int32_t category);
int32_t CmdMgrCommandIdxNumProns(const CmdMgr* m, int32_t index, int32_t category);

// Grows the entry array so that `extra` more entries fit without growing.
int32_t CmdMgrReserve(CmdMgr* m, int32_t extra);

}  // namespace vocrel

#endif  // SPEECH_VOCREL_CMD_MGR_H_
