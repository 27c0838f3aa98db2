// kj8testdata package <out> <name> [-p <property>=<value>] [<entry>=@<file>]
//                     [<entry>=<size>] ...
//   Writes an EPA archive named <name> (a data package's SKU) with the given
//   properties and entries: the bytes of <file>, or <size> bytes of a fixed
//   pattern. "-t <table>=<key>:<text>;<key>:<text>..." adds a prompt table
//   entry (keys decimal or 0x hexadecimal).
// kj8testdata store-template <out> [--hash <h>] [--version <v>]
//                     [--sync-revision <n>] [--last-sync <n>]
//                     [--anchor <perpetual id>:<SID>] [--sql <statement>] ...
//   Writes an object store template database; an empty value leaves its
//   meta_info row out.
// Exit status 0 on success.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/formats/epa_writer.h"
#include "tools/testkit/app/object_store_template.h"
#include "tools/testkit/app/prompt_table_writer.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: kj8testdata package <out> <name> [-p name=value] [-t table=key:text;...]\n"
               "                   [entry=@file|entry=size]...\n"
               "       kj8testdata store-template <out> [--hash|--version|--sync-revision|--last-sync <v>]\n"
               "                   [--anchor id:SID] [--sql statement]...\n");
  // Callers return this directly as the exit status, which keeps a bad command line (2) apart from
  // a failed read or write (1).
  return 2;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  // Binary mode keeps the bytes as they are on disk. An empty file is a success with no bytes;
  // only a file that does not open returns false.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  // Depends on the index alone, so the same size gives the same bytes on each run: 7, 138, 13 (269
  // & 0xFF), 144. As 131 is odd, the sequence repeats only after 256 bytes.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + 7) & 0xFF);
  return bytes;
}

}  // namespace

int StoreTemplate(int argc, char** argv) {
  testkit::ObjectStoreTemplate store;
  // Options are read as pairs after the output path; the bound keeps argv[i + 1] inside the
  // arguments.
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--hash") {
      store.SetStructureHash(value);
    } else if (option == "--version") {
      store.SetDatabaseVersion(value);
    } else if (option == "--sync-revision") {
      store.SetSyncRevision(value);
    } else if (option == "--last-sync") {
      store.SetLastSync(value);
    } else if (option == "--anchor") {
      const size_t colon = value.find(':');
      if (colon == std::string::npos) return Usage();
      // strtol stops at the colon, so 12:AB gives the id 12 and the text AB. Later colons stay in
      // the text.
      store.AddAnchor(static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10)), value.substr(colon + 1));
    } else if (option == "--sql") {
      store.AddSql(value);
    } else {
      return Usage();
    }
  }
  // An option without its value is left over by the loop: with argc 6 it reads arguments 3 and 4
  // and never sees 5. Checked before Write, so nothing is written then. No options at all is
  // accepted.
  if ((argc - 3) % 2 != 0) return Usage();
  return store.Write(argv[2]) ? 0 : 1;
}

int main(int argc, char** argv) {
  // The store form needs only an output path, so it is tried before the package form, which also
  // needs a name.
  if (argc >= 3 && std::strcmp(argv[1], "store-template") == 0) return StoreTemplate(argc, argv);
  if (argc < 4 || std::strcmp(argv[1], "package") != 0) return Usage();
  formats::EpaWriter writer;
  writer.SetName(argv[3]);
  for (int i = 4; i < argc; ++i) {
    std::string arg = argv[i];
    // A -p or -t that comes last has no value to take; it falls through to the entry case and ends
    // in Usage for want of an equals sign.
    if (arg == "-p" && i + 1 < argc) {
      std::string property = argv[++i];
      // Splits at the first equals sign, so a property's value may contain more of them.
      const size_t eq = property.find('=');
      if (eq == std::string::npos) return Usage();
      writer.AddProperty(property.substr(0, eq), property.substr(eq + 1));
      continue;
    }
    if (arg == "-t" && i + 1 < argc) {
      const std::string spec = argv[++i];
      const size_t eq = spec.find('=');
      if (eq == std::string::npos) return Usage();
      testkit::PromptTableWriter table;
      size_t start = eq + 1;
      // Takes one key:text piece per turn. A final semicolon is harmless because start then equals
      // the size, but an empty piece between two semicolons has no colon and ends in Usage.
      while (start < spec.size()) {
        size_t end = spec.find(';', start);
        if (end == std::string::npos) end = spec.size();
        const std::string prompt = spec.substr(start, end - start);
        const size_t colon = prompt.find(':');
        if (colon == std::string::npos) return Usage();
        // Base 0 lets a 0x prefix select hexadecimal, and parsing stops at the colon: 0x10:Left
        // adds key 16 with the text Left.
        table.Add(static_cast<uint32_t>(std::strtoul(prompt.c_str(), nullptr, 0)), prompt.substr(colon + 1));
        start = end + 1;
      }
      writer.AddEntry(spec.substr(0, eq), table.Build());
      continue;
    }
    // Splits at the last equals sign, unlike the options above: a=b=10 is the entry a=b of 10
    // bytes. The check below refuses an empty value, so value[0] is a real character.
    const size_t eq = arg.rfind('=');
    if (eq == std::string::npos || eq + 1 >= arg.size()) return Usage();
    const std::string name = arg.substr(0, eq);
    const std::string value = arg.substr(eq + 1);
    std::vector<uint8_t> bytes;
    if (value[0] == '@') {
      if (!ReadFile(value.substr(1), &bytes)) {
        std::fprintf(stderr, "kj8testdata: cannot read %s\n", value.c_str() + 1);
        return 1;
      }
    } else {
      bytes = Pattern(std::strtoul(value.c_str(), nullptr, 10));
    }
    writer.AddEntry(name, bytes);
  }
  // The output path is first used here, after all arguments were accepted, so an earlier error
  // return leaves an existing archive as it was.
  if (!writer.WriteFile(argv[2])) {
    std::fprintf(stderr, "kj8testdata: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
