// Benchmarks of the place-log bridge on databases generated at start-up.
//
// Each library operation runs next to a plain peer over the same data; the
// ratio of the two times is the figure to watch:
//  - nearby query (10k, 100k places) vs. reading every position with plain
//    SQLite and a C++ partial sort by the same distance;
//  - hash update of 100k rows vs. OpenSSL MD5 of the same texts in a loop;
//  - the name sort index over 10k places, O(n log n) vs. the direct insertion
//    sort with the same (key, position) order; the output is checked equal.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "trailmarkdb/index_sort.h"
#include "trailmarkdb/lat_long_point.h"
#include "trailmarkdb/locale_string_compare.h"
#include "trailmarkdb/query_nearby.h"
#include "trailmarkdb/query_trailmark_list.h"
#include "trailmarkdb/update_trailmark_hash.h"
#include "platform/qjzlog/qjzlog.h"
#include "tools/harness/scratch_dir.h"

namespace {

using Vasquil::CBString;

// UTF-8 bytes, with umlauts so that collation has more than ASCII to order. The last literal of
// the second row is split before its e, which is a hex digit and would otherwise be read as part
// of the \x9f escape.
const char* const kSyllables[] = {"ber", "lin", "m\xc3\xbc", "nich", "z\xc3\xbc", "rich",
                                  "\xc3\xa4", "pfel", "hof", "gar", "ten", "stra\xc3\x9f" "e",
                                  "an", "der", "wi", "en", "\xc3\xb6", "l"};

std::string Scratch() {
  // Made on first use and shared by every database of the run.
  static const harness::ScratchDir dir("trailmarkdb_bench_");
  return dir.path();
}

// A place-log database of `count` places around Munich with German names.
std::string Database(int count) {
  // Each size is built once and its path reused, so BM_HashUpdate100k and the nearby benchmarks at
  // 100000 work on the same file.
  static std::map<int, std::string> made;
  auto it = made.find(count);
  if (it != made.end()) return it->second;
  std::string path = Scratch() + "/places_" + std::to_string(count) + ".db";
  unlink(path.c_str());
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // The script ends with BEGIN, which holds all the inserts in one transaction until the COMMIT
  // below. Without it SQLite would commit each row on its own, which is far slower.
  sqlite3_exec(db,
               "CREATE TABLE android_metadata (locale TEXT);"
               "INSERT INTO android_metadata VALUES ('de_DE');"
               "CREATE TABLE trailmark (_id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT, "
               "hash TEXT, name TEXT, tel TEXT, addr TEXT, comment TEXT, create_time INTEGER, "
               "modify_time INTEGER, latitude INTEGER, longitude INTEGER, site TEXT, "
               "rate INTEGER, pic_name TEXT, audio_name TEXT, public INTEGER, extra TEXT);"
               "CREATE TABLE category (keyword TEXT, name TEXT, readonly INTEGER);"
               "CREATE TABLE tag (fid INTEGER, category TEXT);"
               "BEGIN;",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO trailmark (name, addr, pic_name, create_time, latitude, "
                     "longitude) VALUES (?, ?, ?, ?, ?, ?)",
                     -1, &insert, nullptr);
  // A linear congruential generator with a fixed seed, so a given count yields the same rows in
  // every run. Arithmetic wraps at 32 bits, and the shift drops the low bits, which repeat
  // soonest. The 24 bits left reach 16,777,215, well above the largest modulus used, 1,300,000.
  uint32_t seed = 20121212;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  const size_t kSyllableCount = sizeof(kSyllables) / sizeof(kSyllables[0]);
  for (int i = 0; i < count; ++i) {
    std::string name;
    // Two to four syllables, so name[0] below exists.
    int parts = 2 + static_cast<int>(next() % 3);
    for (int p = 0; p < parts; ++p) name += kSyllables[next() % kSyllableCount];
    // Works on one byte. In the C locale the lead byte of an umlaut is left alone, so such a name
    // keeps its small letter and stays valid UTF-8.
    name[0] = static_cast<char>(toupper(static_cast<unsigned char>(name[0])));
    std::string addr = "Stra\xc3\x9f" "e " + std::to_string(i);
    // SQLITE_TRANSIENT makes SQLite copy the text, because name and addr end with this turn of the
    // loop. The picture name is a literal and can be bound as static.
    sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, addr.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, "p.jpg", -1, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 4, 1356998400000LL + static_cast<int64_t>(next() % 100000) * 1000);
    // Within about 50 km of the centre.
    sqlite3_bind_int(insert, 5, 48137000 + static_cast<int32_t>(next() % 900000) - 450000);
    sqlite3_bind_int(insert, 6, 11575000 + static_cast<int32_t>(next() % 1300000) - 650000);
    sqlite3_step(insert);
    // A stepped statement has to be reset before it can be bound and run for the next row.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  // Stored only after the commit and close, so a cached path leads to a finished database.
  made[count] = path;
  return path;
}

// The centre in millionths of a degree. Database spells out the same two numbers, so a change here
// must be made there too, or the queries would look away from where the places lie.
const int32_t kCentreLat = 48137000;
const int32_t kCentreLon = 11575000;

// Limits this log tag to errors, so that messages don't add to the measured time.
void Quiet() { qjzlog_set_mask("VasquilBrowserUtilJni", QJZLOG_MASK_ERROR); }

// ------------------------------------------------------------------ nearby

void BM_NearbyQuery(benchmark::State& state) {
  Quiet();
  std::string path = Database(static_cast<int>(state.range(0)));
  size_t found = 0;
  for (auto _ : state) {
    // A new container each time, so opening the database is part of the measured work, as it is in
    // the peer.
    Vasquil::CDbQueryTrailmarksNearbyItemContainer c;
    c.Init("bench", path.c_str());
    c.Connect(kCentreLat, kCentreLon);
    found = static_cast<size_t>(c.GetCount());
    benchmark::DoNotOptimize(c.GetItem(0));
  }
  state.counters["places"] = static_cast<double>(state.range(0));
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_NearbyQuery)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The peer: plain SQLite reads every position, C++ computes the same
// distances and keeps the nearest 100 under 10 km.
void BM_NearbyPeerPlainScan(benchmark::State& state) {
  std::string path = Database(static_cast<int>(state.range(0)));
  size_t found = 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT _id,pic_name,name,addr,latitude,longitude FROM trailmark", -1,
                       &stmt, nullptr);
    struct Row {
      double distance;
      int32_t id;
      std::string pic, name, addr;
      int32_t lat, lon;
    };
    std::vector<Row> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      int32_t lat = sqlite3_column_int(stmt, 4), lon = sqlite3_column_int(stmt, 5);
      double d = Vasquil::CLatLongPoint::CalculateDistance(kCentreLat, kCentreLon, lat, lon);
      // Distant places are dropped before their texts are read, so only candidates pay for the
      // string copies. The copies are needed because SQLite's text pointers last only until the
      // next step.
      if (d >= 10.0) continue;
      rows.push_back({d, sqlite3_column_int(stmt, 0),
                      reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
                      reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)),
                      reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)), lat, lon});
    }
    // partial_sort needs its middle inside the range: with 60 rows in reach keep is 60, with 500
    // it is 100. Only those first rows are put in order.
    size_t keep = std::min<size_t>(100, rows.size());
    std::partial_sort(rows.begin(), rows.begin() + static_cast<long>(keep), rows.end(),
                      [](const Row& a, const Row& b) { return a.distance < b.distance; });
    rows.resize(keep);
    found = rows.size();
    // The statement goes first, because sqlite3_close refuses to close a connection that still has
    // one open.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_NearbyPeerPlainScan)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// -------------------------------------------------------------------- hash

