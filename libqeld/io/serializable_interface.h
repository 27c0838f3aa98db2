// SerializableInterface: a record that writes itself to an output stream and
// reads itself back from an input stream in one layout, so the writer of a
// file and its reader share one description. Both start at the stream's
// current position and leave the stream after the record.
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
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_SERIALIZABLE_INTERFACE_H_
