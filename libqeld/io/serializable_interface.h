// SerializableInterface: a record that reads and writes itself, field by
// field in one fixed order, the interface of every content-file header. A
// header is read once on the opening thread and is read-only afterwards.
#ifndef LIBQELD_IO_SERIALIZABLE_INTERFACE_H_
#define LIBQELD_IO_SERIALIZABLE_INTERFACE_H_

#include "libqeld/base/error_type.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/ostream_interface.h"

namespace libqeld {
namespace io {

class SerializableInterface {
 public:
  virtual ~SerializableInterface() = default;
  virtual ErrorType Serialize(OStreamInterface* out) = 0;
  virtual ErrorType Deserialize(IStreamInterface* in) = 0;

 protected:
  SerializableInterface() = default;
  SerializableInterface(const SerializableInterface&) = default;
  SerializableInterface& operator=(const SerializableInterface&) = default;
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_SERIALIZABLE_INTERFACE_H_
