#include "libqeld/map/poi_search_file.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/base_map_file.h"

namespace libqeld {
namespace map {

namespace {

template <class Coder>
ErrorType LoadCodebook(BaseMapFile* file, int32_t section_id, Coder* coder) {
  io::IStreamInterface* stream = nullptr;
  ErrorType error_ck = file->StreamFactory(&stream, section_id);
  if (error_ck == kErrNone) error_ck = coder->Construct();
  if (error_ck == kErrNone) error_ck = coder->LoadCodebook(stream, Coder::kDecodeByTree);
  delete stream;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace

ErrorType PoiSearchFile::Construct(BaseMapFile* file) {
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  ErrorType error_ck = LoadCodebook(file, 80, &dictionaryCharCoder);
  if (error_ck == kErrNone) error_ck = LoadCodebook(file, 81, &namesFlagCoder);
  if (error_ck == kErrNone) error_ck = LoadCodebook(file, 82, &namesLanguageCoder);
  if (error_ck == kErrNone) error_ck = LoadCodebook(file, 83, &infoFlagCoder);
  if (error_ck == kErrNone) error_ck = LoadCodebook(file, 84, &infoAreaFlagCoder);
  if (error_ck == kErrNone) error_ck = LoadCodebook(file, 85, &addressDictionaryCharCoder);
  if (error_ck == kErrNone) error_ck = LoadCodebook(file, 86, &detailsFlagCoder);
  if (error_ck == kErrNone) error_ck = LoadCodebook(file, 87, &detailsTextCoder);
  if (error_ck == kErrNone) error_ck = LoadCodebook(file, 88, &detailsUrlCoder);
  if (error_ck == kErrNone) error_ck = LoadCodebook(file, 89, &detailsPhoneCoder);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld
