// The three category containers over the `category` table: lookup by keyword
// (CDbQueryTrailmarksCategoryNameItemContainer), the category list in display
// order (CDbQueryTrailmarksCategoryItemContainer: "favorite", the user's
// categories by name, "other"), and the list with the number of places in
// each (CDbQueryTrailmarksCategoryCountItemContainer: "all", "favorite", user
// categories, "other"). A reserved keyword without a row adds nothing. Life
// cycle and threading as CDbQueryItemContainer; Init installs LOCALIZED for
// the database locale. Every keyword reaches SQL as a bound parameter.
#ifndef TRAILMARKDB_QUERY_CATEGORY_H_
#define TRAILMARKDB_QUERY_CATEGORY_H_

#include <stdint.h>

#include "trailmarkdb/query_container.h"

namespace Vasquil {

class CDbQueryTrailmarksCategoryNameItem {
 public:
  virtual ~CDbQueryTrailmarksCategoryNameItem() = default;
  const CBString& GetDataSource() const { return m_dataSource; }
  const CBString& GetKeyword() const { return m_keyword; }
  const CBString& GetName() const { return m_name; }
  int32_t GetReadonly() const { return m_readonly; }

  CBString m_dataSource;
  CBString m_keyword;
  CBString m_name;
  int32_t m_readonly = 0;
};

class CDbQueryTrailmarksCategoryItem : public CDbQueryTrailmarksCategoryNameItem {};

class CDbQueryTrailmarksCategoryCountItem {
 public:
  virtual ~CDbQueryTrailmarksCategoryCountItem() = default;
  const CBString& GetDataSource() const { return m_dataSource; }
  const CBString& GetKeyword() const { return m_keyword; }
  const CBString& GetName() const { return m_name; }
  int32_t GetCount() const { return m_count; }

  CBString m_dataSource;
  CBString m_keyword;
  CBString m_name;
  int32_t m_count = 0;
};

// Runs the category statements of one connect form on the container's
// connection, one after the other, appending one item per row.
template <typename Item>
class CDbQueryCategoryContainer : public CDbQueryItemContainer<Item> {
 protected:
  typedef CDbQueryItemContainer<Item> Base;
  typedef typename Base::SPItem SPItem;

  // `log_path`: an open failure's log line names the database path (the
  // category and count containers do; the category-name container does not).
  CDbQueryCategoryContainer(const char* class_name, bool log_path)
      : Base(class_name, Base::kExtrasLocaleLocalized, log_path) {}

  // `sql` ends in "ORDER BY name" when `order_by_name`; LOCALIZED is added
  // when installed. Binds `keywords` as text to parameters 1 ... A failed
  // prepare is logged at debug priority when `quiet_prepare`, else as error.
  bool RunStatement(CLogTick& tick, const CBString& sql, bool order_by_name,
                    const TKeywordList& keywords, const char* bind_fmt,
                    bool quiet_prepare = false);
  // The connect forms by one keyword and by a list of keywords (a null or
  // empty list gives no items).
  bool ConnectKeyword(CLogTick& tick, const CBString& keyword);
  bool ConnectKeywords(CLogTick& tick, const SPKeywordList& keywords);
};

class CDbQueryTrailmarksCategoryNameItemContainer
    : public CDbQueryCategoryContainer<CDbQueryTrailmarksCategoryNameItem> {
 public:
  CDbQueryTrailmarksCategoryNameItemContainer();
  bool Connect(const CBString& keyword);
  // A null or empty list gives no items.
  bool Connect(const SPKeywordList& keywords);
};

class CDbQueryTrailmarksCategoryItemContainer
    : public CDbQueryCategoryContainer<CDbQueryTrailmarksCategoryItem> {
 public:
  CDbQueryTrailmarksCategoryItemContainer();
  bool Connect();
  bool Connect(bool without_others);
  bool Connect(const CBString& keyword);
  bool Connect(const SPKeywordList& keywords);

 private:
  bool RunList(CLogTick& tick, bool with_other);
};

class CDbQueryTrailmarksCategoryCountItemContainer
    : public CDbQueryCategoryContainer<CDbQueryTrailmarksCategoryCountItem> {
 public:
  CDbQueryTrailmarksCategoryCountItemContainer();
  bool Connect();
  // With `non_empty_only`, only the categories that hold places remain.
  bool Connect(bool non_empty_only);
};

}  // namespace Vasquil

#endif  // TRAILMARKDB_QUERY_CATEGORY_H_
