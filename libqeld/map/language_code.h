// LanguageCode: the engine's languages. It translates between the user's
// locale (en_GB, zh-Hant-TW), the ISO 639 language codes and the 16-bit
// language ids that map products store (an id is a row of the language
// table), keeps the engine's current locale and its language id, derives the
// compatible locales under which localised resources are looked up, and
// chooses the two languages of a map in which names are shown and searched.
//
// One instance per process, created on first use by Instance() from the
// memory manager and kept until DestroyInstance (engine shutdown). It starts
// with the locale "en" and the language id of English (27); only SetLocale
// and its two variants change it.
//
// The table lookups, the locale texts and the compatible locales are static
// and pure: any thread may call them. The locale and the language id are
// read and replaced under the instance's mutex, so the search side may read
// them while the API side sets a new locale.
//
// Lookups answer "none" as kNoLanguage or an empty text; only list
// operations and decoding answer ErrorType codes, each failure with an error
// line naming the function.
#ifndef LIBQELD_MAP_LANGUAGE_CODE_H_
#define LIBQELD_MAP_LANGUAGE_CODE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/base/singleton.h"
#include "libqeld/container/list.h"
#include "libqeld/container/map.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/threading/locking.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace map {

// One entry of a map's language list, in file order.
struct LanguageCodeDecodeStruct {
  // Flag bits.
  static constexpr uint16_t kFlagDefault = 0x1;      // the map's default language
  static constexpr uint16_t kFlagNames = 0x2;        // a language of the map's names
  static constexpr uint16_t kFlagExtraValue = 0xC;   // an extra value follows

  uint16_t language_id;
  uint16_t flags;
  // Stored without use; 0 when the entry has none.
  uint16_t extra_value;
};

class LanguageCode : public libcommon::base::Base<>, public base::Singleton<LanguageCode> {
 public:
  typedef libutils::VornString<> String;
  typedef container::List<String> StringList;
  typedef container::List<LanguageCodeDecodeStruct> EntryList;
  typedef container::Set<uint16_t> LanguageIdSet;

  static constexpr uint16_t kNoLanguage = 0xFFFF;
  // Rows of the language table; a language id is a row index.
  static constexpr uint16_t kLanguageCount = 143;
  static constexpr uint16_t kEnglishId = 27;
  // The map file's section that holds its language list.
  static constexpr int32_t kLanguageListSection = 31;

  // The process-wide instance (null only when the memory manager refuses it).
  static LanguageCode* Instance() { return GetInstance(); }

  LanguageCode();
  virtual ~LanguageCode();

  // --- Table lookups: each scans from row 0 and stops at the first hit.

  // The row whose ISO 639-1 code equals `text` exactly (case-sensitive).
  static uint16_t GetLanguageIdFromISO639_1(const String& text);
  // The first row with a non-empty ISO 639-2 list that contains `text` as a
  // substring; `iso639_1` (may be null) then receives that row's ISO 639-1
  // code and is left alone when no row matches.
  static uint16_t GetLanguageIdFromISO639_2(const String& text, String* iso639_1);
  // The first row whose map language code contains `text` as a substring.
  static uint16_t GetLanguageIdFromMapLanguageCode(const String& text);
  // The ISO 639-1 code of the first row with a non-empty ISO 639-2 list
  // containing `text`, or empty.
  static String GetISO639_1FromISO639_2(const String& text);
  // Clears `out`; for the first row whose ISO 639-1 code equals the
  // lower-cased `text`, appends each code of its ISO 639-2 list in order.
  static ErrorType GetAllISO639_2FromISO639_1(const String& text, StringList* out);

  // The row's ISO 639-1 code, its map language code, and the first three
  // letters of its ISO 639-2 list (empty when shorter); empty beyond the table.
  static String GetISO639_1(uint16_t id);
  static String GetMapLanguageCode(uint16_t id);
  static String GetISO639_2(uint16_t id);

  // Every code point through UnicodeToLower / UnicodeToUpper.
  static String ToLower(const String& text);
  static String ToUpper(const String& text);

  // --- Locales.

