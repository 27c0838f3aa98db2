/*
 * Decides from version strings in the registry whether the USB driver must be replaced, and
 * replaces it with the one on the CD-ROM. NeedUsbDriverUpgrade only reads; UpdateUsbDriver acts:
 * it copies the installer to a local folder, uninstalls old packages, checks again, runs the
 * installer and deletes the copy. The copy comes first, so a failed copy leaves the installed
 * drivers untouched. Versions are compared with the driver version from the configuration, and App
 * carries that and the log through all steps.
 */
#include "brevant/driver_update.h"

#include <sddl.h>

#include "brevant/portable/paths.h"
#include "brevant/portable/version.h"
#include "brevant/process.h"
#include "brevant/text.h"

namespace brevant {

// The product codes serve twice: as key names under the uninstall keys and as the argument for the
// msiexec uninstall.
const char kDriverPackage30[] = "{6D6664A9-3342-4948-9B7E-034EFE366F0F}";
const char kDriverPackage40[] = "{4CEEE5D0-F905-4688-B9F9-ECC710507796}";
const char kInstallerPackage1[] = "{08208143-777D-4A06-BB54-71BF0AD1BB70}";
const char kInstallerPackage2[] = "{6965F2F4-1CD2-4F42-A8EF-9EF433F9AA72}";
const wchar_t kInstallerCopyFolder[] = L"C:\\TEMP\\QJZDriver";

namespace {

const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char kUninstallKey32[] = "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char kAutoRunKey[] = "SOFTWARE\\QJZ\\QSMAutoRun";

// The uninstall key of `product_code`, in the native view or else the 32-bit
// one; null when neither opens.
HKEY OpenProduct(const char* product_code) {
  HKEY key = nullptr;
  // The first key that opens wins, and the caller must close it.
  for (const char* base : {kUninstallKey, kUninstallKey32}) {
    std::string path = std::string(base) + product_code;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) return key;
  }
  return nullptr;
}

// A string value read into a 128-byte buffer.
bool ReadString(HKEY key, const char* name, std::string* value) {
  char buffer[128] = {};
  // One byte is held back for the terminator, because registry strings may be stored without one.
  // A value over 127 bytes makes the query fail and counts as not read.
  DWORD size = sizeof(buffer) - 1;
  DWORD type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return false;
  }
  // On return size is the number of bytes read. "4.0.1" stored with its terminator gives 6, so
  // buffer[6] is set and the text still ends at buffer[5].
  buffer[size < sizeof(buffer) ? size : sizeof(buffer) - 1] = '\0';
  *value = buffer;
  return true;
}

bool ProductExists(const char* product_code) {
  HKEY key = OpenProduct(product_code);
  if (key == nullptr) return false;
  RegCloseKey(key);
  return true;
}

// "DisplayVersion" of a product: 0 no key, 1 key without the value, 2 read.
int ReadDisplayVersion(const char* product_code, std::string* version) {
  HKEY key = OpenProduct(product_code);
  if (key == nullptr) return 0;
  bool read = ReadString(key, "DisplayVersion", version);
  RegCloseKey(key);
  // The callers tell a missing product from one without a readable version, so the two must stay
  // separate results.
  return read ? 2 : 1;
}

// "DriverVersion" of the autorun key: 0 no key, 1 no value, 2 read.
int ReadAutoRunVersion(std::string* version) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAutoRunKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  bool read = ReadString(key, "DriverVersion", version);
  RegCloseKey(key);
  return read ? 2 : 1;
}

const std::string& Reference(const App& app) { return app.config.Get(kDriverVersion); }

bool IsReparsePoint(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would pass
  // for a link.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Makes the copy folder fresh: an existing one (which any user may have made
// beforehand) is removed, and the new one is open to Administrators and
// SYSTEM only. A link at its place is never followed: false.
bool PrepareCopyFolder(App* app) {
  // Tested before the delete, because DeleteDirectory lists the folder it is given and would work
  // on the link's target.
  if (IsReparsePoint(kInstallerCopyFolder)) return false;
  if (GetFileAttributesW(kInstallerCopyFolder) != INVALID_FILE_ATTRIBUTES &&
      !DeleteDirectory(app, kInstallerCopyFolder)) {
    return false;
  }
  // The result is ignored since the folder often exists already; if it cannot be made, creating
  // the subfolder below fails.
  CreateDirectoryW(L"C:\\TEMP", nullptr);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The P flag keeps permissions of C:\TEMP from being inherited, and OICI passes the two entries
  // on to the files and folders copied in.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
  // Fails if the folder has come back since the delete, so a folder with other permissions is not
  // taken over.
  BOOL created = CreateDirectoryW(kInstallerCopyFolder, &attributes);
  // The conversion allocated the descriptor, and it can go only after CreateDirectoryW has used
  // it.
  LocalFree(descriptor);
  return created != FALSE;
}

}  // namespace

