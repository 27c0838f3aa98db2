/*
 * Runs two SQLite queries on the trailmark table, one ranking places by distance from a centre and
 * one fetching places by id. In both, Connect asks CanConnect first, lets Run build, prepare, bind
 * and step the statement, then hands the result to FinishConnect. The setters only store
 * conditions that Run later turns into SQL, so they affect the next Connect, not items already
 * loaded. Lookups by id are binary searches in m_items and depend on the order the SQL gives.
 */
#include "trailmarkdb/query_nearby.h"

#include <float.h>
#include <math.h>

#include <algorithm>

#include "trailmarkdb/lat_long_point.h"

namespace Vasquil {
namespace {

const char kNearbyClass[] = "CDbQueryTrailmarksNearbyItemContainer";
const char kByIdClass[] = "CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer";

// The two %d take the centre as text before the statement is prepared, so this form has no bound
// parameter. _CALC_DISTANCE is not built into SQLite: unless it is registered on the connection
// first, preparing fails.
const char kNearbyAll[] =
    "SELECT _id,pic_name,name,addr,latitude,longitude, _CALC_DISTANCE(%d, %d, latitude, "
    "longitude) AS distance FROM trailmark ORDER BY distance";
// SQLite lets WHERE use the alias distance. The comparison is strict: with a limit of 10 km, a
// place at exactly 10.0 is left out.
const char kNearbyWithin[] =
    "SELECT _id,pic_name,name,addr,latitude,longitude, _CALC_DISTANCE(%d, %d, latitude, "
    "longitude) AS distance FROM trailmark WHERE distance < ? ORDER BY distance";
// LowerBound needs this ORDER BY _id; with another order its binary search could miss items that
// are loaded.
const char kByIds[] =
    "SELECT _id,pic_name,name,addr,latitude,longitude FROM trailmark WHERE _id IN (%s) ORDER BY "
    "_id";

// Columns 0 .. 5 shared by both queries.
void ReadPlace(sqlite3_stmt* stmt, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem* item) {
  // The numbers follow the column order of the SELECT lists, so a column added or moved there has
  // to be matched here. Taking the base item type lets both containers use this function.
  item->m_id = sqlite3_column_int(stmt, 0);
  item->m_picName = ColumnText(stmt, 1);
  item->m_name = ColumnText(stmt, 2);
  item->m_address = ColumnText(stmt, 3);
  item->m_latitude = sqlite3_column_int(stmt, 4);
  item->m_longitude = sqlite3_column_int(stmt, 5);
}

}  // namespace

double CDbQueryTrailmarksTrailmarkInFidsForNearbyItem::GetDistance(int32_t latitude,
                                                                  int32_t longitude) const {
  return CLatLongPoint::CalculateDistance(latitude, longitude, m_latitude, m_longitude);
}

// ---------------------------------------------------------------- nearby

CDbQueryTrailmarksNearbyItemContainer::CDbQueryTrailmarksNearbyItemContainer()
    : CDbQueryItemContainer(kNearbyClass, kExtrasFunctions) {}

bool CDbQueryTrailmarksNearbyItemContainer::SetConditionDistance(double km) {
  // NaN is refused as well: it is no distance.
  if (!(km >= 0.0)) return false;
  m_conditionDistance = km;
  return true;
}

bool CDbQueryTrailmarksNearbyItemContainer::SetConditionMaxCount(int32_t count) {
  if (count < 0) return false;
  m_conditionMaxCount = count;
  return true;
}

bool CDbQueryTrailmarksNearbyItemContainer::Connect(int32_t latitude, int32_t longitude) {
  CLogTick tick(ToBString("%s::Connect with (%d,%d)", kNearbyClass, latitude, longitude));
  if (!CanConnect()) return false;
  return FinishConnect(Run(tick, latitude, longitude));
}

bool CDbQueryTrailmarksNearbyItemContainer::Run(CLogTick& tick, int32_t latitude,
                                                int32_t longitude) {
  // A test for zero with a tolerance: 0 selects the query without WHERE, the default 10.0 the one
  // with a limit. The same flag decides below whether parameter 1 exists and must be bound.
  bool any_distance = fabs(m_conditionDistance) < DBL_EPSILON;
  CBString sql;
  sql.format(any_distance ? kNearbyAll : kNearbyWithin, latitude, longitude);
  // LIMIT comes after ORDER BY distance, so the nearest rows are the ones kept.
  if (m_conditionMaxCount >= 1) sql.formata(" LIMIT %d", m_conditionMaxCount);
  tick.LogD("SQL=%s\n", sql.data());
  // Only a capacity hint: a count of 100 reserves 100, 2000 reserves 512, and 0 also reserves 512
  // although the result may be longer.
  m_items.reserve(static_cast<size_t>(m_conditionMaxCount >= 1
                                          ? std::min(m_conditionMaxCount, kMaxReservedItems)
                                          : kMaxReservedItems));
  CRefPtr<CDbStatement> statement = PrepareLogged(tick, sql);
  if (!statement) return false;
  sqlite3_stmt* stmt = statement->GetHandle();
  if (!any_distance) {
    int result = sqlite3_bind_double(stmt, 1, m_conditionDistance);
    if (result != SQLITE_OK) {
      // Fetched right after the failed bind, since later SQLite calls on the connection may
      // replace the message.
      CBString message = DbErrorMessage();
      tick.LogE("BindDouble failed (%d, %s)\n", result, message.data());
      return Fail(SQLITE_ERROR, message);
    }
  }
  return StepItems(tick, stmt, [&](sqlite3_stmt* row) -> SPItem {
    SPItem item = NewItem<CDbQueryTrailmarksNearbyItem>(tick);
    if (!item) return item;
    ReadPlace(row, item.get());
    item->m_distance = sqlite3_column_double(row, 6);
    return item;
  });
}

// ----------------------------------------------------------------- by id

CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer::
    CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer()
    : CDbQueryItemContainer(kByIdClass, kExtrasNone) {}

bool CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer::Connect(int32_t id) {
  CLogTick tick(ToBString("%s::Connect with fid (%d)", kByIdClass, id));
  SPFidList ids = NewShared<TFidList>();
  if (!ids) {
    tick.LogE("new TFidList failed\n");
    return false;
  }
  ids->push_back(id);
  if (!CanConnect()) return false;
  return FinishConnect(Run(tick, ids));
}

bool CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer::Connect(const SPFidList& ids) {
  CLogTick tick(Scope("::Connect"));
  if (!CanConnect()) return false;
  return FinishConnect(Run(tick, ids));
}

bool CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer::Run(CLogTick& tick,
                                                                  const SPFidList& ids) {
  // An empty list is an error here, reported as -1 before any SQL is built. An id that has no row
  // is not: it merely adds no item.
  if (!ids || ids->empty()) {
    tick.LogE("invalid arguments\n");
    return Fail(-1, "Invalid arguments");
  }
  CBString sql;
  sql.format(kByIds, Placeholders(ids->size()).data());
  tick.LogD("Prepare sql=%s\n", sql.data());
  CRefPtr<CDbStatement> statement = PrepareLogged(tick, sql);
  if (!statement) return false;
  sqlite3_stmt* stmt = statement->GetHandle();
  if (!BindIds(tick, stmt, *ids, false)) return false;
  return StepItems(tick, stmt, [&](sqlite3_stmt* row) -> SPItem {
    SPItem item = NewItem<CDbQueryTrailmarksTrailmarkInFidsForNearbyItem>(tick);
    if (item) ReadPlace(row, item.get());
    return item;
  });
}

CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer::TItems::const_iterator
CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer::LowerBound(int32_t id) const {
  // With ids 3, 7 and 9 loaded, 5 gives the item with id 7 and 10 gives end(). Callers must
  // therefore check for end() first and then compare the id.
  return std::lower_bound(m_items.begin(), m_items.end(), id,
                          [](const SPItem& item, int32_t wanted) { return item->m_id < wanted; });
}

CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer::SPItem
CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer::GetItemByFid(int32_t id) const {
  auto it = LowerBound(id);
  if (it != m_items.end() && (*it)->m_id == id) return *it;
  VASQUIL_LOGW("%s::GetItemByFid not existed fid=%d\n", kByIdClass, id);
  return SPItem();
}

bool CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer::ExistItemByFid(int32_t id) const {
  // The same test as in GetItemByFid, but an absent id logs no warning.
  auto it = LowerBound(id);
  return it != m_items.end() && (*it)->m_id == id;
}

}  // namespace Vasquil
