/*
 * Keeps a list of member layers and brings their graphics into step with their visibility at the
 * map view's scale. Construct has to succeed before a member is added, as it makes the list's
 * sentinel. Update initialises members that have become visible and releases hidden ones; Render
 * then goes by graphics state alone, so a change of scale takes effect with the next Update.
 * Picking and highlighting test visibility at the moment of the call instead. List order is
 * drawing order, which the two Send methods change.
 */
#include "libqeld/api/layer_group.h"

#include <limits>

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/api/route_layer.h"
#include "libqeld/proxy/map_proxy_st.h"

namespace libqeld {
namespace api {

namespace {

// An engine that does not exist yet, or no longer, counts as not live; callers then change the
// list alone and leave the members' graphics untouched.
bool GraphicsLive() {
  graphics::renderer::RenderingEngineInterface* engine = graphics::renderer::RenderingEngineInterface::GetInstance();
  return engine != nullptr && engine->IsInitialised();
}

}  // namespace

// The line numbers of the error lines below are fixed: they name the step
// that failed, whatever the layout of this file.

ErrorType LayerGroup::Construct(proxy::MapProxyST* map_proxy) {
  ErrorType error_ck = members_.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 37);
    return error_ck;
  }
  map_proxy_ = map_proxy;
  return kErrNone;
}

// Without a proxy the scale is NaN, for which every ordered comparison is false, so a member that
// compares it with limits sees it neither above nor below them.
float LayerGroup::CurrentScale() const {
  return map_proxy_ != nullptr ? map_proxy_->GetScale() : std::numeric_limits<float>::quiet_NaN();
}

// The member is listed before its graphics are initialised. An error from the second step
// therefore leaves it in the group, while one from PushBack means it was not added.
ErrorType LayerGroup::AddLayer(AbstractLayer* member) {
  ErrorType error_ck = members_.PushBack(member);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 198);
    return error_ck;
  }
  // With no live engine the member waits for InitGraphics or a later Update. One that already has
  // its graphics is not initialised twice.
  if (!GraphicsLive() || member->GetGraphicsState() == kGraphicsInitialised) return kErrNone;
  error_ck = InitOrRelease(member);
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 202);
  return error_ck;
}

// The entry goes first, so a failed release still leaves the member out of the group. Whatever
// code Remove fails with, the caller gets kErrNotFound.
ErrorType LayerGroup::RemoveLayer(AbstractLayer* member) {
  if (members_.Remove(member) != kErrNone) {
    QELD_ERROR_LINE_AT(kErrNotFound, 209);
    return kErrNotFound;
  }
  if (!GraphicsLive() || member->GetGraphicsState() != kGraphicsInitialised) return kErrNone;
  ErrorType error_ck = member->ReleaseGraphics();
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 213);
  return error_ck;
}

// The moves shift the entries between the member's and the end it goes to
// by one place: no node is freed or made, so a move cannot fail for memory.
ErrorType LayerGroup::SendToFront(AbstractLayer* member) {
  Members::Node* node = members_.Find(member);
  if (node == nullptr) {
    QELD_ERROR_LINE_AT(kErrNotFound, 222);
    return kErrNotFound;
  }
  // With members A, B, C, D, sending B to the front copies C into B's node and D into C's, then
  // puts B in the last: A, C, D, B. Nodes stay where they are, so a node pointer kept across a
  // move may stand for another member.
  for (; node != members_.Last(); node = node->next) node->element = node->next->element;
  node->element = member;
  return kErrNone;
}

ErrorType LayerGroup::SendToBack(AbstractLayer* member) {
  Members::Node* node = members_.Find(member);
  if (node == nullptr) {
    QELD_ERROR_LINE_AT(kErrNotFound, 232);
    return kErrNotFound;
  }
  // The mirror image: from A, B, C, D, sending C back gives C, A, B, D. A member already first
  // skips the loop and is written onto itself.
  for (; node != members_.First(); node = node->prev) node->element = node->prev->element;
  node->element = member;
  return kErrNone;
}

// The scale is read once, so all members are judged at the same value even if the camera moves
// during the walk.
ErrorType LayerGroup::Update() {
  const float scale = CurrentScale();
  for (AbstractLayer* member : members_) {
    const bool visible = member->IsVisible(scale);
    const bool live = member->GetGraphicsState() == kGraphicsInitialised;
    if (visible && !live) {
      ErrorType error_ck = InitOrRelease(member);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE_AT(error_ck, 89);
        return error_ck;
      }
    } else if (!visible && live) {
      ErrorType error_ck = member->ReleaseGraphics();
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE_AT(error_ck, 91);
        return error_ck;
      }
    }
  }
  // This is a second pass so that a member initialised above is also updated in the same call,
  // before it is first rendered. A failure in the first pass returns before any member is updated.
  for (AbstractLayer* member : members_) {
    if (member->GetGraphicsState() != kGraphicsInitialised) continue;
    ErrorType error_ck = member->Update();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE_AT(error_ck, 97);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType LayerGroup::Render() {
  for (AbstractLayer* member : members_) {
    if (member->GetGraphicsState() != kGraphicsInitialised) continue;
    ErrorType error_ck = member->Render();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE_AT(error_ck, 75);
      return error_ck;
    }
  }
  return kErrNone;
}