bool CheckQSMOldQjzDriver300026(App* app) {
  // Being installed is enough here; the version of the 3.0 package is not looked at.
  if (ProductExists(kDriverPackage30)) {
    app->log.Printf("[CheckQSMOldQjzDriver300026] QSM OLD QJZ driver 3.0 is installed.\n");
    return true;
  }
  Print("There is no QJZ_Drvier in registry path\n");
  app->log.Printf("[CheckQSMOldQjzDriver300026] QSM OLD QJZ driver 3.0 is not installed.\n");
  return false;
}

bool CheckQSMOldQjzDriver400001(App* app) {
  std::string version;
  int found = ReadDisplayVersion(kDriverPackage40, &version);
  // Stays true when the key or its version is missing; only a version that was read and is not
  // below the reference clears it.
  bool needed = true;
  if (found == 0) {
    Print("There is no QJZ_Drvier in registry path\n");
  } else if (found == 1) {
    Print("[CheckQSMOldQjzDriver400001] There is no DriverVersion in the registry path\n");
  } else {
    app->log.Printf("[CheckQSMOldQjzDriver400001] Check Driver Version = %s\n", version.c_str());
    needed = IsVersionLower(version, Reference(*app));
  }
  app->log.Printf(needed ? "[CheckQSMOldQjzDriver400001] QSM OLD QJZ driver 4.0 is needed to be upgraded.\n"
                         : "[CheckQSMOldQjzDriver400001] QSM QJZ driver 4.0 is not needed to be upgraded.\n");
  return needed;
}

// autorun_key_missing is written only when the key is missing, so the caller must set it to false
// beforehand.
bool CheckNewQjzDrivers(App* app, bool* autorun_key_missing) {
  std::string version;
  int found = ReadAutoRunVersion(&version);
  bool needed = true;
  if (found == 0) {
    app->log.Printf("[CheckNewQJZDrivers] There is no QJZ_Drvier in registry path\n");
    *autorun_key_missing = true;
  } else if (found == 1) {
    app->log.Printf("[CheckNewQJZDrivers] There is no DriverVersion in the registry path\n");
  } else {
    app->log.Printf("[CheckNewQJZDrivers] Check Driver Version = %s\n", version.c_str());
    needed = IsVersionLower(version, Reference(*app));
  }
  app->log.Printf(needed ? "[CheckNewQJZDrivers] QSMAutorun driver is needed to be upgraded.\n"
                         : "[CheckNewQJZDrivers] QSMAutorun driver is not needed to be upgraded.\n");
  return needed;
}

bool IsDriverNeverInstalled(App* app) {
  std::string version;
  int autorun = ReadAutoRunVersion(&version);
  if (autorun == 0) app->log.Printf("[IsDriverNeverInstalled] There is no QSMAutorun QJZ_Drvier in registry path\n");
  if (autorun == 1) app->log.Printf("[IsDriverNeverInstalled] There is no DriverVersion in the registry path\n");
  int package = ReadDisplayVersion(kDriverPackage40, &version);
  if (package == 0) app->log.Printf("[IsDriverNeverInstalled] There is no QSM QJZ_Drvier in registry path\n");
  if (package == 1) app->log.Printf("[IsDriverNeverInstalled] There is no DisplayVersion in the registry path\n");
  // True only if neither version could be read. An autorun key without a value and no package (1
  // and 0) gives true; a readable autorun version (2) gives false whatever the package says.
  return autorun != 2 && package != 2;
}

bool NeedUsbDriverUpgrade(App* app) {
  if (CheckQSMOldQjzDriver300026(app)) {
    app->log.Printf("The USB driver is needed to be upgraded\n");
    return true;
  }
  if (!CheckQSMOldQjzDriver400001(app)) {
    app->log.Printf("The QSM 4.0 USB driver is already existed\n");
    return false;
  }
  bool autorun_key_missing = false;
  bool needed = CheckNewQjzDrivers(app, &autorun_key_missing);
  app->log.Printf(needed ? "The USB driver is needed to be upgraded\n"
                         : "The QSMAutorun USB driver is already existed\n");
  return needed;
}

