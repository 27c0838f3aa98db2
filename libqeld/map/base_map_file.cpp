/*
 * Maps section ids to places in a map file and opens streams there. Open prepares the shared file,
 * a header stream and an empty offset table; LoadOptionalSections or LoadRequiredSections then
 * look up entry names through an EPA reader and record offset and size for the ids they find. The
 * StreamFactory calls and the getters read that table, so they report a section as absent until a
 * load has filled it in. Close releases the table and the header stream.
 */
#include "libqeld/map/base_map_file.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/epa/epa_reader.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace map {

namespace {

// Entry names by section id. Names made of a directory and a name text are
// written joined: "search", "search/codebook" and "codebook" in front of the
// names that start with "/". The road layers keep a table of the same
// layout with their layer directory in front of ids 0-3 and 65-67.
constexpr const char* kSectionNames[BaseMapFile::kSectionCount] = {
    // 0-3: points of interest, buildings, store map.
    "header", "idx", "data", "loi",
    // 4-12: road map routing and maneuvers.
    "hnr/shortest.erh", "hnr/fastest.erh", "hnr/pedestrian.erh",
    "hnr/shortest.hsc", "hnr/fastest.hsc", "hnr/pedestrian.hsc",
    "maneuvers/header", "maneuvers/loi", "maneuvers/data",
    // 13: store map country index.
    "ccli",
    // 14-58: road map search sections and their codebooks.
    "search/areatree", "search/streetnames", "search/streetnamesarray", "search/settlementnames",
    "search/settlementnamesarray",
    "search/codebook/names.fgcb", "search/codebook/names.lccb", "search/codebook/streetnames.tccb",
    "search/codebook/areasettlementnames.tccb", "search/codebook/names.rtcb",
    "search/codebook/worddicionary.chcb",
    "search/worddicionary", "search/worddicionaryarray", "search/worddicionary_ref",
    "search/worddicionary_refarray",
    "search/codebook/worddicionary.fgcb", "search/codebook/worddicionary.idccb",
    "search/countriesdata",
    "search/strandsedge", "search/strandsedge.loi", "search/strandsdata", "search/strandsdata.loi",
    "search/codebook/strands.sicb", "search/codebook/strands.sniccb", "search/codebook/strands.saicb",
    "search/geocoding", "search/geocoding.loi",
    "search/streetinfoarray",
    "search/codebook/geocoding.hcb", "search/codebook/geocoding.hncb", "search/codebook/geocoding.rccb",
    "search/codebook/geocoding.sricb", "search/codebook/geocoding.bhnicb",
    "settlements/header", "settlements/idx", "settlements/data",
    "search/postalcode_dicionary", "search/postalcode_dicionaryarray", "search/postalcode",
    "search/postalcode.loi",
    "search/codebook/postalcode.sicb", "search/codebook/postalcode.csicb",
    "search/codebook/postalcode_dictionayy.fgcb", "search/codebook/postalcode_dictionayy.chcb",
    "search/codebook/postalcode_dictionayy.accb",
    // 59-64: navigation content and weights.
    "navigation/header", "navigation/loi", "navigation/data",
    "weights/header", "weights/loi", "weights/data",
    // 65-67: road layer polygons.
    "polygons/header", "polygons/idx", "polygons/data",
    // 68-89: points of interest.
    "search/poi_info", "search/poi_info.loi", "search/poi_compressed_info", "search/poi_compressed_info.loi",
    "search/poi_offline_media", "search/poi_offline_media.loi", "search/poi_categories_info",
    "search/poi_vanity_city", "search/poi_dicionary", "search/poi_dicionaryarray",
    "search/poi_address_dicionary", "search/poi_address_dicionaryarray",
    "search/codebook/poi_dicionary.chcb", "search/codebook/poi_names.fgcb", "search/codebook/poi_names.lccb",
    "search/codebook/poi_info.fgcb", "search/codebook/poi_info.afcb",
    "search/codebook/poi_address_dicionary.chcb", "search/codebook/poi_compressed_flags.fgcb",
    "search/codebook/poi_compressed.tcb", "search/codebook/poi_compressed.uecb",
    "search/codebook/poi_compressed.pfcb",
    // 90-93: landmarks.
    "header", "idx", "data", "landmarks",
    // 94-97: point-of-interest resources.
    "ui/category.icon", "map/category.icon", "category.info", "address_formats",
    // 98-101: traffic.
    "tmc", "tmc.loi", "codebook/tmc.bitscb", "tmc_data",
    // 102-104: speed cameras.
    "header", "idx", "data",
    // 105: unused.
    nullptr,
    // 106-114: address points, standard layout.
    "aptstandard", "aptstandard.loi", "streetidarray",
    "codebook/apt.mecb", "codebook/apt.sicb", "codebook/apt.accb", "codebook/apt.afcb", "codebook/apt.atcb",
    "codebook/apt.ascb",
    // 115-124: address points, generic layout.
    "aptgenericpoints", "aptgenericfeatures", "aptgenericaddressnames", "aptgeneric_dicionary",
    "aptgeneric_dicionaryarray",
    "codebook/aptgeneric_dicionary.chcb", "codebook/aptgeneric.afcb", "codebook/aptgeneric.atcb",
    "codebook/aptgeneric.ascb", "codebook/aptgeneric.lccb",
};

static_assert(sizeof(kSectionNames) / sizeof(kSectionNames[0]) == BaseMapFile::kSectionCount,
              "one entry name per section id");

// The table stores offsets as int32_t; a larger value would turn negative there.
constexpr uint32_t kLargestSectionOffset = 0x7FFFFFFF;

bool IsSectionId(int32_t section_id) { return section_id >= 0 && section_id < BaseMapFile::kSectionCount; }

}  // namespace

