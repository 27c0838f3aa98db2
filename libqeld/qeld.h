// The engine's entry points: the plain C functions through which the
// application starts the engine, follows its GL surface, renders frames,
// hands in client messages (when it runs with a message function instead of
// the TCP port) and shuts the engine down.
//
// They create the engine's process-wide objects in a fixed order (platform
// layer, trace registry, memory manager, trace channels, data cache,
// rendering engine, font server, API root) and release them in the reverse
// order; they keep no state of their own besides those objects' holders and
// the request text buffer of QeldProcessMessage.
//
// Threads: none of them takes a lock; the application calls them all from
// its rendering thread, never concurrently. Everything but
// QeldInternalInitialize and QeldOnLowMemory needs a successful
// QeldInternalInitialize first.
#ifndef LIBQELD_QELD_H_
#define LIBQELD_QELD_H_

#include <stdint.h>

#include "platform/visibility.h"

#ifdef __cplusplus
extern "C" {
#endif

// The client's message function: receives every outgoing message page by
// page (the bytes of one page and their count, not NUL-terminated).
typedef void (*QeldMessageCallback)(const char* bytes, int32_t count);

// Starts the engine: `callback` the client's message function (null: the
// engine listens for message connections on TCP port 42000),
// `trace_tokens` a comma-separated list of trace channels to enable (may be
// null), `data_path` the data directory (UTF-8), `memory_megabytes` the
// memory budget. 1 on success; 0 after an error line naming the failed step.
PLATFORM_EXPORT int QeldInternalInitialize(QeldMessageCallback callback, const char* trace_tokens,
                                           const char* data_path, uint32_t memory_megabytes);
// Graphics up (1) or refused (0: already up, or a part failed).
PLATFORM_EXPORT int QeldInitGraphics(void);
// Graphics down, the API objects first while the renderer is still up.
PLATFORM_EXPORT int QeldReleaseGraphics(void);
// Graphics down after the GL context is lost: the renderer first.
PLATFORM_EXPORT int QeldInvalidateGraphics(void);
// One frame: the root's Update, then its Render. Nothing without graphics.
PLATFORM_EXPORT void QeldRender(void);
// Shuts the engine down; QeldInternalInitialize may run again afterwards.
PLATFORM_EXPORT void QeldInternalRelease(void);
// Handles the first line of `text` (up to its line feed) as one request of
// the message protocol; 1 when it was processed without error, else 0.
PLATFORM_EXPORT int QeldProcessMessage(const char* text);
// The memory manager's low-memory handling; the engine's result code
// (libqeld::ErrorType).
PLATFORM_EXPORT int32_t QeldOnLowMemory(void);

#ifdef __cplusplus
}
#endif

#endif  // LIBQELD_QELD_H_
