// The ints Java holds in place of the bridge's objects (recogniser bridge
// handles, lexicons, digit recognisers, GSM coders). Every native answers its
// int through this one process-wide table, so an int that was released, never
// issued, or names an object of another kind reaches no memory: it reads as a
// null handle.
//
// An int is the slot number plus one in the low 16 bits and the slot's
// generation (1 .. 32767) above them: always positive, never 0. Thread-safe.
#ifndef SPEECH_VOCALBRIDGE_INT_HANDLES_H_
#define SPEECH_VOCALBRIDGE_INT_HANDLES_H_

#include <stdint.h>

namespace speech {
namespace vocalbridge {

enum class HandleKind { kRecognizer = 1, kLexicon, kDigit, kGsm };

// A new int for `object`; 0 when the table is full or `object` is null.
int32_t AddHandle(HandleKind kind, void* object);
// The object of a live int of `kind`, else null.
void* FindHandle(HandleKind kind, int32_t handle);
// Ends a live int of `kind` and answers its object, else null.
void* RemoveHandle(HandleKind kind, int32_t handle);

}  // namespace vocalbridge
}  // namespace speech

#endif  // SPEECH_VOCALBRIDGE_INT_HANDLES_H_
