// Answers the message boxes of a run of the real program: every dialog window
// (class "#32770") that appears gets its caption and text recorded, one line
// "msgbox caption=<caption> text=<text>" appended (UTF-8) to the file of the
// first argument, and its OK button pressed. Ends when the file of the second
// argument exists (at most two minutes).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

const wchar_t* g_record = nullptr;

std::string Utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
  return out;
}

BOOL CALLBACK Answer(HWND window, LPARAM) {
  wchar_t class_name[32];
  if (GetClassNameW(window, class_name, 32) == 0 || wcscmp(class_name, L"#32770") != 0) return TRUE;
  if (!IsWindowVisible(window)) return TRUE;
  wchar_t caption[512] = {};
  wchar_t text[1024] = {};
  GetWindowTextW(window, caption, 512);
  GetDlgItemTextW(window, 0xFFFF, text, 1024);
  FILE* file = _wfopen(g_record, L"ab");
  if (file != nullptr) {
    std::fprintf(file, "msgbox caption=%s text=%s\n", Utf8(caption).c_str(), Utf8(text).c_str());
    std::fclose(file);
  }
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  g_record = argv[1];
  for (int i = 0; i < 2400 && GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES; ++i) {
    EnumWindows(Answer, 0);
    Sleep(50);
  }
  return 0;
}
