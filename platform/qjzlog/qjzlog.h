// The phone's per-tag log priority mask. A log call site keeps one cached mask
// byte, initially 0x80 (top bit: not read yet). Before writing it calls
// __qjzlog_init_mask with its tag, -1 and the address of that byte; the
// platform fills the byte and returns the mask. Bits by log priority: 0x02
// debug, 0x04 information, 0x08 warning, 0x10 error.
//
// The platform remembers each byte it filled and rewrites it when the mask of
// its tag changes, so a call site always sees the current mask. On this machine
// every tag starts with all priority bits set; tests and hosts change a tag's
// mask with qjzlog_set_mask. Cached bytes are read and written with atomic
// byte operations, so sites may log from any thread.
#ifndef PLATFORM_QJZLOG_QJZLOG_H_
#define PLATFORM_QJZLOG_QJZLOG_H_

#ifdef __cplusplus
extern "C" {
#endif

enum {
  QJZLOG_MASK_UNREAD = 0x80,
  QJZLOG_MASK_DEBUG = 0x02,
  QJZLOG_MASK_INFO = 0x04,
  QJZLOG_MASK_WARN = 0x08,
  QJZLOG_MASK_ERROR = 0x10,
  QJZLOG_MASK_ALL = 0x7E
};

// `level` is -1 at every call site (the tag's whole mask).
int __qjzlog_init_mask(const char* tag, int level, unsigned char* cached);

// Sets the mask of `tag` (bits above, without the top bit) and refreshes every
// byte cached for it.
void qjzlog_set_mask(const char* tag, int mask);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_QJZLOG_QJZLOG_H_
