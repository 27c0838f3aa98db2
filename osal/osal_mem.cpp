/*
 * Forwards heap and byte operations to the C library and one-shot compression to zlib, keeping no
 * state of its own. Results of zlib are reduced to 0 or 1, so callers cannot tell a full
 * destination from damaged data.
 */
#include "osal/osal_mem.h"

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

extern "C" {

void* OsalMemAlloc(size_t size) { return malloc(size); }
void OsalMemFree(void* pointer) { free(pointer); }
void* OsalMemRealloc(void* pointer, size_t size) { return realloc(pointer, size); }
// A count of zero skips memcpy, for which null pointers are undefined even then; OsalMemMove and
// OsalMemSet do the same.
void* OsalMemCopy(void* destination, const void* source, size_t count) {
  return count ? memcpy(destination, source, count) : destination;
}
void* OsalMemMove(void* destination, const void* source, size_t count) {
  return count ? memmove(destination, source, count) : destination;
}
void* OsalMemSet(void* pointer, int value, size_t count) {
  return count ? memset(pointer, value, count) : pointer;
}
void* OsalMemZero(void* pointer, size_t count) { return OsalMemSet(pointer, 0, count); }

// Only a NaN differs from itself, so this test breaks under compiler options that assume there are
// none.
int OsalFloatIsNaN(float value) { return value != value ? 1 : 0; }
int OsalDoubleIsNaN(double value) { return value != value ? 1 : 0; }
float OsalFloatEpsilon(void) { return 1.1920928955078125e-07f; }

int OsalCompress(unsigned char* destination, unsigned long* destination_length,
                 const unsigned char* source, unsigned long source_length) {
  if (destination_length == nullptr) return 1;
  // zlib reads the room from this variable and replaces it with the length produced.
  uLongf length = *destination_length;
  int rc = compress(destination, &length, source, source_length);
  *destination_length = length;
  return rc == Z_OK ? 0 : 1;
}

int OsalUncompress(unsigned char* destination, unsigned long* destination_length,
                   const unsigned char* source, unsigned long source_length) {
  if (destination_length == nullptr) return 1;
  uLongf length = *destination_length;
  int rc = uncompress(destination, &length, source, source_length);
  *destination_length = length;
  return rc == Z_OK ? 0 : 1;
}

}  // extern "C"