  // "-" becomes "_"; the pieces between "_" (empty ones dropped) are joined
  // with "_", the first lower-cased, the second upper-cased, the rest as they
  // are; then the compatible-locale replacements (zh_HANT_TW, zh_HANT_HK and
  // zh_HANT become zh_TW, zh_HANS becomes zh_CN). en-gb gives en_GB.
  static String NormalizeLocale(const String& locale);
  // Clears `out` and appends the pieces of the normalised locale.
  static ErrorType SplitLocale(const String& locale, StringList* out);
  // The language of the locale's first piece: two bytes through
  // GetLanguageIdFromISO639_1, three through GetLanguageIdFromISO639_2; no
  // piece or another length gives kNoLanguage. `iso639_1` (may be null)
  // receives the found row's ISO 639-1 code.
  static uint16_t GetMainLanguageIdFromGenericLocale(const String& locale, String* iso639_1);
  // The locales under which resources for `locale` are looked up, most
  // specific first: the locale without its last piece, again, ... down to its
  // first piece, then the same levels written in the other ISO 639 standard
  // from the shortest to the longest. pt-BR gives pt, por_BR, por.
  static ErrorType ConvertLocaleIntoCompatibleLocales(const String& locale, StringList* out);

  // Stores the normalised locale and its main language id.
  void SetLocale(const String& locale);
  // Stores the normalised text as the locale, the id from
  // GetLanguageIdFromISO639_1 of the text as given.
  void SetLocaleFromISO639_1(const String& text);
  // Stores the normalised text as the locale, then the id from
  // GetLanguageIdFromISO639_2, whose row's ISO 639-1 code replaces the locale
  // when a row is found.
  void SetLocaleFromISO639_2(const String& text);
  String GetLocale() const;
  uint16_t GetLanguageId() const;
  uint16_t GetEnglishId() const { return english_id_; }

  // --- The languages of a map.

  // Decodes the language list of a section stream (position 0 is the
  // section's first byte) into `out`, in file order. Counts and positions
  // that the stream cannot hold give kErrBadStream.
  static ErrorType DecodeLanguageList(io::IStreamInterface* section, EntryList* out);

  // The primary and secondary language of a map from the language list in
  // `section`: the current language when the map has it, else the best
  // substitute. Both come out kNoLanguage when the list is empty. When
  // `name_languages` is given it is cleared and receives the id of every
  // entry flagged as a language of the map's names.
  ErrorType GetDefaultLanguageCodesFromSection(io::IStreamInterface* section, uint16_t* primary,
                                               uint16_t* secondary, LanguageIdSet* name_languages);

  // The same for a map file: opens its language-list section through
  // `file->StreamFactory(io::IStreamInterface**, int32_t)`, decodes it and
  // frees the stream.
  template <class MapFile>
  ErrorType GetDefaultLanguageCodes(MapFile* file, uint16_t* primary, uint16_t* secondary,
                                    LanguageIdSet* name_languages);

 private:
  // The row's group mark (1 beyond the table).
  static uint8_t GetGroupMark(uint16_t id);
  // The walk of ConvertLocaleIntoCompatibleLocales over a normalised locale:
  // the shorter locales go to `first`, the other-standard forms to
  // `fallback`, shortest level first.
  static ErrorType ConvertLocaleIntoCompatibleLocalesRecursive(const String& locale, StringList* first,
                                                               StringList* fallback);
  // Replaces the locale and the id under the mutex.
  void Store(const String& locale, uint16_t language_id);

  threading::MutexLock lock_;
  String locale_;
  uint16_t language_id_;
  const uint16_t english_id_;
};

template <class MapFile>
ErrorType LanguageCode::GetDefaultLanguageCodes(MapFile* file, uint16_t* primary, uint16_t* secondary,
                                                LanguageIdSet* name_languages) {
  *primary = kNoLanguage;
  *secondary = kNoLanguage;
  io::IStreamInterface* section = nullptr;
  ErrorType error_ck = file->StreamFactory(&section, kLanguageListSection);
  if (error_ck != kErrNone) {
    delete section;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = GetDefaultLanguageCodesFromSection(section, primary, secondary, name_languages);
  delete section;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_LANGUAGE_CODE_H_
