// SpecializedCoderInterface<T>: the element coder a collection user supplies
// to CollectionCoder: writes one element to an output stream and reads one
// back. Decode answers the element itself; an element coder that cannot read
// one answers whatever stands for "no element" in its type (null for
// pointers) and leaves the stream where its reading stopped.
#ifndef LIBQELD_IO_SPECIALIZED_CODER_INTERFACE_H_
#define LIBQELD_IO_SPECIALIZED_CODER_INTERFACE_H_

#include "libqeld/base/error_type.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/ostream_interface.h"

namespace libqeld {
namespace io {

template <class T>
class SpecializedCoderInterface {
 public:
  virtual ~SpecializedCoderInterface() = default;

  virtual ErrorType Encode(OStreamInterface* stream, T element) = 0;
  virtual T Decode(IStreamInterface* stream) = 0;

 protected:
  SpecializedCoderInterface() = default;
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_SPECIALIZED_CODER_INTERFACE_H_