// The group's own state is set before the walk and stays set if a member fails. Visibility is not
// asked here: hidden members are initialised too, and the next Update releases them.
ErrorType LayerGroup::InitGraphics() {
  SetGraphicsState(kGraphicsInitialised);
  for (AbstractLayer* member : members_) {
    if (member->GetGraphicsState() == kGraphicsInitialised) continue;
    ErrorType error_ck = InitOrRelease(member);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE_AT(error_ck, 53);
      return error_ck;
    }
  }
  return kErrNone;
}

// A failing member ends the walk with the later ones still initialised, although the group already
// counts as released. Another call passes over the members whose state is no longer initialised.
ErrorType LayerGroup::ReleaseGraphics() {
  SetGraphicsState(kGraphicsReleased);
  for (AbstractLayer* member : members_) {
    if (member->GetGraphicsState() != kGraphicsInitialised) continue;
    ErrorType error_ck = member->ReleaseGraphics();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE_AT(error_ck, 65);
      return error_ck;
    }
  }
  return kErrNone;
}

// One visible member is enough, and an empty group is never visible.
bool LayerGroup::IsVisible(const float& scale) {
  for (AbstractLayer* member : members_) {
    if (member->IsVisible(scale)) return true;
  }
  return false;
}

bool LayerGroup::AcceptsItemType(uint32_t type) {
  for (AbstractLayer* member : members_) {
    if (member->AcceptsItemType(type)) return true;
  }
  return false;
}

// A walk over the members visible at the current scale (Visible) or over
// all of them, calling Operation(Arguments) on each and stopping at the
// first failure, which is reported at `line` under the operation's name.
#define QELD_WALK_MEMBERS(Visible, line, Operation, ...)            \
  do {                                                              \
    const float scale = CurrentScale();                             \
    for (AbstractLayer* member : members_) {                        \
      if (Visible && !member->IsVisible(scale)) continue;           \
      ErrorType error_ck = member->Operation(__VA_ARGS__);          \
      if (error_ck != kErrNone) {                                   \
        QELD_ERROR_LINE_AT(error_ck, line);                         \
        return error_ck;                                            \
      }                                                             \
    }                                                               \
    return kErrNone;                                                \
  } while (0)

// A failure part way leaves in items whatever the earlier members put there.
ErrorType LayerGroup::Pick(int32_t x, int32_t y, std::vector<ItemIdentifier*>* items) {
  QELD_WALK_MEMBERS(true, 131, Pick, x, y, items);
}

ErrorType LayerGroup::Highlight(ItemIdentifier* item) { QELD_WALK_MEMBERS(true, 141, Highlight, item); }

// Success does not end this walk: the same box is handed on to the next visible member, unlike in
// GetMapItemBBox, where the first success wins.
ErrorType LayerGroup::GetItemBBox(ItemIdentifier* item, math::Aabb2D<int32_t>* box) {
  QELD_WALK_MEMBERS(true, 151, GetItemBBox, item, box);
}

// These three also reach members hidden at the current scale; otherwise one could come back into
// view with an old highlight, old colours or the old resolution.
ErrorType LayerGroup::ResetHighlight() { QELD_WALK_MEMBERS(false, 171, ResetHighlight); }
ErrorType LayerGroup::OnColorsChanged() { QELD_WALK_MEMBERS(false, 179, OnColorsChanged); }
ErrorType LayerGroup::OnDpiChanged() { QELD_WALK_MEMBERS(false, 187, OnDpiChanged); }

#undef QELD_WALK_MEMBERS

// Members that are not route layers fail the cast and are passed over. Visibility is not tested,
// and no error line is written.
ErrorType LayerGroup::GetMapItemBBox(const char* kind, const std::string& path, math::Aabb2D<int32_t>* box) {
  for (AbstractLayer* member : members_) {
    RouteLayer* route_layer = dynamic_cast<RouteLayer*>(member);
    if (route_layer != nullptr && route_layer->GetMapItemBBox(kind, path, box) == kErrNone) return kErrNone;
  }
  return kErrNotFound;
}

}  // namespace api
}  // namespace libqeld
