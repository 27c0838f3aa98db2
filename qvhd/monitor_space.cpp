/*
 * Maps machine pages into the daemon and builds the monitor's page tables in them, in one of two
 * formats. MonitorOpsForType picks an operations table; its init attaches a state to the context,
 * segment requests prepare the tables, and mapPage writes entries through windows that stay mapped
 * until release. The short-descriptor builder needs a range segment before it can map a page,
 * while the long-descriptor builder has a fixed range and is ready after init. The world-switch
 * segment needs the context's data page to be set, because it patches that page.
 */
#include "qvhd/monitor_space.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>

#include "platform/qvh/hv_device.h"
#include "qvhd/exit.h"
#include "qvhd/logging.h"
#include "qvhd/qvhkm.h"

namespace qvhd {

// memcpy reads a field at any alignment. The offset is not checked: offset + 4 must stay inside
// the window.
uint32_t WspGet32(const volatile void* wsp, size_t offset) {
  uint32_t value;
  memcpy(&value, const_cast<const uint8_t*>(static_cast<const volatile uint8_t*>(wsp)) + offset, 4);
  return value;
}

uint16_t WspGet16(const volatile void* wsp, size_t offset) {
  uint16_t value;
  memcpy(&value, const_cast<const uint8_t*>(static_cast<const volatile uint8_t*>(wsp)) + offset, 2);
  return value;
}

void WspPut32(void* wsp, size_t offset, uint32_t value) {
  memcpy(static_cast<uint8_t*>(wsp) + offset, &value, 4);
}

void WspPut16(void* wsp, size_t offset, uint16_t value) {
  memcpy(static_cast<uint8_t*>(wsp) + offset, &value, 2);
}

void WspPut8(void* wsp, size_t offset, uint8_t value) { static_cast<uint8_t*>(wsp)[offset] = value; }

namespace {

// mmap needs a page-aligned offset, so the window starts at the page below `ma`. An unaligned `ma`
// gets two pages: 0x80001400 maps 0x2000 bytes from 0x80001000 and returns window + 0x400.
uint8_t* MapWindow(int device, uint32_t ma, int protection) {
  uint32_t page = ma & ~(kPageSize - 1);
  size_t length = (ma == page) ? kPageSize : 2 * kPageSize;
  void* window = platform::qvh::HvDevice().Mmap(nullptr, length, protection, MAP_SHARED, device,
                                                static_cast<off_t>(page));
  if (window == MAP_FAILED) QVHD_FATAL("mapma");
  return static_cast<uint8_t*>(window) + (ma - page);
}

}  // namespace

uint8_t* MapMA(int device, uint32_t ma) { return MapWindow(device, ma, PROT_READ | PROT_WRITE); }

uint8_t* MapMAReadOnly(int device, uint32_t ma) { return MapWindow(device, ma, PROT_READ); }

// Works out the window length from the address, by the same alignment test as MapWindow, so the
// caller must pass back the exact pointer it was given.
void MapMA_Rel(void* address) {
  uintptr_t at = reinterpret_cast<uintptr_t>(address);
  uintptr_t page = at & ~static_cast<uintptr_t>(kPageSize - 1);
  size_t length = (at == page) ? kPageSize : 2 * kPageSize;
  if (platform::qvh::HvDevice().Munmap(reinterpret_cast<void*>(page), length) != 0) {
    Log(kLogError, "%s: failed to unmap memory: %s\n", "MapMA_Rel", strerror(errno));
    QVHD_FATAL("mapma");
  }
}

namespace {

constexpr uint32_t kSlotBytes = 4u << 20;     // one "lpv" level-2 page per 4 MB
constexpr uint32_t kSectionBytes = 1u << 20;  // one level-1 entry per 1 MB
// 1024 slots of 4 MB cover the whole 32-bit space, so va / kSlotBytes is a valid index for any
// `va`.
constexpr int kLpvSlots = 1024;
constexpr uint32_t kLevel1Bytes = 16384;

void LogWorldSwitch(MonitorContext* context, uint32_t vaddr) {
  Log(kLogNotice, "%s: wsp MA %X\n", "CmdPort", context->wspMpn * kPageSize);
  Log(kLogNotice, "%s:    MVA %X\n", "CmdPort", vaddr);
  Log(kLogNotice, "%s:   KHVA %X\n", "CmdPort", WspGet32(context->wsp, kWspKhva));
}

// ---- "lpv": ARMv7 short descriptors ----

struct LpvSlot {
  // Null marks a slot without a level-2 page; LpvEntry, LpvInsertTables and LpvRelease rely on
  // that.
  uint8_t* window;
  uint32_t mpn;
};

struct LpvState {
  uint32_t start;
  uint32_t end;
  uint8_t* level1;
  uint32_t level1Mpn;
  uint32_t attributeWord;
  uint8_t attributes[3];  // shareability, inner and outer cacheability
  uint8_t flag;
  bool rangeSet;
  LpvSlot slots[kLpvSlots];
};

LpvState* Lpv(MonitorContext* context) { return static_cast<LpvState*>(context->pageTables); }

// Takes bit 10 and bits 6 to 8 from the host's attribute word; bit 9 means read-only and bit 0
// execute-never. A nonzero `special` sets bit 2 in place of the word's two cache bits. With word
// 0x44C, mpn 0x12345, writable and not executable, the entry is 0x1234545F.
uint32_t LpvSmallPage(const LpvState* state, uint32_t mpn, bool writable, bool executable,
                      uint32_t special) {
  uint32_t word = state->attributeWord;
  uint32_t entry = (mpn << 12) | (word & (1u << 10)) | (word & 0x1C0u) | (1u << 4) | (1u << 1);
  if (!writable) entry |= 1u << 9;
  entry |= special != 0 ? (1u << 2) : (word & 0xCu);
  if (!executable) entry |= 1u;
  return entry;
}

uint32_t Get32(const uint8_t* base, size_t offset) {
  uint32_t value;
  memcpy(&value, base + offset, 4);
  return value;
}

void Put32(uint8_t* base, size_t offset, uint32_t value) { memcpy(base + offset, &value, 4); }

void Put64(uint8_t* base, size_t offset, uint64_t value) { memcpy(base + offset, &value, 8); }

uint64_t Get64(const uint8_t* base, size_t offset) {
  uint64_t value;
  memcpy(&value, base + offset, 8);
  return value;
}

// The small-page entry that maps `va`, or null where no table holds it.
uint8_t* LpvEntry(LpvState* state, uint32_t va) {
  if (state == nullptr || !state->rangeSet) return nullptr;
  LpvSlot& slot = state->slots[va / kSlotBytes];
  if (slot.window == nullptr) return nullptr;
  uint32_t section = va / kSectionBytes;
  // A range may start or end inside a slot's 4 MB, and LpvSetRange links no table for the sections
  // outside it. The end is rounded up in 64 bits so that it cannot wrap.
  if (section < state->start / kSectionBytes ||
      section >= (static_cast<uint64_t>(state->end) + kSectionBytes - 1) / kSectionBytes) {
    return nullptr;
  }
  // Example: va 0x00512000 is in slot 1 and section 5, the slot's table 5 % 4 = 1. Its page index
  // is 0x12, so the entry is at byte 1024 + 72 = 1096.
  return slot.window + 1024 * (section % 4) + 4 * ((va / kPageSize) % 256);
}

void LpvInit(MonitorContext* context) {
  LpvState* state = static_cast<LpvState*>(calloc(1, sizeof(LpvState)));
  if (state == nullptr) QVHD_FATAL("monva_lpv");
  context->ops = kLpvOps;
  context->pageTables = state;
  uint8_t record[3];
  Qvhkm_CPUInfo(context->device, &state->attributeWord, record, &state->flag);
  memcpy(state->attributes, record, 3);
  if (state->attributeWord == 0) FatalError("monva_lpv", __LINE__, 4, 2184);
}

// Drops the daemon's windows and the state, not the pinned machine pages. The cleared pointer
// makes a second call return at once.
void LpvRelease(MonitorContext* context) {
  LpvState* state = Lpv(context);
  if (state == nullptr) return;
  for (LpvSlot& slot : state->slots) {
    if (slot.window != nullptr) MapMA_Rel(slot.window);
  }
  if (state->level1 != nullptr) {
    // The level-1 table is one 16 KB window, so it is unmapped by its own length; MapMA_Rel would
    // take it for a single page.
    if (platform::qvh::HvDevice().Munmap(state->level1, kLevel1Bytes) != 0) {
      Log(kLogError, "%s: failed to unmap memory: %s\n", "MapMA_Rel", strerror(errno));
      QVHD_FATAL("mapma");
    }
  }
  free(state);
  context->pageTables = nullptr;
}

bool LpvMapPage(MonitorContext* context, uint32_t va, uint32_t mpn, bool writable,
                bool executable, uint32_t special) {
  LpvState* state = Lpv(context);
  uint8_t* entry = LpvEntry(state, va);
  if (entry == nullptr) return false;
  Put32(entry, 0, LpvSmallPage(state, mpn, writable, executable, special));
  return true;
}

// Gives the frame bits without testing whether the entry is valid; LpvPageMa does test, through
// bit 1, which marks a small page.
uint32_t LpvPageMpn(MonitorContext* context, uint32_t va) {
  const uint8_t* entry = LpvEntry(Lpv(context), va);
  return entry == nullptr ? 0 : Get32(entry, 0) >> 12;
}

uint32_t LpvPageMa(MonitorContext* context, uint32_t va) {
  const uint8_t* entry = LpvEntry(Lpv(context), va);
  if (entry == nullptr) return 0;
  uint32_t value = Get32(entry, 0);
  return (value & 2u) != 0 ? (value & 0xFFFFF000u) : 0;
}

void LpvRange(MonitorContext* context, uint32_t* start, uint32_t* end) {
  LpvState* state = Lpv(context);
  *start = state != nullptr ? state->start : 0;
  *end = state != nullptr ? state->end : 0;
}

// Works once per context: a second range or an empty one is refused. For 0x00500000 to 0x00900000
// it pins level-2 pages for slots 1 and 2 and links sections 5 to 8.
bool LpvSetRange(MonitorContext* context, LpvState* state, uint32_t start, uint32_t end) {
  if (state->rangeSet || end <= start) return false;
  state->start = start;
  state->end = end;
  state->rangeSet = true;
  state->level1Mpn = Qvhkm_LockMPN(context->device, 2, 0);
  void* level1 = platform::qvh::HvDevice().Mmap(nullptr, kLevel1Bytes, PROT_READ | PROT_WRITE,
                                                MAP_SHARED, context->device,
                                                static_cast<off_t>(state->level1Mpn) * kPageSize);
  if (level1 == MAP_FAILED) QVHD_FATAL("mapma");
  state->level1 = static_cast<uint8_t*>(level1);
  // Every 4 MB that holds a section of the range gets its level-2 page, so a
  // range end that is not 4 MB aligned still has tables for its last sections.
  uint64_t last_slot = (static_cast<uint64_t>(end) + kSlotBytes - 1) / kSlotBytes;
  for (uint64_t slot = start / kSlotBytes; slot < last_slot; ++slot) {
    state->slots[slot].mpn = Qvhkm_LockMPN(context->device, 0, 0);
    state->slots[slot].window = MapMA(context->device, state->slots[slot].mpn * kPageSize);
  }
  uint64_t last_section = (static_cast<uint64_t>(end) + kSectionBytes - 1) / kSectionBytes;
  for (uint64_t section = start / kSectionBytes; section < last_section; ++section) {
    // A level-2 page holds four 1 KB tables, one per section: section 5 uses slot 1 at byte 1024.
    // Low bits 01 mark a pointer to a table.
    uint32_t table = state->slots[section / 4].mpn * kPageSize + 1024 * (section % 4);
    Put32(state->level1, 4 * section, (table & 0xFFFFFC00u) | 1u);
  }
  return true;
}

// Lets the monitor reach its own tables: the four level-1 pages go at `vaddr`, then each slot's
// page in slot order from vaddr + 0x4000. Entries written before a failure stay.
bool LpvInsertTables(MonitorContext* context, LpvState* state, uint32_t vaddr) {
  if (!state->rangeSet) return false;
  LogInfo("Inserting L1/L2 tables into the monitor's virtual space at %x.\n", vaddr);
  // Kept in 64 bits so that stepping past the last page gives 0x100000000 and is refused instead
  // of wrapping to 0.
  uint64_t at = vaddr;
  for (uint32_t i = 0; i < 4; ++i, at += kPageSize) {
    if (at > 0xFFFFFFFFu ||
        !LpvMapPage(context, static_cast<uint32_t>(at), state->level1Mpn + i, true, false, 0)) {
      return false;
    }
  }
  for (const LpvSlot& slot : state->slots) {
    if (slot.window == nullptr) continue;
    if (at > 0xFFFFFFFFu ||
        !LpvMapPage(context, static_cast<uint32_t>(at), slot.mpn, true, false, 0)) {
      return false;
    }
    at += kPageSize;
  }
  return true;
}

// Maps the world-switch pages at the KHVA read from the data page and stores the table base and
// attributes there. Run it once per loaded page, since it adds KHVA to two words in place.
bool LpvWorldSwitch(MonitorContext* context, LpvState* state, uint32_t vaddr) {
  if (!state->rangeSet || context->wsp == nullptr) return false;
  LogWorldSwitch(context, vaddr);
  uint8_t* wsp = context->wsp;
  uint32_t khva = WspGet32(wsp, kWspKhva);
  uint32_t wsp_ma = context->wspMpn * kPageSize;
  size_t section = 4 * (khva / kSectionBytes);
  uint32_t old_entry = Get32(state->level1, section);
  uint32_t entry = ((wsp_ma + 2048) & 0xFFFFFC00u) | (old_entry & 0x21Cu) | 1u;
  Put32(state->level1, section, entry);
  // The 1 KB table at byte 2048 of the data page maps the KHVA's pages.
  Put32(wsp, 2048 + 4 * ((khva / kPageSize) % 256),
        LpvSmallPage(state, context->wspMpn, true, false, 0));
  Put32(wsp, 2048 + 4 * (((khva + kPageSize) / kPageSize) % 256),
        LpvSmallPage(state, context->wspMpn + 1, false, true, 0));
  WspPut32(wsp, kWspAttributes, state->attributeWord);
  uint32_t sh = state->attributes[0];
  uint32_t inner = state->attributes[1];
  uint32_t outer = state->attributes[2];
  uint32_t s = (sh == 2 || sh == 3) ? 1 : 0;
  uint32_t nos = sh == 3 ? 1 : 0;
  uint32_t base = state->level1Mpn * kPageSize;
  uint32_t value;
  // Inner cacheability is either the single bit 0 or two bits split over bit 6 (low) and bit 0
  // (high). With shareability 3 and inner and outer 1, the low bits are 0x2B when `flag` is 0 and
  // 0x6A otherwise.
  if (state->flag == 0) {
    value = base | (outer << 3) | (s << 1) | (nos << 5) | (inner != 0 ? 1u : 0u);
  } else {
    value = base | (outer << 3) | ((inner & 1u) << 6) | ((inner >> 1) & 1u) | (s << 1) | (nos << 5);
  }
  WspPut32(wsp, kWspTableBase, value);
  WspPut32(wsp, kWspKhvaWord1, WspGet32(wsp, kWspKhvaWord1) + khva);
  WspPut32(wsp, kWspKhvaWord2, WspGet32(wsp, kWspKhvaWord2) + khva);
  WspPut32(wsp, kWspKhvaEntry, entry);
  return true;
}

bool LpvSegment(MonitorContext* context, uint32_t type, uint32_t vaddr, uint32_t paddr, uint32_t) {
  LpvState* state = Lpv(context);
  if (state == nullptr) return false;
  switch (type) {
    // For this type `vaddr` and `paddr` carry the start and end of the range.
    case kSegmentRange:
      return LpvSetRange(context, state, vaddr, paddr);
    case kSegmentTables:
      return LpvInsertTables(context, state, vaddr);
    case kSegmentWorldSwitch:
      return LpvWorldSwitch(context, state, vaddr);
    default:
      Log(kLogError, "Unsupported segment id %x (%x, %x) in monitor file. Ignoring.\n", type,
          vaddr, paddr);
      return true;
  }
}

// ---- "ve": long descriptors ----

constexpr uint32_t kVeBase = 0xC0000000u;
constexpr uint32_t kVeBlockBytes = 2u << 20;
constexpr int kVeSlots = 512;
// kVeBase + 320 * 2 MB is 0xE8000000 and 24 tables reach 0xEB000000, matching kVeRangeStart and
// kVeRangeEnd. Change them together.
constexpr int kVeFirstTable = 320;
constexpr int kVeTables = 24;
constexpr uint64_t kAccessFlag = 1ull << 10;
constexpr uint64_t kExecuteNever = 1ull << 54;

struct VeSlot {
  uint8_t* window;
  uint32_t mpn;
};

struct VeState {
  VeSlot slots[kVeSlots];
  uint8_t attributes[3];
  uint32_t level1Ma;
  uint32_t level2Ma;
};

VeState* Ve(MonitorContext* context) { return static_cast<VeState*>(context->pageTables); }

uint64_t VeShareability(const VeState* state) {
  return static_cast<uint64_t>(state->attributes[0] & 3u) << 8;
}

// The range test comes first, so the subtraction cannot wrap and the index stays in 320 to 343.
// Example: 0xE8201000 gives slot 321, page index 1 and byte offset 8.
uint8_t* VeEntry(VeState* state, uint32_t va) {
  if (state == nullptr || va < kVeRangeStart || va >= kVeRangeEnd) return nullptr;
  VeSlot& slot = state->slots[(va - kVeBase) / kVeBlockBytes];
  if (slot.window == nullptr) return nullptr;
  return slot.window + 8 * ((va / kPageSize) % 512);
}

// Maps the 4 GB space onto itself in non-executable blocks, except the 48 MB monitor range, whose
// 24 slots get level-3 tables for VeMapPage to fill.
void VeInit(MonitorContext* context) {
  VeState* state = static_cast<VeState*>(calloc(1, sizeof(VeState)));
  if (state == nullptr) QVHD_FATAL("monva_ve");
  context->ops = kVeOps;
  context->pageTables = state;
  Qvhkm_CPUInfo(context->device, nullptr, state->attributes, nullptr);
  state->level2Ma = Qvhkm_LockMPN(context->device, 0, 0) * kPageSize;
  uint8_t* level2 = MapMA(context->device, state->level2Ma);
  state->level1Ma = Qvhkm_LockMPN(context->device, 0, 0) * kPageSize;
  uint8_t* level1 = MapMA(context->device, state->level1Ma);
  uint64_t block = VeShareability(state) | kAccessFlag | kExecuteNever | 1u;
  for (uint64_t i = 0; i < 4; ++i) Put64(level1, 8 * i, block | (i << 30));
  // Replaces the fourth 1 GB block, from 0xC0000000 up, with the level-2 table that splits it into
  // 2 MB parts.
  Put64(level1, 24, static_cast<uint64_t>(state->level2Ma) | 3u);
  for (int i = 0; i < kVeSlots; ++i) {
    if (i >= kVeFirstTable && i < kVeFirstTable + kVeTables) {
      state->slots[i].mpn = Qvhkm_LockMPN(context->device, 0, 0);
      state->slots[i].window = MapMA(context->device, state->slots[i].mpn * kPageSize);
      Put64(level2, 8 * i, static_cast<uint64_t>(state->slots[i].mpn) * kPageSize | 3u);
    } else {
      Put64(level2, 8 * i, block | (kVeBase + static_cast<uint64_t>(i) * kVeBlockBytes));
    }
  }
  MapMA_Rel(level1);
  MapMA_Rel(level2);
}

void VeRelease(MonitorContext* context) {
  VeState* state = Ve(context);
  if (state == nullptr) return;
  for (VeSlot& slot : state->slots) {
    if (slot.window != nullptr) MapMA_Rel(slot.window);
  }
  free(state);
  context->pageTables = nullptr;
}

// `attribute` modulo 8 goes into bits 2 to 4; bit 7 means read-only and bit 54 execute-never. A
// writable, executable page with mpn 0x80000, attribute 0 and shareability 3 gives 0x80000703.
bool VeMapPage(MonitorContext* context, uint32_t va, uint32_t mpn, bool writable,
               bool executable, uint32_t attribute) {
  VeState* state = Ve(context);
  uint8_t* entry = VeEntry(state, va);
  if (entry == nullptr) return false;
  uint64_t value = 3u | ((attribute % 8u) << 2) | VeShareability(state) | kAccessFlag |
                   ((static_cast<uint64_t>(mpn) << 12) & 0xFFFFFFF000ull);
  if (!writable) value |= 1u << 7;
  if (!executable) value |= kExecuteNever;
  Put64(entry, 0, value);
  return true;
}

uint32_t VePageMpn(MonitorContext* context, uint32_t va) {
  const uint8_t* entry = VeEntry(Ve(context), va);
  return entry == nullptr ? 0 : static_cast<uint32_t>((Get64(entry, 0) >> 12) & 0xFFFFFFFu);
}

uint32_t VePageMa(MonitorContext* context, uint32_t va) {
  const uint8_t* entry = VeEntry(Ve(context), va);
  if (entry == nullptr) return 0;
  uint64_t value = Get64(entry, 0);
  return (value & 3u) == 3u ? static_cast<uint32_t>(value) & 0xFFFFF000u : 0;
}

void VeRange(MonitorContext*, uint32_t* start, uint32_t* end) {
  *start = kVeRangeStart;
  *end = kVeRangeEnd;
}

// VeInit has already built the tables, so the world switch is the one type with work to do. Other
// types succeed without effect.
bool VeSegment(MonitorContext* context, uint32_t type, uint32_t vaddr, uint32_t, uint32_t) {
  VeState* state = Ve(context);
  if (state == nullptr) return false;
  if (type == kSegmentWorldSwitch) {
    if (context->wsp == nullptr) return false;
    LogWorldSwitch(context, vaddr);
    WspPut32(context->wsp, kWspLevel1Ma, state->level1Ma);
    WspPut32(context->wsp, kWspLevel2Ma, state->level2Ma);
    // The three attribute bytes go out as two and one, so the byte after them in the page is left
    // alone.
    uint16_t first;
    memcpy(&first, state->attributes, 2);
    WspPut16(context->wsp, kWspAttributes, first);
    WspPut8(context->wsp, kWspAttributeByte, state->attributes[2]);
  } else if (type != kSegmentStub) {
    Log(kLogError, "Unsupported segment id %x in monitor file. Ignoring.\n", type);
  }
  return true;
}

}  // namespace

// Positional initializers: the order must follow the fields of MonitorOps.
const MonitorOps kLpvOps = {LpvInit,    LpvRelease, LpvMapPage, LpvPageMpn,
                            LpvSegment, LpvRange,   LpvPageMa};
const MonitorOps kVeOps = {VeInit,    VeRelease, VeMapPage, VePageMpn,
                           VeSegment, VeRange,   VePageMa};

// Comparing the measured length too refuses prefixes and longer names, such as "lp" or "lpv2".
const MonitorOps* MonitorOpsForType(const char* type, size_t length) {
  size_t used = strnlen(type, length);
  if (used == 3 && strncasecmp(type, "lpv", 3) == 0) return &kLpvOps;
  if (used == 2 && strncasecmp(type, "ve", 2) == 0) return &kVeOps;
  return nullptr;
}

}  // namespace qvhd
