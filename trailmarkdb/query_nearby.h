// The two containers of the map and nearby screens.
//
// CDbQueryTrailmarksNearbyItemContainer lists the places nearest to a point,
// nearest first, computed in SQL with _CALC_DISTANCE: at most the condition
// max count of them (0: no limit) and only those nearer than the condition
// distance in km (0: any distance). Init installs the SQL functions.
//
// CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer loads the places
// with given ids, in ascending id order, and finds them by id.
//
// Life cycle and threading as CDbQueryItemContainer.
#ifndef TRAILMARKDB_QUERY_NEARBY_H_
#define TRAILMARKDB_QUERY_NEARBY_H_

#include <stdint.h>

#include "trailmarkdb/query_container.h"

namespace Vasquil {

class CDbQueryTrailmarksTrailmarkInFidsForNearbyItem {
 public:
  virtual ~CDbQueryTrailmarksTrailmarkInFidsForNearbyItem() = default;

  bool IsValid() const { return m_id != 0; }
  const CBString& GetDataSource() const { return m_dataSource; }
  int32_t GetId() const { return m_id; }
  const CBString& GetPicName() const { return m_picName; }
  const CBString& GetName() const { return m_name; }
  const CBString& GetAddress() const { return m_address; }
  int32_t GetLatitude() const { return m_latitude; }
  int32_t GetLongitude() const { return m_longitude; }
  // Distance in km from the given point to this place.
  double GetDistance(int32_t latitude, int32_t longitude) const;

  CBString m_dataSource;
  int32_t m_id = 0;
  CBString m_picName;
  CBString m_name;
  CBString m_address;
  int32_t m_latitude = 0;
  int32_t m_longitude = 0;
};

class CDbQueryTrailmarksNearbyItem : public CDbQueryTrailmarksTrailmarkInFidsForNearbyItem {
 public:
  using CDbQueryTrailmarksTrailmarkInFidsForNearbyItem::GetDistance;
  // The distance in km from the query's centre.
  double GetDistance() const { return m_distance; }

  double m_distance = 0.0;
};

class CDbQueryTrailmarksNearbyItemContainer
    : public CDbQueryItemContainer<CDbQueryTrailmarksNearbyItem> {
 public:
  static constexpr double DEFAULT_CONDITION_DISTANCE = 10.0;
  static constexpr int32_t DEFAULT_CONDITION_MAXCOUNT = 100;
  static constexpr int32_t kMaxReservedItems = 512;

  CDbQueryTrailmarksNearbyItemContainer();

  // False (keeping the old value) below 0.
  bool SetConditionDistance(double km);
  bool SetConditionMaxCount(int32_t count);
  double GetConditionDistance() const { return m_conditionDistance; }
  int32_t GetConditionMaxCount() const { return m_conditionMaxCount; }

  // The places near the centre (millionths of a degree).
  bool Connect(int32_t latitude, int32_t longitude);

 private:
  bool Run(CLogTick& tick, int32_t latitude, int32_t longitude);

  double m_conditionDistance = DEFAULT_CONDITION_DISTANCE;
  int32_t m_conditionMaxCount = DEFAULT_CONDITION_MAXCOUNT;
};

class CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer
    : public CDbQueryItemContainer<CDbQueryTrailmarksTrailmarkInFidsForNearbyItem> {
 public:
  CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer();

  bool Connect(int32_t id);
  // A null or empty list fails ("Invalid arguments").
  bool Connect(const SPFidList& ids);

  // The item with this id, or null with a warning.
  SPItem GetItemByFid(int32_t id) const;
  bool ExistItemByFid(int32_t id) const;

 private:
  bool Run(CLogTick& tick, const SPFidList& ids);
  // The first item whose id is not below `id`.
  TItems::const_iterator LowerBound(int32_t id) const;
};

}  // namespace Vasquil

#endif  // TRAILMARKDB_QUERY_NEARBY_H_