// The return value says whether this package allows the update, not whether something was removed.
// It is true for an absent package, one without a version and one below the reference, and false
// for a current one.
bool UninstallQSMOldQjzDriver(App* app, const char* product_code, bool* uninstalled) {
  std::string version;
  int found = ReadDisplayVersion(product_code, &version);
  bool installed = found != 0;
  bool wanted = !installed;
  if (found == 1) {
    Print("There is no DriverVersion in the registry path\n");
    wanted = true;
  } else if (found == 2) {
    app->log.Printf("Check Driver Version = %s\n", version.c_str());
    wanted = IsVersionLower(version, Reference(*app));
  }
  // uninstalled is only ever set to true, so one flag can collect the result of several calls. It
  // is set before msiexec starts and so records the attempt, not its success.
  if (installed && wanted) {
    *uninstalled = true;
    app->log.Printf("QSM OLD QJZ driver is installed.\n");
    HANDLE process = StartMsiexecUninstall(product_code);
    if (process != nullptr) {
      app->log.Printf("Start to uninstall QSM OLD qjz driver.\n");
      // Waiting keeps this uninstall from overlapping the next one or the installer. The exit code
      // is not used.
      WaitForExitCode(process);
      app->log.Printf("Uninstall QSM OLD qjz driver finished.\n");
    } else {
      // Saved first, because the print and log calls could change the last error.
      int error = static_cast<int>(GetLastError());
      Print("ShellExecuteEx error = %d\n", error);
      app->log.Printf("UninstallQSMOldQjzDriver(), ShellExecuteEx error = %d\n", error);
    }
  } else if (!installed) {
    app->log.Printf("QSM OLD QJZ driver is not existed\n");
  } else {
    app->log.Printf("QSM OLD QJZ driver is not need to uninstall.\n");
  }
  return wanted;
}

bool UninstallIPT(App* app) {
  const char* code = nullptr;
  const char* success = nullptr;
  // At most one package is removed per call; the second is looked up only if the first is absent.
  if (ProductExists(kInstallerPackage1)) {
    code = kInstallerPackage1;
    success = "[UninstallIPT] Uninstall IPT guid1 success.\n";
  } else if (ProductExists(kInstallerPackage2)) {
    code = kInstallerPackage2;
    success = "[UninstallIPT] Uninstall IPT guid2 success.\n";
  } else {
    app->log.Printf("[UninstallIPT] IPTInstaller is not existed.\n");
    return false;
  }
  HANDLE process = StartMsiexecUninstall(code);
  // A process that could not be started is given -1, so it takes the same failure path as a
  // non-zero exit code.
  long status = process != nullptr ? WaitForExitCode(process) : -1;
  if (status != 0) {
    app->log.Printf("[UninstallIPT] Uninstall IPT failed = %d\n", static_cast<int>(status));
    return false;
  }
  app->log.Printf("%s", success);
  return true;
}

void InstallNewQjzDriver(App* app) {
  // The result is ignored: the new driver is installed whether or not an old installer package was
  // removed.
  UninstallIPT(app);
  app->log.Printf("New Driver Version = %s\n", Reference(*app).c_str());
  HANDLE process = nullptr;
  std::wstring installer = JoinFolder(std::wstring(kInstallerCopyFolder), L"QJZDriverInstaller.exe");
  if (ShellOpen(installer, L"Silent", SW_SHOWNORMAL, &process)) {
    // The launch can succeed without giving a process handle; then there is nothing to wait for
    // and the function returns at once.
    if (process != nullptr) {
      app->log.Printf("Start to execute QJZDriverInstaller.\n");
      WaitAndClose(process);
      app->log.Printf("QJZDriverInstaller is finished.\n");
    }
  } else {
    int error = static_cast<int>(GetLastError());
    Print("ShellExecuteEx error = %d\n", error);
    app->log.Printf("InstallNewQjzDriver(), ShellExecuteEx error = %d\n", error);
  }
}

bool CopyDirectory(App* app, const std::wstring& source, const std::wstring& destination) {
  // An existing destination is accepted. For the top folder that is the normal case, because
  // PrepareCopyFolder has just made it with its permissions.
  if (!CreateDirectoryW(destination.c_str(), nullptr)) {
    DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) {
      app->log.Printf("CreateDirectory() %s failed. error = %d\n", Narrow(destination).c_str(), static_cast<int>(error));
      return false;
    }
    SetFileAttributesW(destination.c_str(), FILE_ATTRIBUTE_ARCHIVE);
  }
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(JoinFolder(source, L"*.*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    app->log.Printf("FindFile err = %d\r\nDir %s\n", static_cast<int>(GetLastError()), Narrow(source).c_str());
    return false;
  }
  bool ok = true;
  do {
    std::wstring name = entry.cFileName;
    // In a do-while loop continue jumps to the condition, so FindNextFileW still moves on to the
    // next entry.
    if (name == L"." || name == L"..") continue;
    std::wstring from = JoinFolder(source, name);
    std::wstring to = JoinFolder(destination, name);
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The first failure ends the loop at every level. What was copied stays behind until the
      // next PrepareCopyFolder removes it.
      ok = CopyDirectory(app, from, to);
    } else if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) {
      app->log.Printf("Cpy err = %d\r\nFile %s\n", static_cast<int>(GetLastError()), Narrow(from).c_str());
      ok = false;
    }
    // Files copied from a CD-ROM keep its read-only attribute; setting only the archive flag
    // clears it, so they can be replaced or deleted later.
    if (ok) SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_ARCHIVE);
  } while (ok && FindNextFileW(find, &entry));
  FindClose(find);
  return ok;
}

