/*
 * Checks reference counting by watching destructors: the tracked types add to one shared counter,
 * and tests compare it, the reported reference counts and sometimes the heap use with exact
 * expected values. The intrusive counts of RcBase and SharedObject come first, then SharedPtr
 * copies, resets and a failed reset, and last the two singleton templates. Misuse of RcBase or
 * RcSingleton must end the process, so it runs in death tests, while SharedObject only logs it.
 * Since the destruction counter is global, tests that read it start by setting it to zero.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "libqeld/base/rc_base.h"
#include "libqeld/base/rc_singleton.h"
#include "libqeld/base/shared_object.h"
#include "libqeld/base/shared_ptr.h"
#include "libqeld/base/singleton.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/heap_hoard.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace base {
namespace {

using memory::testing::MemoryManagerFixture;

// Counts the destructions of its objects so tests can see exactly when (and
// how often) an object goes.
std::atomic<int> g_destroyed{0};

// Passing Atomic through to the base lets the same checks run on both counting variants.
template <bool Atomic>
class Tracked : public RcBase<Atomic> {
 public:
  ~Tracked() override { g_destroyed.fetch_add(1); }
};

// The using-declarations make identifier() and order() public here, so a test can read them on a
// fresh object.
class TrackedShared : public SharedObject {
 public:
  ~TrackedShared() override { g_destroyed.fetch_add(1); }
  using SharedObject::identifier;
  using SharedObject::order;
};

class ReferenceCountingTest : public MemoryManagerFixture {
 protected:
  void SetUp() override {
    MemoryManagerFixture::SetUp();
    // The counter outlives every test in the process. Without this reset the absolute counts
    // expected below would include objects destroyed by earlier tests.
    g_destroyed = 0;
  }
};

template <class T>
class RcBaseTest : public ReferenceCountingTest {};
using RcVariants = ::testing::Types<Tracked<false>, Tracked<true>>;
TYPED_TEST_SUITE(RcBaseTest, RcVariants);

// A new object starts at 0 references, not 1, so its creator must call AddRef too. The count runs
// 0, 1, 2, 1, and the second Release deletes the object.
TYPED_TEST(RcBaseTest, LastReleaseDeletesAndFreesItsBudget) {
  const uint32_t heap_before = this->manager()->GetHeapUse();
  TypeParam* object = new TypeParam();
  ASSERT_NE(nullptr, object);
  EXPECT_GT(this->manager()->GetHeapUse(), heap_before);  // drawn from the budget
  EXPECT_EQ(0, object->GetReferenceCount());
  object->AddRef();
  object->AddRef();
  EXPECT_EQ(2, object->GetReferenceCount());
  object->Release();
  EXPECT_EQ(0, g_destroyed.load());
  EXPECT_EQ(1, object->GetReferenceCount());
  object->Release();
  EXPECT_EQ(1, g_destroyed.load());
  // The object is gone by now, so only the heap figure taken before its creation may be compared.
  EXPECT_EQ(heap_before, this->manager()->GetHeapUse());
}

TEST_F(ReferenceCountingTest, AtomicCountSurvivesConcurrentSharers) {
  Tracked<true>* object = new Tracked<true>();
  ASSERT_NE(nullptr, object);
  // It keeps the count at 1 or more while the threads run. Without it, one thread's Release could
  // reach zero and delete the object while the others still use it.
  object->AddRef();  // the creator's reference
  std::vector<std::thread> sharers;
  for (int t = 0; t < 4; ++t) {
    sharers.emplace_back([object] {
      for (int i = 0; i < 2000; ++i) {
        object->AddRef();
        object->Release();
      }
    });
  }
  for (std::thread& sharer : sharers) sharer.join();
  // The 4 x 2000 AddRef and Release pairs cancel out, leaving the creator's 1. A lost update on
  // either side would show up here as another number.
  EXPECT_EQ(1, object->GetReferenceCount());
  EXPECT_EQ(0, g_destroyed.load());
  object->Release();
  EXPECT_EQ(1, g_destroyed.load());
}

using ReferenceCountingDeathTest = ReferenceCountingTest;

// EXPECT_DEATH runs its block in a child process and matches the message on its stderr, so the
// objects made there touch neither this process's heap use nor its destruction counter.
TEST_F(ReferenceCountingDeathTest, MisuseOfRcBaseIsFatal) {
  EXPECT_DEATH(
      {
        Tracked<false>* object = new Tracked<false>();
        object->AddRef();
        delete object;
      },
      "Non zero reference count object being destroyed");
  EXPECT_DEATH(
      {
        Tracked<true>* object = new Tracked<true>();
        object->AddRef();
        delete object;
      },
      "Non zero reference count object being destroyed");
  // A fresh object has count 0, so a single Release without an AddRef is already one too many.
  EXPECT_DEATH(
      {
        Tracked<false>* object = new Tracked<false>();
        object->Release();
      },
      "zero reference count object being released");
  // The atomic count must not silently go negative either.
  EXPECT_DEATH(
      {
        Tracked<true>* object = new Tracked<true>();
        object->Release();
      },
      "zero reference count object being released");
}

// Unlike RcBase, which aborts, SharedObject reports a delete with references outstanding and still
// completes the destruction.
TEST_F(ReferenceCountingTest, SharedObjectLogsDestructionWithReferencesAndGoesOn) {
  platform::android::LogCapture capture;
  TrackedShared* object = new TrackedShared();
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(SharedObject::kNoIdentifier, object->identifier());
  EXPECT_EQ(INT32_MAX, object->order());
  object->AddRef();
  delete object;
  EXPECT_EQ(1, g_destroyed.load());
  EXPECT_NE(std::string::npos, capture.Texts().find("Invalid reference count on object destruction"));

  // The first message must be dropped, or the search at the end would find it and blame the
  // correct release.
  capture.Clear();
  object = new TrackedShared();
  object->AddRef();
  object->Release();  // the last reference deletes it, silently
  EXPECT_EQ(2, g_destroyed.load());
  EXPECT_EQ(std::string::npos, capture.Texts().find("Invalid reference count"));
}

TEST_F(ReferenceCountingTest, SharedPtrCopiesFreeTheObjectAndCounterExactlyOnce) {
  const uint32_t heap_before = manager()->GetHeapUse();
  {
    SharedPtr<Tracked<false>> first;
    EXPECT_FALSE(first);
    EXPECT_EQ(0, first.UseCount());
    ASSERT_EQ(kErrNone, first.Reset(new Tracked<false>()));
    // The use count goes from 1 to 2 here and to 3 when third takes the object. Assigning first to
    // third again must leave it at 3.
    SharedPtr<Tracked<false>> second(first);
    SharedPtr<Tracked<false>> third;
    third = second;
    third = first;  // same object: no change
    EXPECT_EQ(3, first.UseCount());
    EXPECT_EQ(first.Get(), third.Get());
    first.Release();
    EXPECT_FALSE(first);
    // Releases take the count from 3 to 2 and then to 1. If this repeated call counted as well,
    // second's release would bring it to 0 and destroy the object under third.
    first.Release();  // an empty pointer releases nothing
    second.Release();
    EXPECT_EQ(0, g_destroyed.load());
    EXPECT_EQ(1, third.UseCount());
  }  // the last copy goes here
  EXPECT_EQ(1, g_destroyed.load());
  EXPECT_EQ(heap_before, manager()->GetHeapUse());  // object and counter both freed
}

// Three objects pass through two pointers. The first survives pointer's reset because keeper
// shares it, and dies when keeper moves on. The second dies on the reset to null, the third on
// keeper's release, giving 1, 2 and 3 destructions.
TEST_F(ReferenceCountingTest, SharedPtrResetReleasesTheOldObject) {
  SharedPtr<Tracked<false>> pointer;
  ASSERT_EQ(kErrNone, pointer.Reset(new Tracked<false>()));
  Tracked<false>* first = pointer.Get();
  SharedPtr<Tracked<false>> keeper(pointer);
  ASSERT_EQ(kErrNone, pointer.Reset(new Tracked<false>()));
  EXPECT_EQ(0, g_destroyed.load());  // still shared by keeper
  EXPECT_EQ(first, keeper.Get());
  EXPECT_EQ(1, keeper.UseCount());
  ASSERT_EQ(kErrNone, keeper.Reset(new Tracked<false>()));
  EXPECT_EQ(1, g_destroyed.load());
  EXPECT_EQ(kErrNone, pointer.Reset(nullptr));
  EXPECT_EQ(2, g_destroyed.load());
  keeper.Release();
  EXPECT_EQ(3, g_destroyed.load());
}

TEST_F(ReferenceCountingTest, AtomicSharedPtrCopiesAcrossThreads) {
  using Pointer = SharedPtr<Tracked<false>, DeletingScalar<Tracked<false>>, true>;
  Pointer origin;
  ASSERT_EQ(kErrNone, origin.Reset(new Tracked<false>()));
  std::vector<std::thread> sharers;
  for (int t = 0; t < 4; ++t) {
    // The init-capture copies origin on the main thread, so each sharer holds its own reference
    // before it starts. The inner copies then raise and lower the shared count concurrently.
    sharers.emplace_back([copy = origin]() mutable {
      for (int i = 0; i < 2000; ++i) {
        Pointer inner(copy);
        inner.Release();
      }
    });
  }
  for (std::thread& sharer : sharers) sharer.join();
  // The captured copies go away with their threads, so only origin's reference is left after the
  // joins.
  EXPECT_EQ(1, origin.UseCount());
  EXPECT_EQ(0, g_destroyed.load());
  origin.Release();
  EXPECT_EQ(1, g_destroyed.load());
}

// The smallest budget: the heap share runs out quickly.
class SharedPtrBudgetTest : public MemoryManagerFixture {
 protected:
  SharedPtrBudgetTest() : MemoryManagerFixture(1, 1024) {}
};

TEST_F(SharedPtrBudgetTest, ResetWithoutACounterKeepsTheOldObjectAndReports) {
  // This fixture does not derive from ReferenceCountingTest, so the counter has to be reset by
  // hand.
  g_destroyed = 0;
  SharedPtr<Tracked<false>> pointer;
  ASSERT_EQ(kErrNone, pointer.Reset(new Tracked<false>()));
  Tracked<false>* held = pointer.Get();
  // Both objects must exist before the hoard takes the remaining heap. What then fails is the
  // allocation inside Reset, not the creation of the object offered to it.
  Tracked<false>* offered = new Tracked<false>();
  ASSERT_NE(nullptr, offered);
  // Take the rest of the heap share in blocks until nothing is left.
  memory::testing::HeapHoard hoard(manager());
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrNoMemory, pointer.Reset(offered));
  EXPECT_NE(std::string::npos, capture.Texts().find("Out-of-memory during SharedPtr allocation"));
  // A failed Reset has already destroyed the object passed in, so the caller must not delete it
  // again.
  EXPECT_EQ(1, g_destroyed.load());  // the offered object was not leaked
  EXPECT_EQ(held, pointer.Get());
  EXPECT_EQ(1, pointer.UseCount());
  hoard.Return();
  pointer.Release();
  EXPECT_EQ(2, g_destroyed.load());
}

// The constructor is private and Singleton<Registry> is a friend, so instances come from the
// template. The static count records how often it built one.
class Registry : public Singleton<Registry> {
 public:
  int value = 0;

 private:
  friend class Singleton<Registry>;
  Registry() { ++created; }

 public:
  static std::atomic<int> created;
};
std::atomic<int> Registry::created{0};

TEST(SingletonTest, CreatedOnceOnFirstUseAndAgainAfterDestruction) {
  // Start without an instance, whatever ran before, and only then zero the count.
  Registry::DestroyInstance();
  Registry::created = 0;
  EXPECT_FALSE(Registry::HasInstance());
  std::vector<std::thread> users;
  std::vector<Registry*> seen(4, nullptr);
  for (int t = 0; t < 4; ++t) {
    // Each thread writes just its own element of a vector sized beforehand, so the results need no
    // lock.
    users.emplace_back([&seen, t] { seen[t] = Registry::GetInstance(); });
  }
  for (std::thread& user : users) user.join();
  EXPECT_EQ(1, Registry::created.load());
  for (Registry* instance : seen) EXPECT_EQ(seen[0], instance);
  Registry::GetInstance()->value = 7;
  Registry::DestroyInstance();
  EXPECT_FALSE(Registry::HasInstance());
  // The old instance held 7, so reading 0 shows that a new object was built and not the old one
  // handed out again.
  EXPECT_EQ(0, Registry::GetInstance()->value);
  EXPECT_EQ(2, Registry::created.load());
  Registry::DestroyInstance();
}

class RootObject : public RcBase<false> {
 public:
  ~RootObject() override { g_destroyed.fetch_add(1); }
};

// GetInstance creates the object with the singleton's own reference and adds none for the caller:
// two calls still leave the count at 1. Callers that keep the object must balance their AddRef
// before ReleaseInstance.
TEST_F(ReferenceCountingTest, RcSingletonOwnsOneReference) {
  RcSingleton<RootObject>::ReleaseInstance();  // empty: nothing happens
  RootObject* root = RcSingleton<RootObject>::GetInstance();
  ASSERT_NE(nullptr, root);
  EXPECT_EQ(root, RcSingleton<RootObject>::GetInstance());
  EXPECT_EQ(1, root->GetReferenceCount());
  root->AddRef();
  root->Release();
  RcSingleton<RootObject>::ReleaseInstance();
  EXPECT_EQ(1, g_destroyed.load());
  EXPECT_FALSE(RcSingleton<RootObject>::HasInstance());
}

// The extra AddRef makes the count 2, and ReleaseInstance accepts only its own single reference.
TEST_F(ReferenceCountingDeathTest, RcSingletonWithForeignReferencesIsFatal) {
  EXPECT_DEATH(
      {
        RcSingleton<RootObject>::GetInstance()->AddRef();
        RcSingleton<RootObject>::ReleaseInstance();
      },
      "invalid reference count object being released");
}

}  // namespace
}  // namespace base
}  // namespace libqeld