BaseMapFile::BaseMapFile(const uint16_t& product_id)
    : products::File(product_id), section_offsets_(nullptr), section_sizes_{}, header_stream_(nullptr),
      file_size_(0) {}

BaseMapFile::~BaseMapFile() { Close(); }

// The id is the index into the table, so the order of the names matters. Names repeat, such as
// "header" for 0, 90 and 102, and don't identify a section by themselves. Null comes back for an
// id out of range and for the unused 105.
const char* BaseMapFile::GetSectionName(int32_t section_id) {
  return IsSectionId(section_id) ? kSectionNames[section_id] : nullptr;
}

// The order matters: the header stream reads through the file opened first, and the table is set
// up last. A failed step leaves what was made before it for Close or the destructor to release.
ErrorType BaseMapFile::Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) {
  ErrorType error_ck = products::File::Open(path, mode, base_offset);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The FileIStream factory opens the file a second time through GetPath(), perhaps long after the
  // argument is gone.
  if (!path_.Assign(path)) {
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  header_stream_ = new io::DataCacheIStream();
  if (header_stream_ == nullptr) {
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = header_stream_->Construct(this, 0);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = LoadSectionOffsets();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Only resets: a new table marks every id absent, and finding sections is left to the load calls.
// An earlier table is freed, so pointers into it end here.
ErrorType BaseMapFile::LoadSectionOffsets() {
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  if (section_offsets_ != nullptr) {
    manager->Free(section_offsets_);
    section_offsets_ = nullptr;
  }
  section_offsets_ = static_cast<int32_t*>(manager->Alloc(kSectionCount * sizeof(int32_t)));
  if (section_offsets_ == nullptr) {
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  for (int32_t i = 0; i < kSectionCount; ++i) {
    section_offsets_[i] = kNoSection;
    section_sizes_[i] = 0;
  }
  return kErrNone;
}

// The pointers are set to null so that the destructor's call after an explicit Close frees nothing
// twice. The header stream goes before the file it reads through.
void BaseMapFile::Close() {
  if (section_offsets_ != nullptr) {
    memory::MemoryManager::GetInstance()->Free(section_offsets_);
    section_offsets_ = nullptr;
  }
  delete header_stream_;
  header_stream_ = nullptr;
  io::SharedFileIStream::Close();
}

int32_t BaseMapFile::GetSectionOffset(int32_t section_id) const {
  if (section_offsets_ == nullptr || !IsSectionId(section_id)) return kNoSection;
  return section_offsets_[section_id];
}

// 0 stands for an absent section but could also be an empty entry; the offset tells the two apart.
// Asking for the offset first also keeps an invalid id away from the size array, which keeps its
// old values after Close.
uint32_t BaseMapFile::GetSectionSize(int32_t section_id) const {
  if (GetSectionOffset(section_id) == kNoSection) return 0;
  return section_sizes_[section_id];
}

// The caller owns the stream, which reads through this object and mustn't outlive it. *out is set
// before Construct, so after a failure there the caller still has a stream to delete. For a
// missing section *out isn't touched, so it should start as null.
ErrorType BaseMapFile::StreamFactory(io::IStreamInterface** out, int32_t section_id) {
  const int32_t offset = GetSectionOffset(section_id);
  if (offset == kNoSection) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  io::DataCacheIStream* stream = new io::DataCacheIStream();
  if (stream == nullptr) {
    *out = nullptr;
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  *out = stream;
  ErrorType error_ck = stream->Construct(this, static_cast<uint32_t>(offset));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Opens the file anew, so the stream has a position of its own. Ownership on success and failure
// is as in the other StreamFactory.
ErrorType BaseMapFile::StreamFactory(io::FileIStream** out, int32_t section_id) {
  const int32_t offset = GetSectionOffset(section_id);
  if (offset == kNoSection) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  // Section offsets count from the shared stream's position 0, which lies
  // at its base offset in the file.
  const uint64_t base_offset = static_cast<uint64_t>(GetBaseOffset()) + static_cast<uint32_t>(offset);
  // The sum is formed in 64 bits and checked before narrowing: base 0xFFFFFF00 plus offset 0x200
  // gives 0x100000100 and is refused, where 32 bits would wrap to 0x100.
  if (base_offset > UINT32_MAX) {
    QELD_ERROR_LINE(kErrInvalidSize);
    return kErrInvalidSize;
  }
  io::FileIStream* stream = new io::FileIStream();
  if (stream == nullptr) {
    *out = nullptr;
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  *out = stream;
  ErrorType error_ck = stream->Open(GetPath(), io::kFileModeReadBinary, static_cast<uint32_t>(base_offset));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType BaseMapFile::ReadHeaderSearchTimestamp(uint32_t* timestamp) {
  epa::EpaReader reader(GetHeaderStream());
  ErrorType error_ck = ConstructHeaderReader(&reader);
  if (error_ck == kErrNone) error_ck = ReadSearchTimestamp(&reader, timestamp);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType BaseMapFile::ConstructHeaderReader(epa::EpaReader* reader) {
  if (header_stream_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  // FindEntryOffset checks entries against this size, so it must be known before a section is
  // loaded; at the initial 0 a non-empty entry would be refused.
  ErrorType error_ck = header_stream_->Size(&file_size_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Earlier readers share the stream and may have left it anywhere.
  error_ck = header_stream_->Seek(0);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = reader->Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType BaseMapFile::LoadSection(epa::EpaReader* reader, int32_t section_id) {
  const char* name = GetSectionName(section_id);
  if (name == nullptr || section_offsets_ == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // Writes straight into the table slots. FindEntryOffset stores results only after its checks, so
  // a failed lookup leaves the slots as they were.
  return FindEntryOffset(reader, name, &section_offsets_[section_id], &section_sizes_[section_id]);
}

ErrorType BaseMapFile::FindEntryOffset(epa::EpaReader* reader, const char* name, int32_t* offset,
                                       uint32_t* size) const {
  epa::EpaFileEntry entry;
  ErrorType error_ck = reader->GetFileEntry(name, &entry);
  // Returned without a trace line because LoadOptionalSections treats a missing entry as normal.
  if (error_ck != kErrNone) return error_ck;
  // The reader adds the data base to the stored offset in 32 bits: an
  // absolute offset below the base has wrapped. The whole entry must lie in
  // the file, and the table holds signed offsets.
  const uint64_t end = static_cast<uint64_t>(entry.offset) + entry.size;
  // An entry may end exactly at the file end: in a file of 1000 bytes, offset 900 with size 100
  // passes and size 101 fails. The 64-bit end can't wrap.
  if (entry.offset < reader->GetDataBase() || end > file_size_ || entry.offset > kLargestSectionOffset) {
    QELD_ERROR_LINE(kErrInvalidSize);
    return kErrInvalidSize;
  }
  *offset = static_cast<int32_t>(entry.offset);
  if (size != nullptr) *size = entry.size;
  return kErrNone;
}

ErrorType BaseMapFile::StartSectionLookup(epa::EpaReader* reader) {
  // The qualified call runs this class's reset even if a derived class overrides the method, so an
  // override may use the load calls without calling itself.
  ErrorType error_ck = BaseMapFile::LoadSectionOffsets();
  if (error_ck == kErrNone) error_ck = ConstructHeaderReader(reader);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Both ends of a range are included, so 65-67 looks up three ids. A missing entry stays marked
// absent. Other errors stop the load, and that includes the kErrArgument for the nameless id 105,
// so ranges have to leave it out.
ErrorType BaseMapFile::LoadOptionalSections(const SectionRange* ranges, size_t count) {
  epa::EpaReader reader(header_stream_);
  ErrorType error_ck = StartSectionLookup(&reader);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (size_t i = 0; i < count; ++i) {
    for (int32_t id = ranges[i].first; id <= ranges[i].last; ++id) {
      error_ck = LoadSection(&reader, id);
      if (error_ck != kErrNone && error_ck != kErrNotFound) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
  }
  return kErrNone;
}

// Here a missing entry ends the load with its error. Sections found before it remain in the table,
// so a filled slot doesn't prove that the load succeeded.
ErrorType BaseMapFile::LoadRequiredSections(const int32_t* section_ids, size_t count) {
  epa::EpaReader reader(header_stream_);
  ErrorType error_ck = StartSectionLookup(&reader);
  for (size_t i = 0; i < count && error_ck == kErrNone; ++i) error_ck = LoadSection(&reader, section_ids[i]);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld
