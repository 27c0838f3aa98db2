// Thin wrappers over the C heap and byte copies, the floating-point tests and
// zlib's one-shot compression. The memory manager's own heap stands on these;
// none of them allocates engine memory or takes a lock.
#ifndef OSAL_OSAL_MEM_H_
#define OSAL_OSAL_MEM_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* OsalMemAlloc(size_t size);
void OsalMemFree(void* pointer);
void* OsalMemRealloc(void* pointer, size_t size);
void* OsalMemCopy(void* destination, const void* source, size_t count);
void* OsalMemMove(void* destination, const void* source, size_t count);
void* OsalMemSet(void* pointer, int value, size_t count);
void* OsalMemZero(void* pointer, size_t count);

// 1 when the value is not a number, else 0.
int OsalFloatIsNaN(float value);
int OsalDoubleIsNaN(double value);
// 2^-23, the tolerance of float comparisons in the geometry code.
float OsalFloatEpsilon(void);

// zlib compress (default level) / uncompress. `destination_length` holds the
// room on entry and the bytes written on return. 0 on success, 1 on failure.
int OsalCompress(unsigned char* destination, unsigned long* destination_length,
                 const unsigned char* source, unsigned long source_length);
int OsalUncompress(unsigned char* destination, unsigned long* destination_length,
                   const unsigned char* source, unsigned long source_length);

#ifdef __cplusplus
}
#endif

#endif  // OSAL_OSAL_MEM_H_
