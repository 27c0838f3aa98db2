/*
 * Lists the places of a category and supplies sort orders for them. Connect picks one of three
 * queries by keyword, and all three end in RunQuery, which fills m_items in whatever order SQLite
 * returns the rows. Sorting does not move the items: GetIndex returns a separate list of positions
 * in m_items, ordered by time, name or distance. Such an index fits only the items it was made
 * from, so a new Connect calls for a new index.
 */
#include "trailmarkdb/query_trailmark_list.h"

#include "trailmarkdb/lat_long_point.h"
#include "trailmarkdb/locale_string_compare.h"

namespace Vasquil {
namespace {

const char kClassName[] = "CDbQueryTrailmarksTrailmarkItemContainer";
const char kSelect[] =
    "SELECT _id,hash,pic_name,audio_name,name,addr,tel,site,create_time,latitude,longitude "
    "FROM trailmark";
// Matches places without a tag. NOT IN matches nothing once its inner select yields a NULL, so
// this clause depends on tag.fid holding none.
const char kWhereOther[] = " WHERE _id NOT IN (SELECT DISTINCT fid FROM tag)";
const char kWhereCategory[] = " WHERE _id IN (SELECT fid FROM tag WHERE category=?)";
const size_t kInitialItems = 512;

}  // namespace

void CDbQueryTrailmarksTrailmarkItem::UpdateDistance(int32_t latitude, int32_t longitude) {
  m_distance = CLatLongPoint::CalculateDistance(latitude, longitude, m_latitude, m_longitude);
}

CDbQueryTrailmarksTrailmarkItemContainer::CDbQueryTrailmarksTrailmarkItemContainer()
    : CDbQueryItemContainer(kClassName, kExtrasLocale) {}

bool CDbQueryTrailmarksTrailmarkItemContainer::Connect(const CBString& category) {
  CLogTick tick(ToBString("%s::Connect with category=%s", kClassName, category.data()));
  if (!CanConnect()) return false;
  bool ok;
  // The two reserved keywords are tested first. Other text is taken as a category keyword, and an
  // unknown one simply matches no rows.
  if (category == Database::Trailmarks::GetCategoryKeywordAll()) {
    ok = QueryForAll(tick);
  } else if (category == Database::Trailmarks::GetCategoryKeywordOther()) {
    ok = QueryForOther(tick);
  } else {
    ok = QueryForCategory(tick, category);
  }
  return FinishConnect(ok);
}

bool CDbQueryTrailmarksTrailmarkItemContainer::QueryForAll(CLogTick& /*parent*/) {
  CLogTick tick(Scope("::QueryForAll"));
  return RunQuery(tick, kSelect, nullptr, "Prepare Failed (%d, %s)\n");
}

bool CDbQueryTrailmarksTrailmarkItemContainer::QueryForOther(CLogTick& /*parent*/) {
  CLogTick tick(Scope("::QueryForOther"));
  return RunQuery(tick, kWhereOther, nullptr, "Prepare failed (%d, %s)\n");
}

bool CDbQueryTrailmarksTrailmarkItemContainer::QueryForCategory(CLogTick& /*parent*/,
                                                               const CBString& category) {
  CLogTick tick(Scope("::QueryForCategory"));
  return RunQuery(tick, kWhereCategory, &category, "Prepare failed (%d, %s)\n");
}

bool CDbQueryTrailmarksTrailmarkItemContainer::RunQuery(CLogTick& tick, const char* sql,
                                                        const CBString* category,
                                                        const char* prepare_fmt) {
  m_items.clear();
  m_items.reserve(kInitialItems);
  CBString text(kSelect);
  // Compares addresses: QueryForAll passes kSelect itself to mean that there is no clause. The
  // other callers pass text starting with a space, which goes straight after the SELECT.
  if (sql != kSelect) text += sql;
  CRefPtr<CDbStatement> statement = PrepareLogged(tick, text, prepare_fmt);
  if (!statement) return false;
  sqlite3_stmt* stmt = statement->GetHandle();
  // The keyword is bound, not pasted into the SQL, so quotes in it cannot change the statement.
  if (category != nullptr && !BindTexts(tick, stmt, 1, TKeywordList{*category})) return false;
  bool ok = StepItems(tick, stmt, [&](sqlite3_stmt* row) -> SPItem {
    SPItem item = NewItem<CDbQueryTrailmarksTrailmarkItem>(tick);
    if (!item) return item;
    // The numbers follow the column order in kSelect; the two must be changed together.
    item->m_id = sqlite3_column_int(row, 0);
    item->m_hash = ColumnText(row, 1);
    item->m_picName = ColumnText(row, 2);
    item->m_audioName = ColumnText(row, 3);
    item->m_name = ColumnText(row, 4);
    item->m_addr = ColumnText(row, 5);
    item->m_tel = ColumnText(row, 6);
    item->m_site = ColumnText(row, 7);
    item->m_createTime = sqlite3_column_int64(row, 8);
    item->m_latitude = sqlite3_column_int(row, 9);
    item->m_longitude = sqlite3_column_int(row, 10);
    return item;
  });
  if (!ok) return false;
  // Clears the error of an earlier failed call once all rows are read.
  m_nLastError = 0;
  m_lastErrorStr = CBString();
  return true;
}

void CDbQueryTrailmarksTrailmarkItemContainer::SortByName(CLogTick& tick, TIndex* index) {
  CLocaleStringCompare compare;
  tick.LogD("SetLocale into name compare binary function (locale=%s)\n", m_locale.data());
  // Tries the database locale first, then the default. If both fail the sort still goes ahead, so
  // Compare has to give an order without an open locale.
  if (!compare.Open(m_locale)) {
    tick.LogD("CLocaleStringCompare::Open failed, use default to compare\n");
    if (!compare.Open(CBString())) {
      tick.LogD("CLocaleStringCompare::Open default failed, use string compare\n");
    }
  }
  SortIndex(index, [this, &compare](int32_t a, int32_t b) {
    return compare.Compare(m_items[static_cast<size_t>(a)]->m_name,
                           m_items[static_cast<size_t>(b)]->m_name);
  });
  compare.Close();
}

SPIndex CDbQueryTrailmarksTrailmarkItemContainer::NewIndex(CLogTick& tick, const char* failure) {
  SPIndex index = NewShared<TIndex>();
  if (!index) {
    tick.LogE("%s\n", failure);
  } else {
    InitIndex(index.get(), GetCount());
  }
  return index;
}

SPIndex CDbQueryTrailmarksTrailmarkItemContainer::GetIndex(int type) {
  CLogTick tick(ToBString("%s::GetIndex with type=%d", kClassName, type));
  // INDEX_DISTANCE also ends here, because it needs a centre that this overload lacks. The answer
  // is an empty index; null means that the allocation failed.
  if (type != INDEX_TIME && type != INDEX_NAME) return NewShared<TIndex>();
  SPIndex index = NewIndex(tick, "new SPIndex failed");
  if (!index || index->empty()) return index;
  if (type == INDEX_TIME) {
    SortIndex(index.get(), [this](int32_t a, int32_t b) {
      // Newest first.
      int64_t ta = m_items[static_cast<size_t>(a)]->m_createTime;
      int64_t tb = m_items[static_cast<size_t>(b)]->m_createTime;
      // Gives the sign instead of a difference, since the difference of two 64-bit times may not
      // fit in an int. Times 100, 300 and 200 give the index 1, 2, 0.
      return ta > tb ? -1 : (ta < tb ? 1 : 0);
    });
  } else {
    SortByName(tick, index.get());
  }
  return index;
}

SPIndex CDbQueryTrailmarksTrailmarkItemContainer::GetIndex(int type, int32_t latitude,
                                                          int32_t longitude) {
  if (type != INDEX_DISTANCE) return GetIndex(type);
  CLogTick tick(ToBString("%s::GetIndex with type=%d", kClassName, type));
  SPIndex index = NewIndex(tick, "new SPContainerIndex failed");
  if (!index) return index;
  // Distances are worked out once per item before sorting, not in each comparison. They are stored
  // in the items themselves, so a later call with another centre overwrites the values that an
  // earlier index was sorted by.
  for (const SPItem& item : m_items) item->UpdateDistance(latitude, longitude);
  SortIndex(index.get(), [this](int32_t a, int32_t b) {
    double da = m_items[static_cast<size_t>(a)]->m_distance;
    double db = m_items[static_cast<size_t>(b)]->m_distance;
    // Nearest first: distances 5.0, 1.5 and 3.0 give the index 1, 2, 0.
    return da < db ? -1 : (da > db ? 1 : 0);
  });
  return index;
}

}  // namespace Vasquil
