/*
 * Opens a map into a set of content objects and passes spatial queries on to them.
 * LoadSectionOffsets looks up where the sections lie; OpenContent then builds an object for each
 * section group that is present, reading from one shared header stream; dataset codes and the
 * search timestamp follow. An optional group that is absent leaves its pointer null, which the
 * queries and getters check for. Objects built before a failure stay in the members until Close,
 * which the destructor also calls.
 */
#include "libqeld/map/map_file.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "libqeld/map/names_reader.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/settlements/iterator.h"
#include "libqeld/map/units.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/epa/epa_reader.h"
#include "libqeld/map/language_code.h"
#include "libqeld/map/maneuvers/file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/navigation/file.h"
#include "libqeld/map/search_file.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/map/weights/file.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace map {

namespace {

// Search sections and codebooks, all required, in lookup order.
constexpr int32_t kSearchSections[] = {14, 15, 16, 17, 18, 25, 26, 27, 28, 32, 33, 34, 35, 31, 39, 40, 50, 51,
                                       52, 53, 41, 19, 20, 21, 22, 23, 24, 29, 30, 36, 37, 38, 42, 43, 44, 45,
                                       46, 54, 55, 56, 57, 58};
constexpr int32_t kWeightsSections[] = {MapFile::kWeightsHeader, MapFile::kWeightsLoi, MapFile::kWeightsData};

// The ".erh" and ".hsc" section of each routing variant.
constexpr int32_t kHnrSections[hnr::kVariantCount][2] = {{4, 7}, {5, 8}, {6, 9}};

// Deletes the elements, then the array, and clears the caller's pointer, so a second call does
// nothing. Null slots of absent variants are harmless to delete.
template <class T>
void FreeArray(T*** array) {
  if (*array == nullptr) return;
  for (uint32_t i = 0; i < hnr::kVariantCount; ++i) delete (*array)[i];
  memory::MemoryManager::GetInstance()->Free(*array);
  *array = nullptr;
}

template <class T>
ErrorType AllocateArray(T*** array) {
  *array = static_cast<T**>(memory::MemoryManager::GetInstance()->Alloc(hnr::kVariantCount * sizeof(T*)));
  if (*array == nullptr) return kErrNoMemory;
  // The slots must be null from the start: FreeArray deletes them all, even when opening stopped
  // before some were filled.
  for (uint32_t i = 0; i < hnr::kVariantCount; ++i) (*array)[i] = nullptr;
  return kErrNone;
}

uint32_t Larger(uint32_t a, uint32_t b) { return a > b ? a : b; }

}  // namespace

// With every pointer null, Close can run on an object that was never opened.
MapFile::MapFile(const uint16_t& product_id)
    : BaseMapFile(product_id), complexLayer_(nullptr), simplexLayer_(nullptr), hnrFiles_(nullptr),
      shortcutFiles_(nullptr), maneuversFile_(nullptr), settlementsFile_(nullptr), navigationFile_(nullptr),
      weightsFile_(nullptr),
      primaryLanguageId_(kNoLanguage), secondaryLanguageId_(kNoLanguage), searchFile_(nullptr),
      searchTimestamp_(0), leftHandTraffic_(false) {}

MapFile::~MapFile() { Close(); }

// The first section decides whether the group exists. When it is not found, the rest is not tried
// and the result is success. When it is found, the rest becomes required: a header without its
// data section returns kErrNotFound.
ErrorType MapFile::LoadSectionGroup(epa::EpaReader* reader, int32_t first, const int32_t* rest,
                                    uint32_t rest_count) {
  ErrorType error_ck = LoadSection(reader, first);
  if (error_ck == kErrNotFound) return kErrNone;
  for (uint32_t i = 0; i < rest_count && error_ck == kErrNone; ++i) error_ck = LoadSection(reader, rest[i]);
  return error_ck;
}

