/*
 * Deep-copies decoded address points into lists that own them. A holder's PushBack allocates a
 * record, constructs it and clones the source into it, so a caller can reuse its own record at
 * once. Append repeats this for a whole holder, and the street-id holder does the same one level
 * up with per-edge holders.
 */
#include "libqeld/map/apt/apt_struct.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace map {
namespace apt {

ErrorType APTStruct::Clone(APTStruct* target) const {
  if (target == this) return kErrNone;
  target->type = type;
  target->integer1 = integer1;
  target->integer2 = integer2;
  target->position = position;
  target->side = side;
  target->index = index;
  // A null text is stored as an empty string, so the target's earlier text does not survive. On
  // failure the scalar fields above are already overwritten.
  if (!target->string.Assign(string.GetText() != nullptr ? string.GetText() : "")) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  target->points.Clear();
  for (auto* node = points.First(); node != points.Zero(); node = node->next) {
    ErrorType error_ck = target->points.PushBack(node->element);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType APTHolder::PushBack(const APTStruct& record) {
  APTStruct* copy = new APTStruct();
  if (copy == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = copy->Construct();
  if (error_ck == kErrNone) error_ck = record.Clone(copy);
  // The qualified name reaches the base list's pointer overload, which this class's PushBack
  // hides. Until this call succeeds the copy belongs to this method, so the failure branch deletes
  // it.
  if (error_ck == kErrNone) error_ck = AutoReleasePointerList<APTStruct>::PushBack(copy);
  if (error_ck != kErrNone) {
    delete copy;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType APTHolder::Append(const APTHolder& other) {
  if (other.Zero() == nullptr) return kErrNone;
  for (auto* node = other.First(); node != other.Zero(); node = node->next) {
    // Records copied before a failure stay in this holder.
    ErrorType error_ck = PushBack(*node->element);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Walks from the front, so the cost grows with `index`. The holder keeps ownership of the result.
const APTStruct* APTHolder::At(uint32_t index) const {
  if (Zero() == nullptr) return nullptr;
  uint32_t i = 0;
  for (auto* node = First(); node != Zero(); node = node->next, ++i) {
    if (i == index) return node->element;
  }
  return nullptr;
}

ErrorType APTForStreetNameId::PushBack(const StreetAPTEdgeId& edge) {
  StreetAPTEdgeId* copy = new StreetAPTEdgeId();
  if (copy == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = copy->Construct();
  if (error_ck == kErrNone) error_ck = edge.Clone(copy);
  if (error_ck == kErrNone) error_ck = AutoReleasePointerList<StreetAPTEdgeId>::PushBack(copy);
  if (error_ck != kErrNone) {
    delete copy;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace apt
}  // namespace map
}  // namespace libqeld
