// The detail container: every column of chosen places, with the categories
// each place is tagged with ("favorite" first when present, then the other
// categories by name). Life cycle and threading as CDbQueryItemContainer;
// Init reads the database locale and installs LOCALIZED for it, so names sort
// in the locale's order.
#ifndef TRAILMARKDB_QUERY_TRAILMARK_DETAIL_H_
#define TRAILMARKDB_QUERY_TRAILMARK_DETAIL_H_

#include <stdint.h>

#include <memory>
#include <vector>

#include "trailmarkdb/query_container.h"

namespace Vasquil {

class CDbQueryTrailmarksTrailmarkDetailCategoryItem {
 public:
  virtual ~CDbQueryTrailmarksTrailmarkDetailCategoryItem() = default;
  const CBString& GetKeyword() const { return m_keyword; }
  const CBString& GetName() const { return m_name; }

  CBString m_keyword;
  CBString m_name;
};

class CDbQueryTrailmarksTrailmarkDetailItem {
 public:
  typedef std::shared_ptr<CDbQueryTrailmarksTrailmarkDetailCategoryItem> SPCategory;
  typedef std::vector<SPCategory> TContainerCategorys;

  virtual ~CDbQueryTrailmarksTrailmarkDetailItem() = default;

  const CBString& GetDataSource() const { return m_dataSource; }
  int32_t GetId() const { return m_id; }
  const CBString& GetUuid() const { return m_uuid; }
  const CBString& GetHash() const { return m_hash; }
  const CBString& GetName() const { return m_name; }
  const CBString& GetTel() const { return m_tel; }
  const CBString& GetAddr() const { return m_addr; }
  const CBString& GetComment() const { return m_comment; }
  int64_t GetCreateTime() const { return m_createTime; }
  int64_t GetModifyTime() const { return m_modifyTime; }
  int32_t GetLatitude() const { return m_latitude; }
  int32_t GetLongitude() const { return m_longitude; }
  const CBString& GetSite() const { return m_site; }
  int32_t GetRate() const { return m_rate; }
  const CBString& GetPicName() const { return m_picName; }
  const CBString& GetAudioName() const { return m_audioName; }
  int32_t GetPublic() const { return m_public; }
  const CBString& GetExtra() const { return m_extra; }
  TContainerCategorys& GetCategorys() { return m_categorys; }
  const TContainerCategorys& GetCategorys() const { return m_categorys; }

  CBString m_dataSource;
  int32_t m_id = 0;
  CBString m_uuid;
  CBString m_hash;
  CBString m_name;
  CBString m_tel;
  CBString m_addr;
  CBString m_comment;
  int64_t m_createTime = 0;
  int64_t m_modifyTime = 0;
  int32_t m_latitude = 0;
  int32_t m_longitude = 0;
  CBString m_site;
  int32_t m_rate = 0;
  CBString m_picName;
  CBString m_audioName;
  int32_t m_public = 0;
  CBString m_extra;
  TContainerCategorys m_categorys;
};

class CDbQueryTrailmarksTrailmarkDetailItemContainer
    : public CDbQueryItemContainer<CDbQueryTrailmarksTrailmarkDetailItem> {
 public:
  CDbQueryTrailmarksTrailmarkDetailItemContainer();

  // Every place, by name.
  bool Connect();
  // The place with this id (no items when there is none).
  bool Connect(int32_t id);
  // The places with these ids, by name; an empty list gives no items.
  bool Connect(const SPFidList& ids);

 private:
  // The statements of one run, prepared once and reused for every place.
  struct Statements {
    CRefPtr<CDbStatement> place;
    CRefPtr<CDbStatement> favorite;
    CRefPtr<CDbStatement> others;
  };

  CBString OrderByName(const char* sql) const;
  bool RunList(CLogTick& tick, const SPFidList& ids);
  SPItem ReadPlace(CLogTick& tick, sqlite3_stmt* stmt);
  // Appends the categories `stmt` finds for `item`; resets `stmt` after.
  bool ReadCategories(CLogTick& tick, sqlite3_stmt* stmt,
                      CDbQueryTrailmarksTrailmarkDetailItem* item);
};

}  // namespace Vasquil

#endif  // TRAILMARKDB_QUERY_TRAILMARK_DETAIL_H_