ErrorType MapFile::LoadSectionOffsets() {
  ErrorType error_ck = BaseMapFile::LoadSectionOffsets();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  epa::EpaReader reader(GetHeaderStream());
  error_ck = ConstructHeaderReader(&reader);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // Routing: the fastest pair is required, the other two pairs are keyed
  // on their ".erh" entry.
  error_ck = LoadSection(&reader, kHnrSections[hnr::kVariantFastest][0]);
  if (error_ck == kErrNone) error_ck = LoadSection(&reader, kHnrSections[hnr::kVariantFastest][1]);
  // The address of the second column serves as a list of one, so a pair with its first section
  // must have the second too.
  if (error_ck == kErrNone) error_ck = LoadSectionGroup(&reader, kHnrSections[0][0], &kHnrSections[0][1], 1);
  if (error_ck == kErrNone) error_ck = LoadSectionGroup(&reader, kHnrSections[2][0], &kHnrSections[2][1], 1);
  static constexpr int32_t kManeuversRest[] = {kManeuversLoi, kManeuversData};
  if (error_ck == kErrNone) error_ck = LoadSectionGroup(&reader, kManeuversHeader, kManeuversRest, 2);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);

  libutils::VornString<> side;
  error_ck = reader.GetProperty("driving_side", &side);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // The text has to be exactly the one byte L; a value such as Left or a lower-case l counts as
  // right-hand traffic.
  leftHandTraffic_ = side.GetByteLength() == 1 && side.GetText()[0] == 'L';

  for (int32_t id : kSearchSections) {
    error_ck = LoadSection(&reader, id);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  static constexpr int32_t kSettlementsRest[] = {48, 49};
  static constexpr int32_t kNavigationRest[] = {kNavigationLoi, kNavigationData};
  error_ck = LoadSectionGroup(&reader, kSettlementsHeader, kSettlementsRest, 2);
  if (error_ck == kErrNone) error_ck = LoadSectionGroup(&reader, kNavigationHeader, kNavigationRest, 2);
  // error_ck still carries the result of the groups above, so the test inside the loop also keeps
  // their failure from being overwritten.
  for (int32_t id : kWeightsSections) {
    if (error_ck == kErrNone) error_ck = LoadSection(&reader, id);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// The steps build on each other and stop at the first failure. The content needs the section
// offsets and the header stream, so the base class has to open first.
ErrorType MapFile::Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) {
  ErrorType error_ck = BaseMapFile::Open(path, mode, base_offset);
  if (error_ck == kErrNone) error_ck = OpenContent();
  if (error_ck == kErrNone) error_ck = LoadConnectivityInformation();
  if (error_ck == kErrNone) error_ck = ReadTimestamp();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Each object is stored in its member before its Construct runs, so one that fails half-way is
// still deleted by Close. The members are assigned without deleting what they held, so Close has
// to come between two runs.
ErrorType MapFile::OpenContent() {
  complexLayer_ = new RoadMapLayer(RoadMapLayer::kKindComplex);
  if (complexLayer_ == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
  ErrorType error_ck = complexLayer_->Construct(this);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  simplexLayer_ = new RoadMapLayer(RoadMapLayer::kKindSimplex);
  if (simplexLayer_ == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
  error_ck = simplexLayer_->Construct(this);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);

  searchFile_ = new SearchFile();
  if (searchFile_ == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
  error_ck = searchFile_->Construct(this);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);

  io::DataCacheIStream* header = GetHeaderStream();
  if (GetSectionOffset(kManeuversHeader) != kNoSection) {
    maneuversFile_ = new maneuvers::File(this);
    if (maneuversFile_ == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
    // The header stream is shared by all the objects built here. Each Construct reads from the
    // current position, so its Seek must come directly before it.
    error_ck = header->Seek(static_cast<uint32_t>(GetSectionOffset(kManeuversHeader)));
    if (error_ck == kErrNone) error_ck = maneuversFile_->Construct(header);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  error_ck = OpenRouting();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);

  // Close does not touch this list, so when the object is opened again it is already constructed
  // and is used as it stands.
  error_ck = languages_.IsConstructed() ? kErrNone : languages_.Construct();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  LanguageCode* language_code = LanguageCode::Instance();
  if (language_code == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
  error_ck = language_code->GetDefaultLanguageCodes(this, &primaryLanguageId_, &secondaryLanguageId_, &languages_);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);

  if (GetSectionOffset(kSettlementsHeader) != kNoSection) {
    settlementsFile_ = new settlements::File(this);
    if (settlementsFile_ == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
    error_ck = header->Seek(static_cast<uint32_t>(GetSectionOffset(kSettlementsHeader)));
    if (error_ck == kErrNone) error_ck = settlementsFile_->Construct(header);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }

  if (GetSectionOffset(kNavigationHeader) != kNoSection) {
    navigationFile_ = new navigation::File(this);
    if (navigationFile_ == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
    error_ck = header->Seek(static_cast<uint32_t>(GetSectionOffset(kNavigationHeader)));
    if (error_ck == kErrNone) error_ck = navigationFile_->Construct(header);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  // Built without testing the offset, because LoadSectionOffsets already fails when a weights
  // section cannot be loaded.
  weightsFile_ = new weights::File(this);
  if (weightsFile_ == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
  error_ck = header->Seek(static_cast<uint32_t>(GetSectionOffset(kWeightsHeader)));
  if (error_ck == kErrNone) error_ck = weightsFile_->Construct(header);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Fills two parallel arrays indexed by variant. The two sections of a variant are tested
// separately, and an absent one leaves a null slot, which the getters hand out as it is.
ErrorType MapFile::OpenRouting() {
  // If the second allocation fails, the first array stays in its member and Close frees it.
  if (AllocateArray(&hnrFiles_) != kErrNone || AllocateArray(&shortcutFiles_) != kErrNone) {
    QELD_RETURN_ERROR(kErrNoMemory);
  }
  io::DataCacheIStream* header = GetHeaderStream();
  for (uint32_t variant = 0; variant < hnr::kVariantCount; ++variant) {
    const int32_t erh = GetSectionOffset(kHnrSections[variant][0]);
    const int32_t hsc = GetSectionOffset(kHnrSections[variant][1]);
    ErrorType error_ck = kErrNone;
    if (erh != kNoSection) {
      hnrFiles_[variant] = new hnr::File();
      if (hnrFiles_[variant] == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
      error_ck = header->Seek(static_cast<uint32_t>(erh));
      if (error_ck == kErrNone) error_ck = hnrFiles_[variant]->Construct(this, header);
    }
    // The error test keeps a failed first file from being hidden by a successful shortcut file of
    // the same variant.
    if (error_ck == kErrNone && hsc != kNoSection) {
      shortcutFiles_[variant] = new hnr::ShortcutFile();
      if (shortcutFiles_[variant] == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
      error_ck = header->Seek(static_cast<uint32_t>(hsc));
      if (error_ck == kErrNone) error_ck = shortcutFiles_[variant]->Construct(this, header);
    }
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

// Splits the text at commas and appends the pieces in order; empty pieces are dropped and blanks
// are kept as part of a code.
ErrorType MapFile::AppendCodes(const libutils::VornString<>& text, CodeList* codes) {
  const char* bytes = text.GetText();
  const uint32_t length = text.GetByteLength();
  uint32_t start = 0;
  // Runs one step past the last byte so that the end of the text closes the final code like a
  // comma would. For "AB,,CD", i = 2 appends AB, i = 3 finds nothing between the commas, and i = 6
  // appends CD. The length test also keeps bytes[length] from being read.
  for (uint32_t i = 0; i <= length; ++i) {
    if (i < length && bytes[i] != ',') continue;
    if (i > start) {
      libutils::VornString<> code;
      if (!code.Assign(bytes + start, i - start)) QELD_RETURN_ERROR(kErrNoMemory);
      ErrorType error_ck = codes->PushBack(code);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
    start = i + 1;
  }
  return kErrNone;
}

ErrorType MapFile::SetDatasetCodes(const char* identifiers, const char* neighbours) {
  // A null Zero() marks a list that has not been constructed yet. LoadConnectivityInformation
  // makes the same test, so either method can be the first to use the lists.
  ErrorType error_ck = datasetIdentifiers_.Zero() == nullptr ? datasetIdentifiers_.Construct() : kErrNone;
  if (error_ck == kErrNone && datasetNeighbours_.Zero() == nullptr) error_ck = datasetNeighbours_.Construct();
  if (error_ck == kErrNone) error_ck = AppendCodes(libutils::VornString<>(identifiers), &datasetIdentifiers_);
  if (error_ck == kErrNone) error_ck = AppendCodes(libutils::VornString<>(neighbours), &datasetNeighbours_);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType MapFile::LoadConnectivityInformation() {
  epa::EpaReader reader(GetHeaderStream());
  ErrorType error_ck = ConstructHeaderReader(&reader);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (datasetIdentifiers_.Zero() == nullptr) error_ck = datasetIdentifiers_.Construct();
  if (error_ck == kErrNone && datasetNeighbours_.Zero() == nullptr) error_ck = datasetNeighbours_.Construct();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // The lists outlive Close, so the codes of a map opened before have to be removed before new
  // ones are appended.
  datasetIdentifiers_.Clear();
  datasetNeighbours_.Clear();
  libutils::VornString<> identifiers;
  // Identifiers are optional: if they cannot be read, the method succeeds with both lists empty.
  // Once they are there, the neighbours property is required and its failure is returned.
  if (reader.GetProperty("dataset_identifiers", &identifiers) != kErrNone) return kErrNone;
  libutils::VornString<> neighbours;
  error_ck = reader.GetProperty("dataset_neighbours", &neighbours);
  if (error_ck == kErrNone) error_ck = AppendCodes(identifiers, &datasetIdentifiers_);
  if (error_ck == kErrNone) error_ck = AppendCodes(neighbours, &datasetNeighbours_);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType MapFile::ReadTimestamp() {
  ErrorType error_ck = ReadHeaderSearchTimestamp(&searchTimestamp_);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Releases the objects in the reverse sense of Open: content first, the base class last. Every
// pointer is cleared after its delete, so a second call is harmless and the getters report nothing
// open. The layers get ReleaseMembers before their delete, which is a call through the pointer and
// therefore needs the null test.
void MapFile::Close() {
  if (complexLayer_ != nullptr) complexLayer_->ReleaseMembers();
  delete complexLayer_;
  complexLayer_ = nullptr;
  if (simplexLayer_ != nullptr) simplexLayer_->ReleaseMembers();
  delete simplexLayer_;
  simplexLayer_ = nullptr;
  FreeArray(&hnrFiles_);
  FreeArray(&shortcutFiles_);
  delete maneuversFile_;
  maneuversFile_ = nullptr;
  delete settlementsFile_;
  settlementsFile_ = nullptr;
  delete navigationFile_;
  navigationFile_ = nullptr;
  delete weightsFile_;
  weightsFile_ = nullptr;
  delete searchFile_;
  searchFile_ = nullptr;
  // Comes last because the objects above were constructed from this map and its header stream.
  BaseMapFile::Close();
}

// Null has three causes here: the map is not open, the variant is out of range, or the map has no
// such section.
hnr::File* MapFile::GetHnrFile(uint32_t variant) const {
  return hnrFiles_ != nullptr && variant < hnr::kVariantCount ? hnrFiles_[variant] : nullptr;
}

hnr::ShortcutFile* MapFile::GetShortcutFile(uint32_t variant) const {
  return shortcutFiles_ != nullptr && variant < hnr::kVariantCount ? shortcutFiles_[variant] : nullptr;
}

// Picks the layer by kind and lets it fill the set. An unknown kind gives kErrNotSupported, while
// a known kind on a map that is not open gives kErrNotConstructed.
ErrorType MapFile::GetLeafSet(const int32_t* layer_kind, const math::CullingInterface2D<int>& box,
                              const uint16_t* mask, LeafSet* leaf_set) {
  RoadMapLayer* layer = nullptr;
  if (*layer_kind == RoadMapLayer::kKindComplex) {
    layer = complexLayer_;
  } else if (*layer_kind == RoadMapLayer::kKindSimplex) {
    layer = simplexLayer_;
  } else {
    return kErrNotSupported;
  }
  if (layer == nullptr) QELD_RETURN_ERROR(kErrNotConstructed);
  // The layer takes the flag by address, hence a named constant. It is true, so neighbouring
  // overlap leaves are requested along with the selected ones.
  static constexpr bool kLoadOverlaps = true;
  ErrorType error_ck = layer->GetLeafSet(box, mask, leaf_set, &kLoadOverlaps);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType MapFile::GetPolygonSet(const int32_t* layer_kind, const math::CullingInterface2D<int>& box,
                                 PolygonLeafList* leaves, PolygonLeafList* covers, const uint64_t* mask) {
  RoadMapLayer* layer = nullptr;
  if (*layer_kind == RoadMapLayer::kKindComplex) {
    layer = complexLayer_;
  } else if (*layer_kind == RoadMapLayer::kKindSimplex) {
    layer = simplexLayer_;
  } else {
    return kErrNotSupported;
  }
  if (layer == nullptr) QELD_RETURN_ERROR(kErrNotConstructed);
  ErrorType error_ck = layer->GetPolygonSet(box, leaves, covers, mask);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType MapFile::GetSettlementSet(const math::CullingInterface2D<int>& box, SettlementLeafList* leaves,
                                    const uint16_t* mask) {
  // A map without settlements answers kErrNotFound, which lets a caller tell it from a box that
  // merely contains none.
  if (settlementsFile_ == nullptr) QELD_RETURN_ERROR(kErrNotFound);
  ErrorType error_ck = settlementsFile_->GetReader()->GetLeafSet(box, mask, leaves);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Keeps up to *capacity settlements nearest to the point, found[i] belonging to distances[i], in
// slot order and not sorted by distance. *count is read before it is changed, so the caller must
// set it, to 0 for a fresh search; entries already counted compete with new ones. Leaves seen for
// the first time are decoded in full and their positions kept; later searches use those positions
// to decide how little has to be decoded.
ErrorType MapFile::FindSettlementCandidates(const units::Point2D& point, const uint32_t* radius,
                                            uint16_t class_mask, settlements::Settlement* found,
                                            const uint32_t* capacity, uint32_t* count,
                                            const libutils::VornString<>* name, uint64_t* distances) {
  if (*radius == 0 || found == nullptr || *capacity == 0) QELD_RETURN_ERROR(kErrArgument);
  // As GetSettlementSet answers for a map without settlements.
  if (settlementsFile_ == nullptr) QELD_RETURN_ERROR(kErrNotFound);
  // Widened to 64 bits so that adding the radius to a coordinate and squaring it cannot overflow.
  const int64_t r = *radius;
  // Brings a box edge back into the 32-bit range: x = 2147483000 with a radius of 1000 gives
  // 2147484000, which becomes 2147483647.
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
  };
  const math::Aabb2D<int> box(clamp(int64_t{point.x} - r), clamp(int64_t{point.y} - r), clamp(int64_t{point.x} + r),
                              clamp(int64_t{point.y} + r));
  // Even the largest radius, 2^32 - 1, has a square that fits in 64 unsigned bits. Distances are
  // compared squared and strictly, so a settlement exactly on the radius is left out.
  const uint64_t r2 = static_cast<uint64_t>(r) * static_cast<uint64_t>(r);
  settlements::Iterator<true> iterator;
  ErrorType error_ck = iterator.Construct(settlementsFile_);
  SearchArrayFiles* arrays = nullptr;
  NamesReader* names = nullptr;
  AreaSettlementNameReader::NameList list;
  libutils::VornString<> folded_query;
  // The name readers are created just for a search by name, and the query is folded once here
  // instead of for every settlement.
  if (error_ck == kErrNone && name != nullptr) {
    folded_query.ToCaseFolded(*name);
    arrays = new SearchArrayFiles();
    names = new NamesReader();
    error_ck = arrays == nullptr || names == nullptr ? kErrNoMemory : list.Construct();
    if (error_ck == kErrNone) error_ck = arrays->Construct(this);
    if (error_ck == kErrNone) error_ck = names->Construct(this, arrays);
  }
  SettlementLeafList leaves;
  if (error_ck == kErrNone) error_ck = leaves.Construct();
  if (error_ck == kErrNone) error_ck = GetSettlementSet(box, &leaves, &class_mask);
  settlements::Settlement settlement;
  static constexpr bool kScaled = true;
  auto squared_distance = [&point](const units::Point2D& at) {
    units::Point2D delta{0, 0};
    // Both components are widened before they are multiplied, since the square of a 32-bit
    // difference can exceed 32 bits.
    units::GetDeltaVector(&delta, point, at, &kScaled);
    return static_cast<uint64_t>(int64_t{delta.x} * delta.x) + static_cast<uint64_t>(int64_t{delta.y} * delta.y);
  };
  // Without a name to test, a settlement not nearer than the farthest of
  // a full array has no slot: neither it nor a leaf of such is looked at.
  // With one, every settlement inside the radius has its names read.
  auto limit_of = [&]() {
    if (name != nullptr || *count < *capacity) return UINT64_MAX;
    uint64_t farthest = 0;
    for (uint32_t i = 0; i < *count; ++i) farthest = std::max(farthest, distances[i]);
    return farthest;
  };
  // Cached, and worked out again after a slot is filled. With capacity 3 and distances 40, 90 and
  // 25 the limit is 90; replacing the 90 by 30 lowers it to 40. While a slot is free it stays at
  // the maximum, which excludes nothing.
  uint64_t limit = limit_of();
  // The decoded settlement, `d2` inside the radius: the name test, then a
  // slot when one is free or it is strictly nearer than the farthest.
  auto offer = [&](uint64_t d2) {
    if (name != nullptr) {
      const ErrorType found_name =
          names->areaSettlementNames.GetName(AreaSettlementNameReader::kSettlement, settlement.id, &list);
      // One equal name is enough, and equality covers the whole text after case folding, so a mere
      // prefix does not match.
      bool equal = false;
      for (const AreaSettlementName& candidate : list) {
        libutils::VornString<> folded;
        folded.ToCaseFolded(candidate.text);
        equal = equal || folded.Compare(folded_query) == 0;
      }
      // When the names were read but none matches, found_name is kErrNone and the search goes on
      // without this settlement; a failed read is returned and ends it.
      if (found_name != kErrNone || !equal) return found_name;
    }
    const int64_t slot =
        snap::KNearestSlotBy(*capacity, *count, d2, [distances](uint32_t i) { return distances[i]; });
    if (slot < 0) return kErrNone;
    // Copied before the distance and the count change, so a failed copy in a free slot is not
    // counted as a result.
    const ErrorType copied = found[slot].DeepCopy(settlement);
    if (copied != kErrNone) return copied;
    distances[slot] = d2;
    if (*count < *capacity) ++*count;
    limit = limit_of();
    return kErrNone;
  };
  std::vector<units::Point2D> seen;
  // Held across the whole loop, because kept points into the positions stored by the file and
  // KeepPositions adds to them. Failures inside leave through the loop condition and not by a
  // return, so that UnlockPositions is reached.
  settlementsFile_->LockPositions();
  // A failed set-up may leave the list unconstructed: no leaf is touched then.
  for (auto* leaf = error_ck == kErrNone ? leaves.First() : nullptr; error_ck == kErrNone && leaf != leaves.Zero();
       leaf = leaf->next) {
    const settlements::File::Positions::Leaf* kept = settlementsFile_->FindPositions(leaf->element);
    if (kept == nullptr) {
      // Decoded in full, its positions kept when it ends without error.
      seen.clear();
      error_ck = iterator.Prepare(leaf->element);
      // All classes are decoded both here and in the branch below, so that index i in the kept
      // positions stands for the same settlement in either pass.
      if (error_ck == kErrNone) error_ck = iterator.Begin(settlements::kAllClasses);
      while (error_ck == kErrNone) {
        error_ck = iterator.Next(&settlement);
        if (error_ck != kErrNone) break;
        // Positions outside the radius are recorded too: the list must cover the full decoding
        // order, and a later search may have another centre.
        seen.push_back(units::Point2D{settlement.x, settlement.y});
        const uint64_t d2 = squared_distance(seen.back());
        if (d2 < r2) error_ck = offer(d2);
      }
      if (error_ck == kErrIteratorEnd) settlementsFile_->KeepPositions(leaf->element, &seen);
    } else if (!kept->items.empty()) {
      const math::Aabb2D<int>& at = kept->box;
      const uint64_t bound = units::ScaledSquaredDistanceBound(point, at.minX, at.minY, at.maxX, at.maxY);
      // Passes over the whole leaf without decoding when the bound for its box already reaches the
      // radius or the current limit.
      if (bound >= r2 || bound >= limit) continue;
      // Decoded only as far as the last settlement within reach.
      bool begun = false;
      uint32_t decoded = 0;
      for (uint32_t i = 0; i < kept->items.size() && error_ck == kErrNone; ++i) {
        const uint64_t d2 = squared_distance(kept->items[i]);
        // The limit is read afresh for each item, as an accepted settlement earlier in this leaf
        // may have lowered it.
        if (d2 >= r2 || d2 >= limit) continue;
        if (!begun) {
          error_ck = iterator.Prepare(leaf->element);
          if (error_ck == kErrNone) error_ck = iterator.Begin(settlements::kAllClasses);
          begun = true;
        }
        // Items can be reached only by decoding those before them. If items 2 and 5 are within
        // reach, the first needs three calls of Next and the second three more, and anything after
        // 5 is left undecoded. When the loop ends, settlement holds item i.
        for (; decoded <= i && error_ck == kErrNone; ++decoded) error_ck = iterator.Next(&settlement);
        if (error_ck == kErrNone) error_ck = offer(d2);
      }
    }
    // Reaching the end of a leaf is normal and must not stop the outer loop; other codes do.
    if (error_ck == kErrIteratorEnd) error_ck = kErrNone;
  }
  settlementsFile_->UnlockPositions();
  // Deleted before arrays, which it was constructed with. Both are null in a search without a
  // name, and this point is passed on failure as well.
  delete names;
  delete arrays;
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Snapping works on complexLayer_ alone. This method and its three siblings add a check that the
// layer exists and return its result unchanged.
ErrorType MapFile::FindSnapCandidatesWithoutNames(const units::Point2D& point, const uint32_t* radius,
                                                  const uint16_t* level_mask, SnapCandidate* candidates,
                                                  const uint32_t* capacity, uint32_t* count,
                                                  geometry::edges::Traffic traffic) {
  if (complexLayer_ == nullptr) QELD_RETURN_ERROR(kErrNotConstructed);
  return complexLayer_->FindSnapCandidatesWithoutNames(point, radius, level_mask, candidates, capacity, count,
                                                       traffic);
}

ErrorType MapFile::FindSnapCandidates(const units::Point2D& point, const uint32_t* radius, const uint16_t* level_mask,
                                      SnapCandidate* candidates, const uint32_t* capacity, uint32_t* count) {
  if (complexLayer_ == nullptr) QELD_RETURN_ERROR(kErrNotConstructed);
  return complexLayer_->FindSnapCandidates(point, radius, level_mask, candidates, capacity, count);
}

ErrorType MapFile::FindNameSnapCandidates(const units::Point2D& point, const uint32_t* radius,
                                          const uint16_t* level_mask, SnapCandidate* candidates,
                                          const uint32_t* capacity, uint32_t* count,
                                          const libutils::VornString<>& name) {
  if (complexLayer_ == nullptr) QELD_RETURN_ERROR(kErrNotConstructed);
  return complexLayer_->FindNameSnapCandidates(point, radius, level_mask, candidates, capacity, count, name);
}

ErrorType MapFile::FindBorderSnapCandidates(const units::Point2D& point, const uint32_t* radius,
                                            BorderNodeCandidate* candidates, const uint32_t* capacity,
                                            uint32_t* count) {
  if (complexLayer_ == nullptr) QELD_RETURN_ERROR(kErrNotConstructed);
  return complexLayer_->FindBorderSnapCandidates(point, radius, candidates, capacity, count);
}

// A map that is not open contains no point.
bool MapFile::Contains(int32_t x, int32_t y) const {
  return complexLayer_ != nullptr && complexLayer_->Contains(x, y);
}

// Defines getters that return the larger value of the two layers, so that a buffer sized by one of
// them suits either layer: 120 and 80 give 120. A layer that is not there counts as 0, and so does
// the result before Open.
#define QELD_LARGER_OF_LAYERS(getter)                                       \
  uint32_t MapFile::getter() const {                                        \
    return Larger(complexLayer_ != nullptr ? complexLayer_->getter() : 0u,  \
                  simplexLayer_ != nullptr ? simplexLayer_->getter() : 0u); \
  }
QELD_LARGER_OF_LAYERS(GetMaxEdgePointCount)
QELD_LARGER_OF_LAYERS(GetGeometryCapacityA)
QELD_LARGER_OF_LAYERS(GetMaxPolygonPathPointCount)
QELD_LARGER_OF_LAYERS(GetMaxPolygonPartCount)
QELD_LARGER_OF_LAYERS(GetMaxLinePointCount)
QELD_LARGER_OF_LAYERS(GetMaxPolygonPointCount)
QELD_LARGER_OF_LAYERS(GetGeometryCapacityB)
#undef QELD_LARGER_OF_LAYERS

}  // namespace map
}  // namespace libqeld
