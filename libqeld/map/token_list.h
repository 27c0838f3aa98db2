// TokenList: the words of one name as word ids of the map's word
// dictionary, in name order, with the name's language and flags.
#ifndef LIBQELD_MAP_TOKEN_LIST_H_
#define LIBQELD_MAP_TOKEN_LIST_H_

#include <cstdint>

#include "libqeld/container/list.h"

namespace libqeld {
namespace map {
namespace search {

class TokenList : public container::List<uint32_t> {
 public:
  TokenList() = default;
  ~TokenList() override = default;

  uint16_t language = 0xFFFF;
  uint32_t flags = 0;
};

}  // namespace search
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_TOKEN_LIST_H_
