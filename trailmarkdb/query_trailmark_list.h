// The trailmark list container: the places of one category ("all" for every
// place, "other" for the untagged ones) with the columns a list screen shows,
// loaded once in query order, and sort orders handed out as index arrays
// (permutations of item positions): by creation time (newest first), by name
// in the database's locale, or by distance from a point. Each GetIndex builds
// a new index, so one loaded container serves every order. Equal keys end in
// descending position order. Life cycle and threading as
// CDbQueryItemContainer; Init keeps the database locale for the name order.
#ifndef TRAILMARKDB_QUERY_TRAILMARK_LIST_H_
#define TRAILMARKDB_QUERY_TRAILMARK_LIST_H_

#include <stdint.h>

#include <memory>

#include "trailmarkdb/index_sort.h"
#include "trailmarkdb/query_container.h"

namespace Vasquil {

class CDbQueryTrailmarksTrailmarkItem {
 public:
  virtual ~CDbQueryTrailmarksTrailmarkItem() = default;

  const CBString& GetDataSource() const { return m_dataSource; }
  int32_t GetId() const { return m_id; }
  const CBString& GetHash() const { return m_hash; }
  const CBString& GetPicName() const { return m_picName; }
  const CBString& GetAudioName() const { return m_audioName; }
  const CBString& GetName() const { return m_name; }
  const CBString& GetAddr() const { return m_addr; }
  const CBString& GetTel() const { return m_tel; }
  const CBString& GetSite() const { return m_site; }
  int64_t GetCreateTime() const { return m_createTime; }
  int32_t GetLatitude() const { return m_latitude; }
  int32_t GetLongitude() const { return m_longitude; }
  double GetDistance() const { return m_distance; }
  // Distance in km from the given point to this place.
  void UpdateDistance(int32_t latitude, int32_t longitude);

  CBString m_dataSource;
  int32_t m_id = 0;
  CBString m_hash;
  CBString m_picName;
  CBString m_audioName;
  CBString m_name;
  CBString m_addr;
  CBString m_tel;
  CBString m_site;
  int64_t m_createTime = 0;
  int32_t m_latitude = 0;
  int32_t m_longitude = 0;
  double m_distance = 0.0;
};

typedef std::shared_ptr<TIndex> SPIndex;

class CDbQueryTrailmarksTrailmarkItemContainer
    : public CDbQueryItemContainer<CDbQueryTrailmarksTrailmarkItem> {
 public:
  enum { INDEX_TIME = 0, INDEX_NAME = 1, INDEX_DISTANCE = 2 };

  CDbQueryTrailmarksTrailmarkItemContainer();

  bool Connect(const CBString& category);

  // A new index in the order `type` (time or name; empty for other types).
  SPIndex GetIndex(int type);
  // For INDEX_DISTANCE sets every item's distance to the point and orders by
  // it; other types as GetIndex(type).
  SPIndex GetIndex(int type, int32_t latitude, int32_t longitude);

  static void InitIndex(TIndex* index, int count) { Vasquil::InitIndex(index, count); }

  const CBString& GetLocale() const { return m_locale; }

 private:
  bool QueryForAll(CLogTick& parent);
  bool QueryForOther(CLogTick& parent);
  bool QueryForCategory(CLogTick& parent, const CBString& category);
  bool RunQuery(CLogTick& tick, const char* sql, const CBString* category,
                const char* prepare_fmt);
  void SortByName(CLogTick& tick, TIndex* index);
  // A new index holding 0 .. count - 1; null after logging `failure`.
  SPIndex NewIndex(CLogTick& tick, const char* failure);
};

}  // namespace Vasquil

#endif  // TRAILMARKDB_QUERY_TRAILMARK_LIST_H_
