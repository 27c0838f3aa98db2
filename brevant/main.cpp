// brevant.exe: the Unicode GUI entry of the autorun program.
#include <windows.h>

#include "brevant/autorun.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) { return brevant::RunAutorun(instance); }
