// Route names: one candidate per stretch of a route that keeps a street
// name, weighed by its edges; the route is named after the two heaviest.
#include "libqeld/debug/error_line.h"
#include "libqeld/map/names_reader.h"
#include "libqeld/nav/routing/route_instructions_factory.h"

namespace libqeld {
namespace nav {
namespace routing {

// The first byte that is not an ASCII digit decides: "66" gives false, "A66" true. Empty text
// gives false, so it is passed over like a plain number.
bool RouteInstructionsFactory::IsNotNumeric(const libutils::VornString<>& text) {
  if (text.IsEmpty()) return false;
  const char* bytes = text.GetText();
  for (uint32_t i = 0; i < text.GetByteLength(); ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return true;
  }
  return false;
}

// Weighs the road by which the route reaches the loaded junction, so junction_ must be loaded
// first. A road is compared with the ids of the stretch's first edge, which are not extended as
// the stretch grows.
ErrorType RouteInstructionsFactory::UpdateRouteNamesCandidateList(RouteNameCandidate** current, CandidateList* list) {
  const RouteJunction::Neighbor* predecessor = junction_->Predecessor();
  if (predecessor == nullptr) return kErrNone;
  // The fastest profile's weight is auxWeight x weight, about metres x 10^4:
  // a stretch of a few hundred kilometres no longer fits 32 bits.
  const uint64_t w = routePath_->profile == RoutePath::kProfileFastest
                         ? uint64_t{predecessor->edge->auxWeight} * predecessor->edge->weight
                         : uint64_t{predecessor->edge->weight};
  if (*current != nullptr && ShareStreetName((*current)->streetNameIds, predecessor->streetNameIds)) {
    (*current)->weight += w;
    return kErrNone;
  }
  // Returning here leaves *current as it is, so a named road after an unnamed one can still add to
  // the same candidate.
  if (predecessor->streetNameIds.IsEmpty()) return kErrNone;
  RouteNameCandidate* candidate = new RouteNameCandidate();
  if (candidate == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  map::StreetNameReader::IdList primary;
  map::StreetNameReader::NameList names;
  ErrorType error_ck = candidate->streetNameIds.Construct();
  if (error_ck == kErrNone) error_ck = primary.Construct();
  if (error_ck == kErrNone) error_ck = names.Construct();
  for (uint32_t id : predecessor->streetNameIds) {
    if (error_ck == kErrNone) error_ck = candidate->streetNameIds.PushBack(id);
  }
  if (error_ck == kErrNone && (predecessor->namesReaderData == nullptr ||
                               predecessor->namesReaderData->namesReader == nullptr)) {
    error_ck = kErrNotConstructed;
  }
  if (error_ck == kErrNone) {
    map::StreetNameReader& reader = predecessor->namesReaderData->namesReader->streetNames;
    error_ck = reader.GetPrimaryStreetNameIds(predecessor->streetNameIds, &primary);
    if (error_ck == kErrNone) error_ck = reader.GetStreetNames(primary, &names);
  }
  if (error_ck == kErrNone) {
    for (const map::StreetName& name : names) {
      // Both bits of 0x09 must be set: flags 0x0B pass, 0x08 do not. Names that pass are joined
      // with a slash, as in "A/B".
      if ((name.flags & 0x09) != 0x09 || !IsNotNumeric(name.text)) continue;
      if (candidate->name.IsEmpty()) {
        candidate->name = name.text;
      } else {
        // Formatted into a second string and swapped in, because the candidate's own text is one
        // of the arguments.
        libutils::VornString<> joined;
        joined.Format("%s/%s", candidate->name.GetText(), name.text.GetText());
        candidate->name.Swap(joined);
      }
    }
    // When no name qualifies, the first one read is taken, even if it is a plain number.
    if (candidate->name.IsEmpty() && !names.IsEmpty()) candidate->name = names.First()->element.text;
    candidate->weight = w;
    candidate->mapId = junction_->node.GetMapId();
    error_ck = list->PushBack(candidate);
  }
  if (error_ck != kErrNone) {
    // The list owns a candidate only after a successful push; until then it is deleted here, and
    // *current keeps its former value.
    delete candidate;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *current = candidate;
  return kErrNone;
}

// One pass keeps the top two. Weights 5, 9, 7 go from (5) to (9, 5) to (9, 7). Comparisons are
// strict, so on a tie the earlier candidate keeps its place.
void RouteInstructionsFactory::UpdateRouteName(const CandidateList& list, libutils::VornString<>* out) {
  const RouteNameCandidate* heaviest = nullptr;
  const RouteNameCandidate* second = nullptr;
  for (const RouteNameCandidate* c : list) {
    if (heaviest == nullptr || c->weight > heaviest->weight) {
      second = heaviest;
      heaviest = c;
    } else if (second == nullptr || c->weight > second->weight) {
      second = c;
    }
  }
  out->Clear();
  if (heaviest == nullptr || heaviest->name.IsEmpty()) return;
  *out = heaviest->name;
  // Two stretches of the same street give its name once; the third heaviest is not tried instead.
  if (second != nullptr && !second->name.IsEmpty() && second->name.Compare(heaviest->name) != 0) {
    out->Format("%s,%s", heaviest->name.GetText(), second->name.GetText());
  }
}

// The list holds plain pointers, so the candidates are deleted before it is cleared. A `current`
// pointer kept by the caller is dead afterwards.
void RouteInstructionsFactory::DestroyCandidates(CandidateList* list) {
  if (list->Zero() == nullptr) return;
  for (RouteNameCandidate* c : *list) delete c;
  list->Clear();
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld
