/*
 * Loads full place rows together with their category tags. The list forms go through RunList,
 * which keeps three prepared statements and runs the two tag queries for each place row it steps
 * over; the single-id form prepares, uses and finalizes its statements one after another. Both
 * fill an item with ReadPlace and then append tags with ReadCategories, running the favorite query
 * before the other one, which fixes the order in m_categorys.
 */
#include "trailmarkdb/query_trailmark_detail.h"

namespace Vasquil {
namespace {

const char kClassName[] = "CDbQueryTrailmarksTrailmarkDetailItemContainer";

// The three place queries share one column list, which ReadPlace reads by number. This one and
// kSelectByIds must end in ORDER BY name, because OrderByName appends to the end of the text.
const char kSelectAll[] =
    "SELECT _id,uuid,hash,name,tel,addr,comment,create_time,modify_time,latitude,longitude,"
    "site,rate,pic_name,audio_name,public,extra FROM trailmark ORDER BY name";
const char kSelectById[] =
    "SELECT _id,uuid,hash,name,tel,addr,comment,create_time,modify_time,latitude,longitude,"
    "site,rate,pic_name,audio_name,public,extra FROM trailmark WHERE _id=? LIMIT 1";
const char kSelectByIds[] =
    "SELECT _id,uuid,hash,name,tel,addr,comment,create_time,modify_time,latitude,longitude,"
    "site,rate,pic_name,audio_name,public,extra FROM trailmark WHERE _id IN (%s) ORDER BY name";
// Parameter 1 is the favorite keyword and 2 the place id, just as in kSelectOthers, so
// ReadCategories can bind either query. A tag whose keyword has no category row is still returned,
// with a NULL name.
const char kSelectFavorite[] =
    "SELECT category,(SELECT name FROM category WHERE keyword=category) AS name FROM tag "
    "WHERE category=? AND fid=?";
const char kSelectOthers[] =
    "SELECT category,(SELECT name FROM category WHERE keyword=category) AS name FROM tag "
    "WHERE category <> ? AND fid=? ORDER BY name";

}  // namespace

CDbQueryTrailmarksTrailmarkDetailItemContainer::CDbQueryTrailmarksTrailmarkDetailItemContainer()
    : CDbQueryItemContainer(kClassName, kExtrasLocaleLocalized) {}

CBString CDbQueryTrailmarksTrailmarkDetailItemContainer::OrderByName(const char* sql) const {
  CBString text(sql);
  // SQLite refuses to prepare a statement that names an unregistered collation, so the suffix
  // depends on this flag.
  if (m_bLocalized) text += " COLLATE LOCALIZED";
  return text;
}

CDbQueryTrailmarksTrailmarkDetailItemContainer::SPItem
CDbQueryTrailmarksTrailmarkDetailItemContainer::ReadPlace(CLogTick& tick, sqlite3_stmt* stmt) {
  SPItem item = NewItem<CDbQueryTrailmarksTrailmarkDetailItem>(tick);
  if (!item) return item;
  item->m_id = sqlite3_column_int(stmt, 0);
  item->m_uuid = ColumnText(stmt, 1);
  item->m_hash = ColumnText(stmt, 2);
  item->m_name = ColumnText(stmt, 3);
  item->m_tel = ColumnText(stmt, 4);
  item->m_addr = ColumnText(stmt, 5);
  item->m_comment = ColumnText(stmt, 6);
  item->m_createTime = sqlite3_column_int64(stmt, 7);
  item->m_modifyTime = sqlite3_column_int64(stmt, 8);
  item->m_latitude = sqlite3_column_int(stmt, 9);
  item->m_longitude = sqlite3_column_int(stmt, 10);
  item->m_site = ColumnText(stmt, 11);
  item->m_rate = sqlite3_column_int(stmt, 12);
  item->m_picName = ColumnText(stmt, 13);
  item->m_audioName = ColumnText(stmt, 14);
  item->m_public = sqlite3_column_int(stmt, 15);
  item->m_extra = ColumnText(stmt, 16);
  return item;
}

bool CDbQueryTrailmarksTrailmarkDetailItemContainer::ReadCategories(
    CLogTick& tick, sqlite3_stmt* stmt, CDbQueryTrailmarksTrailmarkDetailItem* item) {
  if (!BindTexts(tick, stmt, 1, TKeywordList{Database::Trailmarks::GetCategoryKeywordFavorite()})) {
    return false;
  }
  int result = sqlite3_bind_int(stmt, 2, item->m_id);
  if (result != SQLITE_OK) {
    CBString message = DbErrorMessage();
    tick.LogE("BindInt failed (%d - %s)\n", result, message.data());
    return Fail(SQLITE_ERROR, message);
  }
  while ((result = sqlite3_step(stmt)) == SQLITE_ROW) {
    auto category = NewShared<CDbQueryTrailmarksTrailmarkDetailCategoryItem>();
    if (!category) return FailNewItem(tick, "new SPCategory failed");
    category->m_keyword = ColumnText(stmt, 0);
    category->m_name = ColumnText(stmt, 1);
    item->m_categorys.push_back(category);
  }
  if (result != SQLITE_DONE) return FailStep(tick, result);
  // Without this reset the next place could not bind its id: SQLite rejects binds on a statement
  // that was stepped and not reset.
  sqlite3_reset(stmt);
  return true;
}

bool CDbQueryTrailmarksTrailmarkDetailItemContainer::RunList(CLogTick& tick,
                                                             const SPFidList& ids) {
  CBString sql;
  // A null list means every place here, while Connect(ids) treats null as no places and so must
  // catch it before this call.
  if (ids) {
    sql.format(kSelectByIds, Placeholders(ids->size()).data());
    sql = OrderByName(sql.data());
    tick.LogD("Prepare sql=%s\n", sql.data());
  } else {
    sql = OrderByName(kSelectAll);
  }
  Statements s;
  // All three are prepared before the first row is stepped, so a statement that cannot be prepared
  // fails the run before an item is built. They need separate handles because the place statement
  // stays in mid-step while the other two run.
  s.place = PrepareLogged(tick, sql);
  if (!s.place) return false;
  s.favorite = PrepareLogged(tick, kSelectFavorite);
  if (!s.favorite) return false;
  s.others = PrepareLogged(tick, OrderByName(kSelectOthers));
  if (!s.others) return false;
  if (ids && !BindIds(tick, s.place->GetHandle(), *ids, true)) return false;
  return StepItems(tick, s.place->GetHandle(), [&](sqlite3_stmt* stmt) -> SPItem {
    SPItem item = ReadPlace(tick, stmt);
    if (!item) return item;
    // A place whose tags cannot be read becomes null here instead of being returned with a partial
    // list.
    if (!ReadCategories(tick, s.favorite->GetHandle(), item.get()) ||
        !ReadCategories(tick, s.others->GetHandle(), item.get())) {
      return SPItem();
    }
    return item;
  });
}

bool CDbQueryTrailmarksTrailmarkDetailItemContainer::Connect() {
  CLogTick tick(Scope("::Connect"));
  if (!CanConnect()) return false;
  return FinishConnect(RunList(tick, SPFidList()));
}

bool CDbQueryTrailmarksTrailmarkDetailItemContainer::Connect(const SPFidList& ids) {
  CLogTick tick(Scope("::Connect"));
  if (!CanConnect()) return false;
  // Succeeds without running a query; a null list passed on to RunList would load the whole table.
  if (!ids || ids->empty()) return FinishConnect(true);
  return FinishConnect(RunList(tick, ids));
}

bool CDbQueryTrailmarksTrailmarkDetailItemContainer::Connect(int32_t id) {
  CLogTick tick(Scope("::Connect"));
  if (!CanConnect()) return false;
  CRefPtr<CDbStatement> place = PrepareLogged(tick, kSelectById);
  if (!place) return FinishConnect(false);
  if (!BindIds(tick, place->GetHandle(), TFidList{id}, true)) return FinishConnect(false);
  int result = sqlite3_step(place->GetHandle());
  // DONE on the first step means that no row has this id, which counts as success.
  if (result == SQLITE_DONE) return FinishConnect(true);
  if (result != SQLITE_ROW) return FinishConnect(FailStep(tick, result));
  SPItem item = ReadPlace(tick, place->GetHandle());
  if (!item) return FinishConnect(false);
  place->Finalize();
  const char* const category_sql[] = {kSelectFavorite, kSelectOthers};
  for (const char* sql : category_sql) {
    // The test compares pointers, not text. Only kSelectOthers ends in ORDER BY; a COLLATE added
    // to kSelectFavorite would attach to its fid comparison instead.
    CRefPtr<CDbStatement> statement =
        PrepareLogged(tick, sql == kSelectOthers ? OrderByName(sql) : CBString(sql));
    if (!statement) return FinishConnect(false);
    if (!ReadCategories(tick, statement->GetHandle(), item.get())) return FinishConnect(false);
    statement->Finalize();
  }
  // Added last, so a failure while reading tags leaves no half-filled item in m_items.
  m_items.push_back(item);
  return FinishConnect(true);
}

}  // namespace Vasquil