void BM_HashUpdate100k(benchmark::State& state) {
  Quiet();
  std::string path = Database(100000);
  for (auto _ : state) {
    // A new updater for each iteration, all on the same database file; one iteration counts as
    // 100,000 items.
    Vasquil::CDbUpdateTrailmarksTrailmarkHash update;
    update.Init("bench", path.c_str());
    if (!update.Update()) state.SkipWithError(update.GetLastErrorStr().data());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_HashUpdate100k)->Unit(benchmark::kMillisecond);

// The peer: the same 100k digests with OpenSSL directly, no database.
void BM_HashPeerOpenSslMd5_100k(benchmark::State& state) {
  std::vector<std::string> texts;
  // Built before the timed loop, so making the strings isn't measured. Each has 13 digits, from
  // 1356998400000 to 1357098399000.
  for (int i = 0; i < 100000; ++i) texts.push_back(std::to_string(1356998400000LL + i * 1000LL));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // An MD5 digest is 16 bytes, so 32 hex digits and the closing zero.
    char hex[33];
    for (const std::string& t : texts) {
      EVP_DigestInit_ex(md, EVP_md5(), nullptr);
      EVP_DigestUpdate(md, t.data(), t.size());
      EVP_DigestFinal_ex(md, digest, &length);
      // Each call writes two digits and a zero, which the next call overwrites. The last starts at
      // offset 30 and leaves its zero at hex[32].
      for (unsigned int i = 0; i < length; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
      benchmark::DoNotOptimize(hex);
    }
    EVP_MD_CTX_free(md);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_HashPeerOpenSslMd5_100k)->Unit(benchmark::kMillisecond);

// --------------------------------------------------------------- name sort

struct NameSortFixture {
  Vasquil::CDbQueryTrailmarksTrailmarkItemContainer container;
  // names[i] is the name of container item i. The insertion sorts work on these positions, which
  // lets their result be compared with the container's own index.
  std::vector<CBString> names;
  NameSortFixture() {
    Quiet();
    container.Init("bench", Database(10000).c_str());
    container.Connect("all");
    for (int i = 0; i < container.GetCount(); ++i) names.push_back(container.GetItem(i)->GetName());
  }
};

NameSortFixture& NameSort() {
  // Built on the first call, which both benchmarks make before their timed loop, and kept for the
  // rest of the process.
  static NameSortFixture* fixture = new NameSortFixture();
  return *fixture;
}

void BM_NameIndex10k_Library(benchmark::State& state) {
  NameSortFixture& f = NameSort();
  // Declared outside the loop so that the last result is still there for the check below.
  Vasquil::SPIndex index;
  for (auto _ : state) {
    index = f.container.GetIndex(Vasquil::CDbQueryTrailmarksTrailmarkItemContainer::INDEX_NAME);
    benchmark::DoNotOptimize(index->data());
  }
  // The same order as the direct insertion sort.
  Vasquil::CLocaleStringCompare compare;
  // The same locale as Database writes to android_metadata; another one could order the umlauts
  // differently and make the check fail.
  compare.Open("de_DE");
  Vasquil::TIndex slow;
  Vasquil::InitIndex(&slow, static_cast<int>(f.names.size()));
  // Runs after the timed loop, so this slow check doesn't count towards the library's time.
  Vasquil::InsertionSortIndex(&slow, [&](int32_t a, int32_t b) {
    return compare.Compare(f.names[static_cast<size_t>(a)], f.names[static_cast<size_t>(b)]);
  });
  if (slow != *index) state.SkipWithError("fast name index differs from the insertion sort");
  state.counters["identical"] = slow == *index ? 1 : 0;
}
BENCHMARK(BM_NameIndex10k_Library)->Unit(benchmark::kMillisecond);

// The direct insertion sort, one collator compare per step.
void BM_NameIndex10k_InsertionSort(benchmark::State& state) {
  NameSortFixture& f = NameSort();
  Vasquil::CLocaleStringCompare compare;
  compare.Open("de_DE");
  for (auto _ : state) {
    Vasquil::TIndex index;
    Vasquil::InitIndex(&index, static_cast<int>(f.names.size()));
    Vasquil::InsertionSortIndex(&index, [&](int32_t a, int32_t b) {
      return compare.Compare(f.names[static_cast<size_t>(a)], f.names[static_cast<size_t>(b)]);
    });
    benchmark::DoNotOptimize(index.data());
  }
}
// One iteration, because the sort is quadratic: 10,000 names can take up to about 50 million
// collator compares. The fixed count also adds /iterations:1 to the benchmark's name, which the
// table in main has to repeat.
BENCHMARK(BM_NameIndex10k_InsertionSort)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Each entry holds the library benchmark, its peer and the label for their ratio. The names must
  // match the registered ones with their arguments, so a changed Arg above needs the same change
  // here.
  return bench::RunWithTimeRatios(
      argc, argv,
      {{"BM_NearbyQuery/10000", "BM_NearbyPeerPlainScan/10000", "nearby 10k: library time / plain scan time"},
       {"BM_NearbyQuery/100000", "BM_NearbyPeerPlainScan/100000", "nearby 100k: library time / plain scan time"},
       {"BM_HashUpdate100k", "BM_HashPeerOpenSslMd5_100k", "hash update 100k: library time / OpenSSL MD5 time"},
       {"BM_NameIndex10k_Library", "BM_NameIndex10k_InsertionSort/iterations:1",
        "name index 10k: library time / insertion sort time"}});
}
