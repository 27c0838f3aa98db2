// Fuzz target of the navigation state parser with prompt table lookup and
// expansion. The input is split at its first NUL: the state text, then the
// bytes of a prompt table stored in a voice package under the name "R"
// (route and following instruction) next to a well-formed one. Every input
// must be parsed, looked up and expanded without a crash or an access outside
// the table, and the prompt must stay within its 4096 bytes.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "libqeld/memory/memory_manager.h"
#include "osal/osal_thread.h"
#include "src/sound_manager/navigation_prompt_builder.h"
#include "tools/formats/epa_writer.h"
#include "tools/testkit/app/prompt_table_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    OsalThreadRegistryCreate();
    return libqeld::memory::MemoryManager::GetInstance()->Construct(16, 1024) == libqeld::kErrNone;
  }();
  if (!ready || size > (1u << 16)) return 0;
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const std::string state(reinterpret_cast<const char*>(data), nul != nullptr ? nul - data : size);
  std::vector<uint8_t> table;
  if (nul != nullptr) table.assign(nul + 1, data + size);

  formats::EpaWriter archive;
  archive.AddEntry("R", table);
  archive.AddEntry("Chaining", testkit::PromptTableWriter().Add(3, "then").Build());
  archive.AddEntry("D400", testkit::PromptTableWriter().Add(5, "in_400").Build());
  archive.AddEntry("S50", testkit::PromptTableWriter().Add(5, "fifty").Build());
  archive.AddEntry("W", testkit::PromptTableWriter().Add(3 | 0x20, "$1 $2 $9 $14 $").Build());
  static const std::string path = "/tmp/navigation_state_fuzz." + std::to_string(getpid()) + ".epa";
  if (!archive.WriteFile(path)) return 0;
  {
    kj8::sound_manager::NavigationPromptBuilder builder;
    if (builder.OpenVoice(path.c_str())) {
      builder.ParseState(state.c_str());
      builder.BuildPrompt(false);
      if (builder.prompt().size() >= kj8::sound_manager::NavigationPromptBuilder::kPromptCapacity) __builtin_trap();
      builder.RenderRoadbookEntry(state.c_str());
      builder.RenderCurrentNotification();
    }
  }
  return 0;
}
