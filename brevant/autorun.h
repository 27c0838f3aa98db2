// The autorun program's entry and decision flow: one instance at a time, the
// log, the CD-ROM kept mounted, config.ini, then the driver update, the sync
// manager and the media player check, and process exit (code 0).
#ifndef BREVANT_AUTORUN_H_
#define BREVANT_AUTORUN_H_

#include <windows.h>

#include "brevant/app.h"

namespace brevant {

// The single-instance mutex.
extern const wchar_t kInstanceMutex[];

// Reads config.ini of the current directory into `app`; false when a value
// is unusable (empty, or an unsafe sync manager file name).
bool readConfig(App* app);

// The decision flow; ends the process with code 0.
[[noreturn]] void InitInstance(App* app);

// The program: returns 0 when the configuration stopped it, otherwise ends
// the process from InitInstance.
int RunAutorun(HINSTANCE instance);

}  // namespace brevant

#endif  // BREVANT_AUTORUN_H_
