/*
 * Writes a stopped monitor's registers and memory as an ELF core that gdb can open.
 * WriteMonCoreFileSet opens the diagnostic file and hands it to WriteMonCoreFile, which walks the
 * virtual range through context->ops to group present pages into runs, then goes over the runs to
 * copy them. The headers go out before the pages, so file offsets are worked out from the runs
 * first and checked with Diag_Tell while writing. The monitor's mappings must not change in
 * between, and context->wsp must be set.
 */
#include "qvhd/monitor_core.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "qvhd/exit.h"
#include "qvhd/logging.h"
#include "qvhd/qvhkm.h"

namespace qvhd {
namespace {

constexpr size_t kElfHeaderSize = 52;
constexpr size_t kProgramHeaderSize = 32;
constexpr size_t kPrStatusSize = 148;
constexpr size_t kPrPsInfoSize = 124;
constexpr size_t kAuxvSize = 128;
constexpr size_t kNoteHeaderSize = 12 + 8;  // sizes and type, then "CORE" padded to 8
// The three record sizes are multiples of 4, so no padding is needed between notes. BuildNotes
// must produce exactly this many bytes, as the note header announces them.
constexpr size_t kNotesSize =
    3 * kNoteHeaderSize + kPrStatusSize + kPrPsInfoSize + kAuxvSize;  // 460
constexpr size_t kPrStatusRegisters = 72;  // offset of pr_reg in the ARM record

void Put16(uint8_t* at, uint16_t value) { memcpy(at, &value, 2); }
void Put32(uint8_t* at, uint32_t value) { memcpy(at, &value, 4); }

// Works because the page size is a power of two; with 4096-byte pages 4096 stays 4096 and 4097
// becomes 8192.
uint32_t RoundUp(uint32_t value) { return (value + kPageSize - 1) & ~(kPageSize - 1); }

// Pages next to each other in virtual space; their machine pages may be scattered, so the copy
// maps them one at a time. The offset is filled in once the number of runs is known.
struct Run {
  uint32_t start;  // first page's virtual address
  uint32_t pages;
  uint32_t offset;
};

// True when the page at `ma` holds real memory, false for a placeholder.
bool PageDumpable(MonitorContext* context, uint32_t ma, uint32_t va) {
  const uint8_t* page = MapMAReadOnly(context->device, ma);
  uint32_t first;
  uint32_t last;
  memcpy(&first, page, 4);
  memcpy(&last, page + kPageSize - 4, 4);
  MapMA_Rel(const_cast<uint8_t*>(page));
  if (first == kExcludedFirstWord && last == kExcludedLastWord) {
    Log(kLogWarning, "Physical address %08x (MVA=%08x) cannot be mapped.\n", ma, va);
    return false;
  }
  return true;
}

void AppendNote(std::vector<uint8_t>* notes, uint32_t type, const uint8_t* data, size_t size) {
  uint8_t header[kNoteHeaderSize] = {};
  // The name size counts the terminator (5) while the field takes 8 bytes; the zeroed header
  // supplies the padding, so data starts at byte 20.
  Put32(header, 5);
  Put32(header + 4, static_cast<uint32_t>(size));
  Put32(header + 8, type);
  memcpy(header + 12, "CORE", 5);
  notes->insert(notes->end(), header, header + sizeof header);
  notes->insert(notes->end(), data, data + size);
}

std::vector<uint8_t> BuildNotes(const uint8_t* wsp) {
  uint32_t selector = WspGet32(wsp, kWspRegisterSelector);
  if (selector > 1) FatalError("writemoncorefile", __LINE__, 0, 0);
  size_t area = selector == 0 ? kWspRegisters0 : kWspRegisters1;
  uint32_t words[12];
  for (int i = 0; i < 12; ++i) words[i] = WspGet32(wsp, area + 4 * i);
  // Slots are r0 to r15, then cpsr. The saved words supply no r0, r2, r3 or r12, so these read as
  // zero in the dump, and pc repeats the saved lr.
  uint32_t registers[18] = {};
  registers[16] = words[0];  // cpsr
  registers[1] = words[1];
  for (int i = 0; i < 8; ++i) registers[4 + i] = words[2 + i];
  registers[13] = words[10];
  registers[14] = words[11];
  registers[15] = words[11];
  uint8_t status[kPrStatusSize] = {};
  memcpy(status + kPrStatusRegisters, registers, sizeof registers);

  uint8_t info[kPrPsInfoSize] = {};
  info[0] = 0;                      // pr_state
  info[1] = 'R';                    // pr_sname
  memcpy(info + 28, "vmm", 3);      // pr_fname[16]
  memcpy(info + 44, "vmm", 3);      // pr_psargs[80]

  // Type and value pairs, closed by a pair of zeros; the 32 words fill kAuxvSize exactly.
  static const uint32_t kAuxv[32] = {16, 0x1D7, 6, 4096, 17, 100, 3,  0, 4,  0,          5, 0,
                                     7,  0,     8, 0,    9,  0,   11, 0, 12, 0,          13, 0,
                                     14, 0,     23, 0,   15, 0xBE85C863u,  0, 0};
  uint8_t auxv[kAuxvSize];
  memcpy(auxv, kAuxv, sizeof auxv);

  std::vector<uint8_t> notes;
  AppendNote(&notes, 1, status, sizeof status);
  AppendNote(&notes, 3, info, sizeof info);
  AppendNote(&notes, 6, auxv, sizeof auxv);
  return notes;
}

bool WriteAll(DiagFile* file, const void* data, size_t length) {
  return Diag_Write(file, data, length) == static_cast<ssize_t>(length);
}

}  // namespace

int WriteMonCoreFile(MonitorContext* context, DiagFile* file) {
  uint32_t start = 0;
  uint32_t end = 0;
  context->ops.range(context, &start, &end);
  std::vector<uint8_t> notes = BuildNotes(context->wsp);
  if (Qvhkm_PrepareDump(context->device) < 0) return 0;

  // One walk finds the runs of present pages; the headers follow from them.
  std::vector<Run> runs;
  bool in_run = false;
  start &= ~(kPageSize - 1);
  // A 64-bit counter lets the loop end for a range reaching the top of the address space, where a
  // 32-bit one would wrap to 0.
  for (uint64_t va = start; va < end; va += kPageSize) {
    uint32_t ma = context->ops.pageMa(context, static_cast<uint32_t>(va));
    // Address 0 means no page, and the short circuit keeps it from being mapped. Pages present,
    // present, absent, present give runs of 2 and 1.
    bool present = ma != 0 && PageDumpable(context, ma, static_cast<uint32_t>(va));
    if (present && in_run) {
      ++runs.back().pages;
    } else if (present) {
      runs.push_back(Run{static_cast<uint32_t>(va), 1, 0});
    }
    in_run = present;
  }
  uint32_t headers = 1 + static_cast<uint32_t>(runs.size());
  // One header for the notes and one per run: two runs need 52 + 3 * 32 = 148 bytes, so with
  // 4096-byte pages the notes start at 4096 and memory at 8192. The 460 bytes of notes fit the
  // single page kept for them.
  uint32_t note_offset = RoundUp(static_cast<uint32_t>(kElfHeaderSize + kProgramHeaderSize * headers));
  uint32_t offset = note_offset + kPageSize;
  for (Run& run : runs) {
    run.offset = offset;
    offset += run.pages * kPageSize;
  }

  std::vector<uint8_t> head(kElfHeaderSize + kProgramHeaderSize * headers, 0);
  uint8_t* elf = head.data();
  memcpy(elf, "\x7f" "ELF", 4);
  elf[4] = 1;  // 32-bit
  elf[5] = 1;  // little-endian
  elf[6] = 1;  // version
  Put16(elf + 16, 4);   // ET_CORE
  Put16(elf + 18, 40);  // EM_ARM
  Put32(elf + 20, 1);
  Put32(elf + 28, static_cast<uint32_t>(kElfHeaderSize));
  Put16(elf + 40, static_cast<uint16_t>(kElfHeaderSize));
  Put16(elf + 42, static_cast<uint16_t>(kProgramHeaderSize));
  Put16(elf + 44, static_cast<uint16_t>(headers));
  uint8_t* note = elf + kElfHeaderSize;
  Put32(note, 4);  // PT_NOTE
  Put32(note + 4, note_offset);
  Put32(note + 16, static_cast<uint32_t>(kNotesSize));
  Put32(note + 28, 1);
  for (size_t i = 0; i < runs.size(); ++i) {
    uint8_t* load = note + kProgramHeaderSize * (i + 1);
    Put32(load, 1);  // PT_LOAD
    Put32(load + 4, runs[i].offset);
    Put32(load + 8, runs[i].start);
    Put32(load + 16, runs[i].pages * kPageSize);
    Put32(load + 20, runs[i].pages * kPageSize);
    Put32(load + 24, 7);
    Put32(load + 28, kPageSize);
  }
  if (!WriteAll(file, head.data(), head.size()) || Diag_Pad(file, 0, kPageSize) != 0 ||
      Diag_Tell(file) != static_cast<off_t>(note_offset) ||
      !WriteAll(file, notes.data(), notes.size()) || Diag_Pad(file, 0, kPageSize) != 0) {
    return 0;
  }
  for (const Run& run : runs) {
    // A mismatch would shift the memory that follows against its headers, so the dump fails
    // instead.
    if (Diag_Tell(file) != static_cast<off_t>(run.offset)) return 0;
    for (uint32_t i = 0; i < run.pages; ++i) {
      // Looked up again without a presence test: the first walk has found the page there.
      uint32_t ma = context->ops.pageMa(context, run.start + i * kPageSize);
      const uint8_t* page = MapMAReadOnly(context->device, ma);
      bool written = WriteAll(file, page, kPageSize);
      MapMA_Rel(const_cast<uint8_t*>(page));
      if (!written) return 0;
    }
  }
  return 1;
}

void WriteMonCoreFileSet(MonitorContext* context, const char* name) {
  const char* kName = "WriteMonCoreFileSet";
  char file_name[kDiagNameSize + 8];
  snprintf(file_name, sizeof file_name, "%s.dmp", name);
  LogInfo("%s: writing core dump %s.\n", kName, file_name);
  DiagFile* file =
      Diag_OpenFile(static_cast<uint16_t>(WspGet32(context->wsp, kWspVmId)), file_name);
  if (file == nullptr) {
    Log(kLogError, "%s: error creating diagnostic %s: %s\n", kName, file_name, strerror(errno));
    return;
  }
  if (WriteMonCoreFile(context, file) != 0) {
    LogInfo("%s: core dump %s complete\n", kName, name);
    LogInfo("%s: gdb -c %s.\n", kName, file_name);
  } else {
    Log(kLogError, "%s: could not create core dump %s. File may be corrupt.\n", kName, name);
  }
  Diag_Close(file);
}

}  // namespace qvhd
