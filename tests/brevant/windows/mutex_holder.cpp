// Holds the autorun program's single-instance mutex until the file named by
// its argument exists (at most a minute). Prints "held" once it owns it.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Auniquenmenotvuzozad");
  if (mutex == nullptr) return 1;
  std::printf("held\n");
  std::fflush(stdout);
  for (int i = 0; i < 1200 && GetFileAttributesW(argv[1]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
  CloseHandle(mutex);
  return 0;
}
