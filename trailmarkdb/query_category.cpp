/*
 * Fills the category containers by running one or more SELECTs over the category table and turning
 * each row into an item. A public Connect opens a log scope and checks CanConnect, then
 * RunStatement prepares, binds, steps and appends, and FinishConnect either marks the container
 * connected or drops what was gathered. Since the statements of one Connect append to the same
 * m_items, the order in which they run is the order of the list. The reserved keywords are queried
 * on their own, and the user's categories are what remains after excluding them.
 */
#include "trailmarkdb/query_category.h"

#include <algorithm>

namespace Vasquil {
namespace {

using Database::Trailmarks::GetCategoryKeywordAll;
using Database::Trailmarks::GetCategoryKeywordFavorite;
using Database::Trailmarks::GetCategoryKeywordOther;

const char kByKeyword[] = "SELECT keyword, name, readonly FROM category WHERE keyword=?";
// A format string and not yet SQL: ConnectKeywords replaces %s with one question mark per keyword,
// so the keywords themselves stay out of the SQL text.
const char kByKeywords[] =
    "SELECT keyword, name, readonly FROM category WHERE keyword IN (%s) ORDER BY name";
// The three parameters take the three keywords of Reserved(), so a change to that list needs the
// same change here and in kUserCategoryCounts. ORDER BY name has to stay last, because
// RunStatement may append a COLLATE clause to it.
const char kUserCategories[] =
    "SELECT keyword, name, readonly FROM category WHERE keyword NOT IN (?, ?, ?) ORDER BY name";
const char kCountOfAll[] =
    "SELECT keyword, name, ( SELECT COUNT(*) FROM trailmark  AS count ) FROM category WHERE "
    "keyword = ?";
// Counts tag rows of the category, so a place tagged in two categories adds 1 to both. The counts
// of the list may therefore sum to more than the count of "all".
const char kCountByTag[] =
    "SELECT keyword, name, ( SELECT COUNT(*) FROM tag WHERE category = keyword ) AS count FROM "
    "category WHERE keyword = ?";
const char kUserCategoryCounts[] =
    "SELECT keyword, name, ( SELECT COUNT(*) FROM tag WHERE category = keyword ) AS count FROM "
    "category WHERE keyword NOT IN (?,?,?) ORDER BY name";
// Counts the places whose _id has no tag row, which makes "other" the places without a category
// and not a tag lookup by its keyword.
const char kCountOfUntagged[] =
    "SELECT keyword, name, ( SELECT COUNT(*) FROM trailmark WHERE _id NOT IN ( SELECT DISTINCT "
    "fid FROM tag ) ) AS count FROM category WHERE keyword = ?";

const char kPrepareFailed[] = "Prepare failed (%d, %s)\n";
const char kBindFailed[] = "BindText failed (%d - %s)\n";
const char kCountBindFailed[] = "BindText failed (%d, %s)\n";

// The order does not matter, since the list is bound only to NOT IN conditions.
TKeywordList Reserved() {
  return TKeywordList{GetCategoryKeywordFavorite(), GetCategoryKeywordOther(),
                      GetCategoryKeywordAll()};
}

// Columns are read by position, so a specialization and the SELECT lists that feed it must agree:
// keyword at 0, name at 1, and readonly or the count at 2.
template <typename Item>
void ReadRow(sqlite3_stmt* stmt, Item* item);

template <>
void ReadRow(sqlite3_stmt* stmt, CDbQueryTrailmarksCategoryNameItem* item) {
  item->m_keyword = ColumnText(stmt, 0);
  item->m_name = ColumnText(stmt, 1);
  item->m_readonly = sqlite3_column_int(stmt, 2);
}

template <>
void ReadRow(sqlite3_stmt* stmt, CDbQueryTrailmarksCategoryItem* item) {
  // The item derives from the name item and adds no fields, so the base reader fills it through
  // the upcast pointer.
  ReadRow<CDbQueryTrailmarksCategoryNameItem>(stmt, item);
}

template <>
void ReadRow(sqlite3_stmt* stmt, CDbQueryTrailmarksCategoryCountItem* item) {
  item->m_keyword = ColumnText(stmt, 0);
  item->m_name = ColumnText(stmt, 1);
  item->m_count = sqlite3_column_int(stmt, 2);
}

}  // namespace

// Appends the rows of one statement to m_items without clearing them first, so that calls can be
// chained. On failure the code and text are already recorded and earlier rows are still there; the
// caller must pass the result to FinishConnect, which removes them.
template <typename Item>
bool CDbQueryCategoryContainer<Item>::RunStatement(CLogTick& tick, const CBString& sql,
                                                   bool order_by_name,
                                                   const TKeywordList& keywords,
                                                   const char* bind_fmt, bool quiet_prepare) {
  CBString text = sql;
  // The clause attaches to the name at the end of the ORDER BY. It is added only if Init
  // registered LOCALIZED, because SQLite refuses to prepare a statement that names an unknown
  // collation.
  if (order_by_name && this->m_bLocalized) text += " COLLATE LOCALIZED";
  CRefPtr<CDbStatement> statement;
  if (quiet_prepare) {
    int error = -1;
    CBString error_text;
    statement = CDbConnection::Prepare(this->m_connection, text, &error, &error_text);
    if (!statement) {
      tick.LogD(kPrepareFailed, error, error_text.data());
      return this->Fail(error, error_text);
    }
  } else {
    statement = this->PrepareLogged(tick, text);
    if (!statement) return false;
  }
  sqlite3_stmt* stmt = statement->GetHandle();
  if (!this->BindTexts(tick, stmt, 1, keywords, bind_fmt)) return false;
  bool ok = this->StepItems(tick, stmt, [&](sqlite3_stmt* row) -> SPItem {
    // A null item is passed on to StepItems, which stops there; NewItem has recorded the error by
    // then.
    SPItem item = this->template NewItem<Item>(tick);
    if (item) ReadRow<Item>(row, item.get());
    return item;
  });
  statement->Finalize();
  return ok;
}

template <typename Item>
bool CDbQueryCategoryContainer<Item>::ConnectKeyword(CLogTick& tick, const CBString& keyword) {
  if (!this->CanConnect()) return false;
  this->m_items.reserve(1);
  return this->FinishConnect(
      RunStatement(tick, kByKeyword, false, TKeywordList{keyword}, kBindFailed));
}

// Items come back sorted by name, not in the order of the list. A keyword given twice still yields
// its row once, as IN tests membership, and a keyword without a row yields nothing.
template <typename Item>
bool CDbQueryCategoryContainer<Item>::ConnectKeywords(CLogTick& tick,
                                                      const SPKeywordList& keywords) {
  if (!this->CanConnect()) return false;
  // This counts as a successful Connect: the container becomes connected with 0 items and needs a
  // Disconnect before the next one.
  if (!keywords || keywords->empty()) return this->FinishConnect(true);
  CBString sql;
  sql.format(kByKeywords, this->Placeholders(keywords->size()).data());
  // Added here so that the logged SQL is complete. RunStatement therefore gets false for
  // order_by_name, or the clause would be appended twice.
  if (this->m_bLocalized) sql += " COLLATE LOCALIZED";
  tick.LogD("Prepare sql=%s\n", sql.data());
  // Caps the space reserved up front; a longer list still works, and the vector grows as rows
  // arrive.
  this->m_items.reserve(std::min<size_t>(keywords->size(), 32));
  return this->FinishConnect(RunStatement(tick, sql, false, *keywords, kBindFailed));
}

// The member templates are defined in this file, so other files can link only against the
// instantiations made here. A further item type needs its own line, and its ReadRow specialization
// above.
template class CDbQueryCategoryContainer<CDbQueryTrailmarksCategoryNameItem>;
template class CDbQueryCategoryContainer<CDbQueryTrailmarksCategoryItem>;
template class CDbQueryCategoryContainer<CDbQueryTrailmarksCategoryCountItem>;

// ------------------------------------------------------------ name container

CDbQueryTrailmarksCategoryNameItemContainer::CDbQueryTrailmarksCategoryNameItemContainer()
    : CDbQueryCategoryContainer("CDbQueryTrailmarksCategoryNameItemContainer", false) {}

bool CDbQueryTrailmarksCategoryNameItemContainer::Connect(const CBString& keyword) {
  CLogTick tick(
      ToBString("CDbQueryTrailmarksCategoryNameItemContainer::Connect with keyword %s",
                keyword.data()));
  return ConnectKeyword(tick, keyword);
}

bool CDbQueryTrailmarksCategoryNameItemContainer::Connect(const SPKeywordList& keywords) {
  CLogTick tick("CDbQueryTrailmarksCategoryNameItemContainer::Connect with keyword list");
  return ConnectKeywords(tick, keywords);
}

// -------------------------------------------------------- category container

CDbQueryTrailmarksCategoryItemContainer::CDbQueryTrailmarksCategoryItemContainer()
    : CDbQueryCategoryContainer("CDbQueryTrailmarksCategoryItemContainer", true) {}

// Runs the statements in display order and stops at the first failure. With user categories named
// "b" and "a" the list is favorite, a, b, other; "all" is excluded by Reserved() and not queried
// separately.
bool CDbQueryTrailmarksCategoryItemContainer::RunList(CLogTick& tick, bool with_other) {
  m_items.reserve(32);
  if (!RunStatement(tick, kByKeyword, false, TKeywordList{GetCategoryKeywordFavorite()},
                    kBindFailed) ||
      !RunStatement(tick, kUserCategories, true, Reserved(), kBindFailed)) {
    return false;
  }
  return !with_other || RunStatement(tick, kByKeyword, false,
                                     TKeywordList{GetCategoryKeywordOther()}, kBindFailed);
}

bool CDbQueryTrailmarksCategoryItemContainer::Connect() {
  CLogTick tick("CDbQueryTrailmarksCategoryItemContainer::Connect");
  if (!CanConnect()) return false;
  return FinishConnect(RunList(tick, true));
}

bool CDbQueryTrailmarksCategoryItemContainer::Connect(bool without_others) {
  // Delegates before opening a scope, so the log shows one enter and leave pair for the operation,
  // under the plain name.
  if (!without_others) return Connect();
  CLogTick tick("CDbQueryTrailmarksCategoryItemContainer::Connect without others");
  if (!CanConnect()) return false;
  return FinishConnect(RunList(tick, false));
}

bool CDbQueryTrailmarksCategoryItemContainer::Connect(const CBString& keyword) {
  CLogTick tick(
      ToBString("CDbQueryTrailmarksCategoryItemContainer::Connect keyword=%s", keyword.data()));
  return ConnectKeyword(tick, keyword);
}

bool CDbQueryTrailmarksCategoryItemContainer::Connect(const SPKeywordList& keywords) {
  CLogTick tick("CDbQueryTrailmarksCategoryItemContainer::Connect");
  return ConnectKeywords(tick, keywords);
}

// ----------------------------------------------------------- count container

CDbQueryTrailmarksCategoryCountItemContainer::CDbQueryTrailmarksCategoryCountItemContainer()
    : CDbQueryCategoryContainer("CDbQueryTrailmarksCategoryCountItemContainer", true) {}

// Four statements run in list order, and && skips the rest after a failure; FinishConnect then
// drops the rows already read. The first one prepares quietly: its failure is logged at debug
// priority but still fails the Connect.
bool CDbQueryTrailmarksCategoryCountItemContainer::Connect() {
  CLogTick tick("CDbQueryTrailmarksCategoryCountItemContainer::Connect");
  if (!CanConnect()) return false;
  m_items.reserve(32);
  bool ok = RunStatement(tick, kCountOfAll, false, TKeywordList{GetCategoryKeywordAll()},
                         kCountBindFailed, true) &&
            RunStatement(tick, kCountByTag, false, TKeywordList{GetCategoryKeywordFavorite()},
                         kCountBindFailed) &&
            RunStatement(tick, kUserCategoryCounts, true, Reserved(), kCountBindFailed) &&
            RunStatement(tick, kCountOfUntagged, false, TKeywordList{GetCategoryKeywordOther()},
                         kCountBindFailed);
  return FinishConnect(ok);
}

// Filters after the full Connect, so the container is already connected, even if no item is left.
// remove_if keeps the remaining items in order.
bool CDbQueryTrailmarksCategoryCountItemContainer::Connect(bool non_empty_only) {
  if (!Connect()) return false;
  if (non_empty_only && !m_items.empty()) {
    m_items.erase(std::remove_if(m_items.begin(), m_items.end(),
                                 [](const SPItem& item) { return item->GetCount() <= 0; }),
                  m_items.end());
  }
  return true;
}

}  // namespace Vasquil
