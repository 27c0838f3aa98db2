/*
 * Keeps the map of named product files, hands out their ids and tells listeners when a file
 * arrives or leaves. Removal works in groups: BeginRemovalGroup opens one, RemoveProduct only
 * records names, and EndRemovalGroup unloads and releases the files, while CancelRemovalGroup
 * drops the group. The answer to a request waits until its last file calls ReleaseProduct, which
 * may be long after EndRemovalGroup returned. Where mutexes nest, they are taken in the order
 * listeners, products, removal, ids.
 */
#include "libqeld/proxy/product_registry_proxy.h"

#include <algorithm>

#include "libcommon/parsing/parse_status.h"
#include "libqeld/api/abstract_managed_object.h"
#include "libqeld/api/managed_attribute.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/products/file.h"
#include "libqeld/proxy/environment_proxy.h"

namespace libqeld {
namespace proxy {

namespace {
constexpr const char* kTraceChannel = "ProductRegistry";
}  // namespace

ProductRegistryProxy::~ProductRegistryProxy() {
  // Swapped out first, so the files are released without products_mutex_ held.
  std::map<std::string, products::File*> products;
  {
    std::lock_guard<std::mutex> hold(products_mutex_);
    products.swap(products_);
  }
  for (auto& entry : products) {
    // Detached before Release, so that a file destroyed by it does not call ReleaseProduct on this
    // object.
    entry.second->SetRegistry(nullptr);
    entry.second->Release();
  }
  std::lock_guard<std::mutex> hold(removal_mutex_);
  // Files still held elsewhere must not call back into a registry that is
  // gone.
  for (auto& entry : being_removed_) entry.first->SetRegistry(nullptr);
  being_removed_.clear();
  for (Removal* removal : removals_) delete removal;
  removals_.clear();
  // An open group is not in removals_ until EndRemovalGroup puts it there, so it is deleted
  // separately.
  delete open_group_;
  open_group_ = nullptr;
}

// Hands out fresh ids up to and including kLastProductId, and only then reuses released ones,
// oldest first, so an id rests as long as possible before it names another file. With neither
// left, the result is kErrOutOfResources.
ErrorType ProductRegistryProxy::TakeProductId(uint16_t* id) {
  std::lock_guard<std::mutex> hold(ids_mutex_);
  if (next_id_ <= kLastProductId) {
    *id = next_id_++;
    return kErrNone;
  }
  if (released_ids_.empty()) return kErrOutOfResources;
  *id = released_ids_.front();
  released_ids_.pop_front();
  return kErrNone;
}

ErrorType ProductRegistryProxy::AddProduct(const std::string& name, const char* path) {
  products::File* file = nullptr;
  {
    // Held from the name check to the insertion, so two calls with the same name cannot both pass
    // the check.
    std::lock_guard<std::mutex> hold(products_mutex_);
    if (products_.count(name) != 0) {
      QELD_ERROR_LINE(kErrAlreadyExists);
      return kErrAlreadyExists;
    }
    // The id is taken before the file exists because Create needs it; each failure below puts it
    // back in the queue.
    uint16_t id = 0;
    ErrorType error_ck = TakeProductId(&id);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    // Client paths may name anything: only regular files are opened (a FIFO
    // would block the network thread), and only for reading.
    libutils::VornString<> file_path;
    if (!IsRegularFile(path)) {
      error_ck = kErrNotFound;
    } else if (!file_path.Assign(path)) {
      error_ck = kErrNoMemory;
    } else {
      error_ck = products::File::Create(file_path, id, &file);
      if (error_ck == kErrNone && file == nullptr) error_ck = kErrNoMemory;
    }
    if (error_ck != kErrNone) {
      std::lock_guard<std::mutex> ids(ids_mutex_);
      released_ids_.push_back(id);
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    QELD_TRACE(kTraceChannel, "Inserting %s (%s): %p\n", path, name.c_str(), static_cast<void*>(file));
    products_[name] = file;
    file->SetRegistry(this);
  }
  // products_mutex_ is already released here: RegisterListener takes the listeners mutex first and
  // the products mutex second, so nesting them the other way round could deadlock.
  std::lock_guard<std::mutex> hold(listeners_mutex_);
  for (products::ListenerInterface* listener : listeners_) {
    ErrorType error_ck = listener->Load(file);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Replays Load for the files already registered, so a late listener catches up. Both mutexes are
// held during these calls, so a Load that calls FindProduct or GetProductCount on the same thread
// would deadlock.
ErrorType ProductRegistryProxy::RegisterListener(products::ListenerInterface* listener) {
  std::lock_guard<std::mutex> hold(listeners_mutex_);
  listeners_.push_back(listener);
  std::lock_guard<std::mutex> products(products_mutex_);
  for (auto& entry : products_) {
    ErrorType error_ck = listener->Load(entry.second);
    if (error_ck != kErrNone) {
      // Refused: its owner takes the failure as "not registered" and may
      // free it, so the registry must not keep it.
      listeners_.pop_back();
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType ProductRegistryProxy::UnregisterListener(products::ListenerInterface* listener) {
  // The same mutex is held while listeners are being called, so this waits for a running round,
  // and afterwards the listener gets no further calls.
  std::lock_guard<std::mutex> hold(listeners_mutex_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
  return kErrNone;
}

ErrorType ProductRegistryProxy::BeginRemovalGroup(uint32_t request_number) {
  std::lock_guard<std::mutex> hold(removal_mutex_);
  if (open_group_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyInitialized);
    return kErrAlreadyInitialized;
  }
  open_group_ = new Removal();
  if (open_group_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  open_group_->request_number = request_number;
  return kErrNone;
}

// Only records the request; the file stays registered and loaded until EndRemovalGroup. An unknown
// or repeated name still returns kErrNone, its error going into the results: asking for "a", "a"
// and "x" with only "a" registered gives one entry with a file, two with kErrNotFound, and a
// pending count of 1.
ErrorType ProductRegistryProxy::RemoveProduct(const std::string& name) {
  products::File* file = nullptr;
  {
    std::lock_guard<std::mutex> hold(products_mutex_);
    auto found = products_.find(name);
    if (found != products_.end()) file = found->second;
  }
  std::lock_guard<std::mutex> hold(removal_mutex_);
  if (open_group_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  if (file == nullptr || being_removed_.count(file) != 0) {
    open_group_->results.push_back({nullptr, kErrNotFound, name});
    return kErrNone;
  }
  open_group_->results.push_back({file, kErrNone, name});
  being_removed_[file] = open_group_;
  // pending decides when the answer is sent, references when the group is deleted; EndRemovalGroup
  // or CancelRemovalGroup drops one further reference of its own.
  ++open_group_->pending;
  ++open_group_->references;
  return kErrNone;
}

ErrorType ProductRegistryProxy::EndRemovalGroup() {
  Removal* group = nullptr;
  {
    std::lock_guard<std::mutex> hold(removal_mutex_);
    group = open_group_;
    open_group_ = nullptr;
    if (group == nullptr) {
      QELD_ERROR_LINE(kErrNotInitialized);
      return kErrNotInitialized;
    }
    removals_.push_back(group);
  }
  // The entries are fixed now; only their results change (under the removal
  // mutex), so the walk reads file and name without it.
  const size_t count = group->results.size();
  ErrorType status = kErrNone;
  // For each file, the listeners unload it before it leaves the map and loses the registry's
  // reference. The first listener error stops the walk. removal_mutex_ must not be held here,
  // since Release can run ReleaseProduct on this thread, which locks it.
  for (size_t i = 0; i < count && status == kErrNone; ++i) {
    products::File* file = group->results[i].file;
    if (file == nullptr) continue;
    const std::string name = group->results[i].name;
    std::lock_guard<std::mutex> listeners(listeners_mutex_);
    for (products::ListenerInterface* listener : listeners_) {
      status = listener->Unload(file);
      if (status != kErrNone) {
        QELD_ERROR_LINE(status);
        break;
      }
    }
    if (status != kErrNone) break;
    std::lock_guard<std::mutex> products(products_mutex_);
    products_.erase(name);
    // Destroys the file when nobody else holds it (ReleaseProduct).
    file->Release();
  }
  bool had_files = false;
  // Files may be destroyed by now, so the pointers are only compared with null.
  for (auto& entry : group->results) had_files = had_files || entry.file != nullptr;
  if (status != kErrNone) {
    // The files not yet let go stay registered: they are no longer being
    // removed, and the request is answered with the error (by the caller)
    // instead of the list.
    std::vector<products::File*> kept;
    {
      std::lock_guard<std::mutex> products(products_mutex_);
      for (auto& entry : group->results) {
        auto named = products_.find(entry.name);
        // The name alone is not enough: after the erase above, AddProduct may have registered
        // another file under it.
        if (entry.file != nullptr && named != products_.end() && named->second == entry.file) {
          kept.push_back(entry.file);
        }
      }
    }
    std::lock_guard<std::mutex> hold(removal_mutex_);
    // Files already let go but still held elsewhere will reach ReleaseProduct later; this flag
    // stops them from sending a second answer.
    group->answered = true;
    for (products::File* file : kept) {
      auto found = being_removed_.find(file);
      if (found != being_removed_.end() && found->second == group) {
        being_removed_.erase(found);
        --group->pending;
        --group->references;
      }
    }
    ReleaseRemoval(group);
    return status;
  }
  std::lock_guard<std::mutex> hold(removal_mutex_);
  // With no file in the group, no ReleaseProduct call will come to send the answer, so it goes out
  // here.
  if (!had_files) SendRemovalMessage(group);
  ReleaseRemoval(group);
  return kErrNone;
}

// Undoes the recording of RemoveProduct: the files stay in products_, and no listener was told and
// no answer sent. Without an open group it does nothing.
ErrorType ProductRegistryProxy::CancelRemovalGroup() {
  std::lock_guard<std::mutex> hold(removal_mutex_);
  Removal* group = open_group_;
  open_group_ = nullptr;
  if (group == nullptr) return kErrNone;
  for (auto& entry : group->results) {
    if (entry.file == nullptr) continue;
    auto found = being_removed_.find(entry.file);
    if (found != being_removed_.end() && found->second == group) {
      being_removed_.erase(found);
      --group->references;
    }
  }
  group->pending = 0;
  ReleaseRemoval(group);
  return kErrNone;
}

// The caller holds removal_mutex_ and must not touch the group afterwards, as the last reference
// deletes it.
void ProductRegistryProxy::ReleaseRemoval(Removal* removal) {
  if (--removal->references == 0) {
    removals_.erase(std::remove(removals_.begin(), removals_.end(), removal), removals_.end());
    delete removal;
  }
}

ErrorType ProductRegistryProxy::ReleaseProduct(products::File* file) {
  std::lock_guard<std::mutex> hold(removal_mutex_);
  auto found = being_removed_.find(file);
  if (found == being_removed_.end()) {
    QELD_TRACE(kTraceChannel, "Error Releasing product (%s): %p\n", file->GetName().GetText(),
               static_cast<void*>(file));
    return kErrNotFound;
  }
  Removal* group = found->second;
  being_removed_.erase(found);
  {
    std::lock_guard<std::mutex> ids(ids_mutex_);
    // The id returns to the queue only now, not when the name was erased, so a file still held
    // elsewhere never shares its id with a new one.
    released_ids_.push_back(file->GetProductId());
  }
  for (auto& entry : group->results) {
    if (entry.file == file) entry.result = kErrNone;
  }
  // A group with two files and one unknown name starts with pending at 2, so the second file
  // released sends the answer for all three.
  if (--group->pending == 0 && !group->answered) {
    ErrorType error_ck = SendRemovalMessage(group);
    if (error_ck != kErrNone && GetOwner() != nullptr) {
      GetOwner()->SendStatusMessageForId(error_ck, group->request_number);
    }
  }
  ReleaseRemoval(group);
  return kErrNone;
}

// Answers with one result name per recorded entry, in request order: two entries give " [", the
// first name, a comma, the second name and "]\n". Both callers hold removal_mutex_, so the results
// cannot change meanwhile.
ErrorType ProductRegistryProxy::SendRemovalMessage(Removal* removal) {
  api::AbstractManagedObject* owner = GetOwner();
  if (owner == nullptr) return kErrNotInitialized;
  api::OutputMessage* message = owner->CreateStatusPrefixForId(kErrNone, removal->request_number);
  if (message == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  int status = message->PutRaw(" [");
  // A failed write ends the loop and skips the closing bracket; the message is then deleted
  // instead of sent.
  for (size_t i = 0; i < removal->results.size() && status == libcommon::parsing::kParseDone; ++i) {
    if (i > 0) status = message->PutChar(',');
    if (status == libcommon::parsing::kParseDone) status = message->PutRaw(ErrorTypeName(removal->results[i].result));
  }
  if (status == libcommon::parsing::kParseDone) status = message->PutRaw("]\n");
  ErrorType error_ck = api::PutResult(status);
  if (error_ck != kErrNone) {
    delete message;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return owner->SendMessage(message);
}

size_t ProductRegistryProxy::GetProductCount() {
  std::lock_guard<std::mutex> hold(products_mutex_);
  return products_.size();
}

// Returns null for an unknown name. No reference is added for the caller, so a later removal can
// release the file behind the pointer.
products::File* ProductRegistryProxy::FindProduct(const std::string& name) {
  std::lock_guard<std::mutex> hold(products_mutex_);
  auto found = products_.find(name);
  return found == products_.end() ? nullptr : found->second;
}

}  // namespace proxy
}  // namespace libqeld
