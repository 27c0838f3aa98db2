// The phone's SQLite extension that installs locale-aware collations.
// register_localized_collators installs the collation "LOCALIZED" on a
// connection: afterwards "ORDER BY x COLLATE LOCALIZED" orders text the way the
// locale orders it (ICU collation for the locale; the root order for an empty
// or unknown locale). `utf16_storage` non-zero registers the collation for
// UTF-16 text, zero for UTF-8. Returns SQLITE_OK (0) on success, else an SQLite
// error code. The collator belongs to the connection and is released when the
// collation is replaced or the connection closes. Same threading rules as the
// connection itself.
#ifndef PLATFORM_SQLITE_ANDROID_SQLITE3_ANDROID_H_
#define PLATFORM_SQLITE_ANDROID_SQLITE3_ANDROID_H_

#include <sqlite3.h>

#ifdef __cplusplus
extern "C" {
#endif

int register_localized_collators(sqlite3* handle, const char* system_locale, int utf16_storage);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_SQLITE_ANDROID_SQLITE3_ANDROID_H_
