// The engine's log sink. Every engine log record (error lines, diagnostics)
// goes through OsalLogPrint: one Android log record per call, debug priority,
// tag "qeld", the text written unchanged (never used as a format). Callable
// from any thread, before the memory manager exists and after it is gone.
#ifndef OSAL_OSAL_LOG_H_
#define OSAL_OSAL_LOG_H_

#ifdef __cplusplus
extern "C" {
#endif

// Returns the log backend's result; callers ignore it.
int OsalLogPrint(const char* text);
// How many records the calling thread has written: a caller that keeps what
// a decoder produced compares it before and after, and keeps nothing whose
// making wrote a record (a record written then would not be written again).
unsigned long long OsalLogRecordCount(void);

#ifdef __cplusplus
}
#endif

#endif  // OSAL_OSAL_LOG_H_
