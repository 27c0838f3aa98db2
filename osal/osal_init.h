// Start and shutdown of the operating-system layer's process-wide services:
// the thread registry, the network loop, the timer manager with its thread
// "TimerMgrPosix", and the web manager with its thread "curl thread".
//
// Both calls are made on the thread that starts and stops the engine. Between
// a successful OsalInitialize and OsalRelease, threads, timers, sockets with
// callbacks and HTTP transfers work; outside it their functions report
// failure. Log, time, atomics and files work in every state.
#ifndef OSAL_OSAL_INIT_H_
#define OSAL_OSAL_INIT_H_

#ifdef __cplusplus
extern "C" {
#endif

// Runs the start sequence; 1 only when every step succeeded. A failed step
// leaves what was created until OsalRelease. Called again without
// OsalRelease in between it returns 0 (the thread registry exists) and
// changes nothing that runs.
int OsalInitialize(void);
// Stops and joins every registered thread, then tears the services down in
// reverse order. Does nothing when OsalInitialize was not called.
void OsalRelease(void);

#ifdef __cplusplus
}
#endif

#endif  // OSAL_OSAL_INIT_H_
