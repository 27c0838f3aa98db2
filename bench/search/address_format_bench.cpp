// Formatting a house-number address with its country's format ("{ST} {HN},
// {Z} {CTY}, {C}", the city part from three area names) through the
// address formatter, against snprintf of the same fields into a buffer that
// is then copied into a string, as the formatter's caller receives it.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/bench_main.h"
#include "libqeld/map/search_result.h"
#include "libqeld/resources/address_format_reader.h"
#include "libqeld/resources/address_formater.h"

namespace {

using libqeld::kErrNone;
using libqeld::map::AreaSettlementName;
using libqeld::map::search::HouseNumberSearchResult;
using libqeld::resources::AddressFormat;
using libqeld::resources::AddressFormater;
using libqeld::resources::CountryFormatsMap;
using libqeld::resources::LanguageFormats;
using String = AddressFormater::String;

// Measures what building one address line costs through the country's format, against a fixed
// snprintf pattern. Both benchmarks take their fields from Fill, and both end with the text in a
// String, so they differ only in how the line is put together. MakeFormats registers the format
// under this country number, and the timed call must ask for the same one.
constexpr uint16_t kCountry = 620;
// Given to both the house number and the format; the two must agree for the format to be found by
// the result's language.
constexpr uint16_t kLanguage = 10;

bool Fill(HouseNumberSearchResult* result) {
  if (result->Construct() != kErrNone) return false;
  result->streetName.Assign("Rua Augusta");
  result->houseNumber.text.Assign("112");
  result->houseNumber.language = kLanguage;
  result->postalcode.Assign("1100-053");
  // BM_Snprintf copies these into an array of three pointers and prints all three, so the number
  // of names here and the array's size must change together.
  for (const char* area : {"Baixa", "Lisboa", "Portugal"}) {
    AreaSettlementName name;
    name.text.Assign(area);
    if (result->areaNames.PushBack(name) != kErrNone) return false;
  }
  return true;
}

bool MakeFormats(CountryFormatsMap* formats) {
  auto* languages = new LanguageFormats();
  auto* format = new AddressFormat();
  if (languages == nullptr || format == nullptr || languages->Construct() != kErrNone ||
      format->entries.Construct() != kErrNone) {
    // Either pointer may still be null here; delete does nothing then.
    delete languages;
    delete format;
    return false;
  }
  format->languageId = kLanguage;
  format->separator.Assign(", ");
  // Dollar signs part the pieces: fields stand in braces, and the text between fields in square
  // brackets.
  const String text("{ST}$[ ]${HN}$[, ]${Z}$[ ]${CTY}$[, ]${C}$");
  if (libqeld::resources::AddressFormatReader::SplitFormat(text, format) != kErrNone ||
      languages->Put(format) != kErrNone) {
    delete languages;
    return false;
  }
  return formats->Put(kCountry, languages) == kErrNone;
}

// The formatter is left without a map file: the result's own language
// finds the format before the map's languages would be asked.
void BM_AddressFormater(benchmark::State& state) {
  // Declared before the formatter, which is given its address, so that it is destroyed after it.
  // The map is filled only afterwards, through that same address.
  CountryFormatsMap formats;
  HouseNumberSearchResult result;
  AddressFormater formater(&formats);
  if (!MakeFormats(&formats) || !Fill(&result)) {
    state.SkipWithError("set-up");
    return;
  }
  String text;
  for (auto _ : state) {
    if (formater.GetFormattedAddress(&result, kCountry, false, &text) != kErrNone) {
      state.SkipWithError("format");
      break;
    }
    benchmark::DoNotOptimize(text.GetText());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_AddressFormater);

void BM_Snprintf(benchmark::State& state) {
  HouseNumberSearchResult result;
  if (!Fill(&result)) {
    state.SkipWithError("set-up");
    return;
  }
  String text;
  char buffer[1024];
  for (auto _ : state) {
    // Gathered inside the timed loop, so reaching the area names counts as part of the peer's
    // work.
    const String* areas[3];
    int i = 0;
    for (const auto& name : result.areaNames) areas[i++] = &name.text;
    const int length = std::snprintf(buffer, sizeof(buffer), "%s %s, %s %s, %s, %s", result.streetName.GetText(),
                                     result.houseNumber.text.GetText(), result.postalcode.GetText(),
                                     areas[0]->GetText(), areas[1]->GetText(), areas[2]->GetText());
    // snprintf returns the length without the terminating zero. The line here is "Rua Augusta 112,
    // 1100-053 Baixa, Lisboa, Portugal", 49 characters, far below the buffer's 1024; much longer
    // fields would need a check, as the length returned is the untruncated one.
    text.Assign(buffer, static_cast<uint32_t>(length));
    benchmark::DoNotOptimize(text.GetText());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Snprintf);

// Formatter time over snprintf time, so 2.00 means the formatter takes twice as long. The names
// must match the registered functions, or no line is printed.
void PrintRatios(const bench::RateReporter& reporter) {
  bench::PrintTimeRatio(reporter, "BM_AddressFormater", "BM_Snprintf", "address formatter vs snprintf of the fields");
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.memory_mb = 64;
  steps.counter = "items_per_second";
  steps.print_ratios = PrintRatios;
  return bench::RunBenchmarks(argc, argv, steps);
}
