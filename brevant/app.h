// What every step of the autorun program reads: the instance handle (for the
// string table), the log, the configuration and the current directory (the
// CD-ROM's root). Owned by the entry for the whole run; one thread.
#ifndef BREVANT_APP_H_
#define BREVANT_APP_H_

#include <windows.h>

#include <string>

#include "brevant/log.h"
#include "brevant/portable/config.h"

namespace brevant {

struct App {
  HINSTANCE instance = nullptr;
  Log log;
  Config config;
  std::wstring current_directory;

  // Shows the message box of the texts `caption_id` and `text_id`.
  int ShowMessage(UINT caption_id, UINT text_id, UINT type);
};

}  // namespace brevant

#endif  // BREVANT_APP_H_