// Empties the folder depth first and then removes it, since RemoveDirectoryW takes only empty
// folders. It stops at the first failure and leaves the rest in place.
bool DeleteDirectory(App* app, const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(JoinFolder(folder, L"*.*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_NO_MORE_FILES) {
      if (RemoveDirectoryW(folder.c_str())) return true;
      app->log.Printf("Remove err = %d\r\nDir %s\n", static_cast<int>(GetLastError()), Narrow(folder).c_str());
      return false;
    }
    // A folder that is not there counts as deleted.
    if (error == ERROR_PATH_NOT_FOUND) return true;
    app->log.Printf("FindFile err = %d\r\nDir %s\n", static_cast<int>(error), Narrow(folder).c_str());
    return false;
  }
  bool ok = true;
  do {
    std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring path = JoinFolder(folder, name);
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      // A link inside the folder is removed itself, never followed.
      if (!RemoveDirectoryW(path.c_str())) {
        app->log.Printf("Remove err = %d\r\nDir %s", static_cast<int>(GetLastError()), Narrow(path).c_str());
        ok = false;
      }
    } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ok = DeleteDirectory(app, path);
    } else {
      // DeleteFileW refuses read-only files, so the attribute is cleared first.
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!DeleteFileW(path.c_str())) {
        app->log.Printf("Del err = %d\r\nFile %s", static_cast<int>(GetLastError()), Narrow(path).c_str());
        ok = false;
      }
    }
  } while (ok && FindNextFileW(find, &entry));
  // The search handle keeps the folder in use, so it has to be closed before the folder is
  // removed.
  FindClose(find);
  if (!ok) return false;
  if (!RemoveDirectoryW(folder.c_str())) {
    app->log.Printf("Remove err = %d\r\nDir %s", static_cast<int>(GetLastError()), Narrow(folder).c_str());
    return false;
  }
  return true;
}

void UpdateUsbDriver(App* app) {
  std::wstring source = JoinFolder(app->current_directory, L"QJZDrivers");
  app->log.WPrintf(L"Copy Installer folder from %ls to %ls\n", source.c_str(), kInstallerCopyFolder);
  // The copy is not tried unless the folder could be prepared, and nothing has been uninstalled at
  // this point.
  if (!PrepareCopyFolder(app) || !CopyDirectory(app, source, kInstallerCopyFolder)) {
    app->log.Printf("Copy Installer folder is failed\n");
    return;
  }
  bool uninstalled = false;
  // Both calls are made before their results are combined; inside the condition, a false first
  // result would skip the second package.
  bool wanted_30 = UninstallQSMOldQjzDriver(app, kDriverPackage30, &uninstalled);
  bool wanted_40 = UninstallQSMOldQjzDriver(app, kDriverPackage40, &uninstalled);
  bool autorun_key_missing = false;
  bool installed = false;
  // Both packages must agree that the update is wanted.
  if (wanted_30 && wanted_40 && (CheckNewQjzDrivers(app, &autorun_key_missing) || IsDriverNeverInstalled(app))) {
    // The autorun key was read before this call, so autorun_key_missing describes the state before
    // the installer ran.
    InstallNewQjzDriver(app);
    installed = true;
  }
  // Leaves five seconds between the installer and the deletion of the folder it ran from. The
  // pause also happens when nothing was installed.
  Sleep(5000);
  app->log.WPrintf(L"Delete Installer folder %ls\n", kInstallerCopyFolder);
  DeleteDirectory(app, kInstallerCopyFolder);
  // The replug message is for a replaced driver. On a first installation, with no autorun key and
  // no uninstall attempted, it is left out; if the key existed or an old package was being
  // removed, it is shown.
  if (installed && (!autorun_key_missing || uninstalled)) {
    app->log.WPrintf(L"Please replug USB cable before using the USB functions.\n");
    app->ShowMessage(kTextDriverCaption, kTextReplug, MB_ICONINFORMATION);
  }
}

}  // namespace brevant
