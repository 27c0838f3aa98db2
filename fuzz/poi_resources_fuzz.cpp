// Fuzz target: point-of-interest resources products from arbitrary bytes:
// the product opened directly (past the archive seal), its address formats
// read into a formats map and used to format a fixed address, and its
// category tree built, filtered, listed with names and icons and searched
// by words. Counts, offsets and string lengths are hostile: every input must
// end in a result code, never a crash, an access outside the product or a
// leak. Seeds are products written by the test kit's PoiResourcesBuilder
// with AddressFormatsWriter sections.
#include <cstddef>
#include <cstdint>

#include "fuzz/product_input.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/search_result.h"
#include "libqeld/resources/address_format_reader.h"
#include "libqeld/resources/address_formater.h"
#include "libqeld/resources/poi_file.h"
#include "libqeld/resources/poi_resource_searcher.h"
#include "libqeld/resources/poi_resources_manager.h"
#include "platform/android/log_capture.h"

namespace {

using libqeld::kErrNone;
namespace resources = libqeld::resources;

// A house number of every country code the section may name, formatted
// with whatever formats were read.
void FormatAddress(resources::CountryFormatsMap* formats) {
  auto* map_file = new libqeld::map::MapFile(1);
  map_file->SetDefaultLanguageCodes(0, 1);
  auto* result = new libqeld::map::search::HouseNumberSearchResult();
  auto* formater = new resources::AddressFormater(formats);
  if (result->Construct() == kErrNone && formater->Construct(map_file) == kErrNone) {
    result->streetName.Assign("Rua");
    result->houseNumber.text.Assign("1");
    result->houseNumber.language = 0;
    for (const char* area : {"Baixa", "Baixa", "Lisboa", "Portugal"}) {
      libqeld::map::AreaSettlementName name;
      name.text.Assign(area);
      result->areaNames.PushBack(name);
    }
    resources::AddressFormater::String text;
    for (uint16_t code : {0, 1, 620, 999}) {
      formater->GetFormattedAddress(result, code, code % 2 == 0, &text);
      formater->GetFormattedAreaAddress(result, code, &text);
    }
  }
  delete formater;
  delete result;
  map_file->Release();
}

// The category tree over no map files: every filter and visibility, the
// records of the ids found, and a word search.
void Categories(resources::PoiFile* file) {
  auto* manager = new resources::PoiResourcesManager();
  resources::PoiResourcesManager::FileList files;
  resources::PoiResourcesManager::IdList ids;
  resources::PoiResourcesManager::ResultList records;
  if (files.Construct() == kErrNone && ids.Construct() == kErrNone && records.Construct() == kErrNone &&
      manager->Construct(file) == kErrNone && manager->LoadCategoriesInfo(files) == kErrNone) {
    for (int32_t filter = 0; filter <= 6; ++filter) {
      for (int32_t visibility = 0; visibility <= 2; ++visibility) {
        manager->GetCategories(filter, visibility, 1, &files, &ids, true);
        manager->AppendChildCategories(visibility, &ids);
        records.Clear();
        manager->GetCategoriesInfo(ids, 32, &records);
      }
    }
  }
  delete manager;
  auto* searcher = new resources::PoiResourceSearcher();
  resources::PoiResourceSearcher::ResultList results;
  if (results.Construct() == kErrNone && searcher->Construct(file, files) == kErrNone) {
    searcher->Search(resources::PoiResourceSearcher::String("food cafe f"), false, true, &results);
  }
  delete searcher;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = fuzz::ProductInput::Start("poi_resources_fuzz");
  if (!started) return 0;
  fuzz::ProductInput::Scope input(data, size);
  if (!input.ok()) return 0;
  platform::android::LogCapture quiet(false);
  auto* file = new libqeld::resources::PoiFile(1);
  if (file->Open(fuzz::ProductInput::Path(), libqeld::io::kFileModeReadBinary, 0) == libqeld::kErrNone) {
    auto* reader = new libqeld::resources::AddressFormatReader();
    auto* formats = new libqeld::resources::CountryFormatsMap();
    if (reader->Construct(file) == libqeld::kErrNone) reader->GetAllFormats(formats);
    delete reader;
    FormatAddress(formats);
    delete formats;
    Categories(file);
  }
  file->Release();
  return 0;
}
