// The API object tree through the engine's C entry points: requests go in
// through QeldProcessMessage, replies come back through the message function
// the engine was started with, so every case runs the real root, transport
// and service objects (no network).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/api/managed_attribute.h"
#include "libqeld/api/product_registry.h"
#include "libqeld/api/proxy_managed_object.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/container/task_queue.h"
#include "libqeld/nav/snap/snap.h"
#include "libqeld/products/file.h"
#include "libqeld/products/listener_interface.h"
#include "libqeld/qeld.h"
#include "libqeld/proxy/product_registry_proxy.h"
#include "tests/libqeld/api/engine_fixture.h"
#include "tools/formats/content_products.h"

namespace libqeld {
namespace api {
namespace {

using testing::Ask;
using testing::Drain;

// A small object with a boolean "a" (yes) and a number "b" (12) that counts
// its change notifications and lets clients destroy it.
class TestObject : public ProxyManagedObject<proxy::AbstractProxy, TestObject> {
 public:
  ErrorType Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) override {
    ErrorType error_ck = ProxyManagedObject::Construct(parent, name);
    if (error_ck == kErrNone) error_ck = a_.Construct(this, "a", true);
    if (error_ck == kErrNone) error_ck = b_.Construct(this, "b", 12);
    if (error_ck == kErrNone) error_ck = ExportOperation("Destroy", &TestObject::DestroyHandler);
    return error_ck;
  }
  using ProxyManagedObject::Construct;
  ErrorType OnAttributeChanged(AbstractManagedAttribute* attribute) override {
    changes.push_back(std::string(attribute->GetName().GetText()));
    return kErrNone;
  }
  ErrorType DestroyHandler(InputMessage* request) { return Destroy(request); }

  BooleanAttribute a_;
  Int32Attribute b_;
  std::vector<std::string> changes;
};

class ObjectsTest : public testing::EngineFixture {
 protected:
  std::string Product(const std::string& name) {
    const std::string path = dir_ + "/" + name + ".product";
    EXPECT_TRUE(formats::SampleProduct(name, "poi").WriteFile(path));
    return path;
  }
  TestObject* MakeTestObject(const char* name) {
    TestObject* object = new TestObject();
    EXPECT_EQ(kErrNone, object->Construct(root_, name));
    return object;
  }
  proxy::ProductRegistryProxy* Registry() { return root_->GetProductRegistryProxy(); }

};

// Location fixes reach the snap engine through the root's GL-thread queue,
// which the frame update runs.
TEST_F(ObjectsTest, FixesPostedToTheRootsQueueRunOnTheNextUpdate) {
  container::TaskQueue* queue = Qeld::GetInstance()->GetTaskQueue();
  ASSERT_NE(nullptr, queue);
  EXPECT_EQ(root_->GetTaskQueue(), queue);
  nav::snap::SnapEngine engine;
  ASSERT_EQ(kErrNone, engine.Construct(nav::snap::SnapConfiguration(), nav::snap::SnapEngine::InitialMode{1}));
  engine.SetTaskQueue(queue);
  nav::LocationData fix;
  fix.x = 1000;
  fix.y = 2000;
  fix.horizontalAccuracy = 5.0f;
  fix.timestamp = 100;
  ASSERT_EQ(kErrNone, engine.ReceiveLocationUpdate(fix));
  EXPECT_EQ(nav::snap::SnapEngine::kStateNone, engine.GetSnapState());
  ASSERT_EQ(kErrNone, Qeld::GetInstance()->Update());
  EXPECT_EQ(nav::snap::SnapEngine::kStateFollowGps, engine.GetSnapState());
  EXPECT_EQ(1000, engine.GetMotion().x);
}

TEST_F(ObjectsTest, RootAnswersUnknownPathsAndOperationsOnly) {
  struct Case {
    const char* request;
    const char* reply;
  } const kCases[] = {
      {"1,Nothing.Op", "1,S,kErrUnknownOID\n"},
      {"2,Search.Nothing", "2,S,kErrUnknownOperation\n"},
      {"3,Op", "3,S,kErrUnknownOperation\n"},
      {"4026531841,Nope.Op", "4026531841,S,kErrUnknownOID\n"},
      {"5,Environment.GetFilesVersions x", "5,S,kErrNone {all_files: [\"3.4\",\"3.4\"]}\n"},
      {"6,GetTextureFormat", "6,S,kErrInvalidContext\n"},
      {"7,DestroyMap Search", "7,S,kErrNotFound\n"},
      {"8,DestroyMap nothing", "8,S,kErrNotFound\n"},
      {"9,CreateMap Search,[0,0,1,1]", "9,S,kErrAlreadyExists\n"},
      {"10,CreateMap", "10,S,kErrEmpty\n"},
      {"11,Routing.Get [x]", "11,S,kErrNotFound\n"},
      {"12,Navigation.Set {}", "12,S,kErrNone\n"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.reply, Ask(c.request)) << c.request;
  for (const char* op : {"StartQueueing", "ExecQueue", "CancelQueueing", "BindAttribute", "UnbindAttribute",
                         "RegisterListener", "UnregisterListener"}) {
    EXPECT_EQ("", Ask(std::string("20,Search.") + op + " x")) << op;
  }
  // A map view registers under its name; a bad rectangle makes none.
  EXPECT_EQ("21,S,kErrEmpty\n", Ask("21,CreateMap m,[0,0,1]"));
  EXPECT_EQ(nullptr, root_->FindObject("m"));
  EXPECT_EQ("22,S,kErrNone\n", Ask("22,CreateMap m,[0,0,1,1]"));
  EXPECT_NE(nullptr, root_->FindObject("m.SmokeLayer"));
  EXPECT_EQ("23,S,kErrNone\n", Ask("23,DestroyMap m"));
  EXPECT_EQ(nullptr, root_->FindObject("m"));
}

TEST_F(ObjectsTest, GetAndSetReadAndChangeAttributes) {
  TestObject* object = MakeTestObject("T");
  EXPECT_EQ("17,S,kErrNone,[yes,12]\n", Ask("17,T.Get [a,b]"));
  EXPECT_EQ("18,S,kErrNotFound\n", Ask("18,T.Get [x]"));
  EXPECT_EQ("19,S,kErrEmpty\n", Ask("19,T.Get []"));
  EXPECT_EQ("19,S,kErrEmpty\n", Ask("19,T.Get [a"));
  // A bad value leaves every attribute as it was and notifies nobody.
  EXPECT_EQ("20,S,kErrEmpty\n", Ask("20,T.Set {b:1,a:x}"));
  EXPECT_EQ("21,S,kErrNone,[yes,12]\n", Ask("21,T.Get [a,b]"));
  EXPECT_TRUE(object->changes.empty());
  // The same value commits nothing.
  EXPECT_EQ("22,S,kErrNone\n", Ask("22,T.Set {a:yes,b:12}"));
  EXPECT_TRUE(object->changes.empty());
  // An entry that does not parse ends the list; the ones before commit, in
  // name order.
  EXPECT_EQ("23,S,kErrNone\n", Ask("23,T.Set {b:-4,a:no,}"));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), object->changes);
  EXPECT_EQ("24,S,kErrNone,[no,-4]\n", Ask("24,T.Get [a,b]"));
  EXPECT_EQ("25,S,kErrEmpty\n", Ask("25,T.Set nothing"));
}

TEST_F(ObjectsTest, DestroyOnlyWhenNobodyElseHolds) {
  TestObject* object = MakeTestObject("T");
  object->AddRef();
  EXPECT_EQ("1,S,kErrObjectInUse\n", Ask("1,T.Destroy"));
  EXPECT_EQ("2,S,kErrNone,[yes,12]\n", Ask("2,T.Get [a,b]"));
  object->Release();
  const size_t children = root_->GetChildCount();
  EXPECT_EQ("3,S,kErrNone\n", Ask("3,T.Destroy"));
  EXPECT_EQ(children - 1, root_->GetChildCount());
  EXPECT_EQ("4,S,kErrUnknownOID\n", Ask("4,T.Get [a]"));
}

TEST_F(ObjectsTest, DuplicateChildIsRefusedAndNotAdopted) {
  TestObject* first = MakeTestObject("T");
  const size_t children = root_->GetChildCount();
  TestObject* twin = new TestObject();
  EXPECT_EQ(kErrAlreadyExists, twin->Construct(root_, "T"));
  EXPECT_EQ(children, root_->GetChildCount());
  EXPECT_EQ(nullptr, twin->GetParent());
  EXPECT_EQ(first, root_->FindObject("T"));
  twin->Release();
  // Deeper objects register their dotted path.
  TestObject* child = new TestObject();
  ASSERT_EQ(kErrNone, child->Construct(root_->FindObject("T"), "child"));
  EXPECT_EQ("5,S,kErrNone,[12]\n", Ask("5,T.child.Get [b]"));
}

// Instance paths hold at most 126 bytes, the dotted path of a child
// counted whole; a longer one registers nothing and is not adopted.
TEST_F(ObjectsTest, InstancePathsLongerThan126BytesAreRefused) {
  MakeTestObject("P");
  struct Case {
    const char* parent;  // "" for the root
    size_t name_bytes;
    ErrorType expected;
  } const cases[] = {
      {"", 126, kErrNone},
      {"", 127, kErrOverflow},
      {"P", 124, kErrNone},     // "P." and 124 bytes
      {"P", 125, kErrOverflow}, // 127 bytes with "P."
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.parent << " " << c.name_bytes);
    AbstractManagedObject* parent = c.parent[0] == 0 ? root_ : root_->FindObject(c.parent);
    ASSERT_NE(nullptr, parent);
    const std::string name(c.name_bytes, 'n');
    const std::string path = c.parent[0] == 0 ? name : std::string(c.parent) + "." + name;
    const size_t children = parent->GetChildCount();
    TestObject* object = new TestObject();
    EXPECT_EQ(c.expected, object->Construct(parent, name.c_str()));
    if (c.expected == kErrNone) {
      EXPECT_EQ(object, root_->FindObject(path));
      EXPECT_EQ("7,S,kErrNone,[12]\n", Ask("7," + path + ".Get [b]"));
    } else {
      EXPECT_EQ(nullptr, root_->FindObject(path));
      EXPECT_EQ(children, parent->GetChildCount());
      EXPECT_EQ(nullptr, object->GetParent());
      object->Release();
    }
  }
}

TEST_F(ObjectsTest, RedirectedOperationsRunOnTheQueueInOrder) {
  TestObject* object = MakeTestObject("T");
  object->SetQueue(root_->GetTaskQueue());
  using Handler = ProxyManagedObject<proxy::AbstractProxy, TestObject>::Handler;
  const Handler get = &TestObject::DestroyHandler;
  (void)get;
  ASSERT_EQ(kErrNone, object->ExportOperation("QueuedGet", &TestObject::Get,
                                              &ProxyManagedObject<proxy::AbstractProxy, TestObject>::Redirect));
  ASSERT_EQ(kErrNone, object->ExportOperation("QueuedDestroy", &TestObject::DestroyHandler,
                                              &ProxyManagedObject<proxy::AbstractProxy, TestObject>::Redirect));
  EXPECT_EQ("", Ask("1,T.QueuedGet [a]"));
  EXPECT_EQ("", Ask("2,T.QueuedGet [b]"));
  EXPECT_EQ("", Ask("3,T.QueuedDestroy"));
  Drain();
  ASSERT_EQ(kErrNone, root_->Update());
  EXPECT_EQ("1,S,kErrNone,[yes]\n2,S,kErrNone,[12]\n3,S,kErrNone\n", Drain());
  EXPECT_EQ(nullptr, root_->FindObject("T"));
}

TEST_F(ObjectsTest, LoadFontsReportsEachFont) {
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const std::string liberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  ASSERT_EQ(0, access(dejavu.c_str(), R_OK));
  ASSERT_EQ(0, access(liberation.c_str(), R_OK));
  EXPECT_EQ("1,S,kErrNone [kErrNone,kErrFontInvalid,kErrNone]\n",
            Ask("1,Environment.LoadFonts [\"" + dejavu + "\",\"" + dir_ + "/missing.ttf\",\"" + liberation + "\"]"));
  EXPECT_EQ("2,S,kErrEmpty\n", Ask("2,Environment.LoadFonts [\"" + dejavu + "\",\"" + liberation + "\"]"));
  // A directory and a FIFO are no fonts; the FIFO is never opened (it would
  // block).
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  EXPECT_EQ("3,S,kErrNone [kErrFontInvalid,kErrFontInvalid,kErrNone]\n",
            Ask("3,Environment.LoadFonts [\"" + dir_ + "\",\"" + fifo + "\",\"" + dejavu + "\"]"));
  EXPECT_EQ("4,S,kErrSyntax\n", Ask("4,Environment.LoadFonts [\"" + dejavu));
}

TEST_F(ObjectsTest, AddAndRemoveProducts) {
  const std::string a = Product("andorra");
  const std::string b = Product("other");
  EXPECT_EQ("1,S,kErrNone []\n", Ask("1,ProductRegistry.AddProducts []"));
  EXPECT_EQ("2,S,kErrNone [kErrNone,kErrAlreadyExists,kErrNone]\n",
            Ask("2,ProductRegistry.AddProducts [[\"andorra\",\"" + a + "\"],[\"andorra\",\"" + a + "\"],[\"o\",\"" +
                b + "\"]]"));
  // Paths that are no regular files are not opened.
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  EXPECT_EQ("3,S,kErrNone [kErrNotFound,kErrNotFound,kErrNotFound]\n",
            Ask("3,ProductRegistry.AddProducts [[\"f\",\"" + fifo + "\"],[\"d\",\"" + dir_ + "\"],[\"m\",\"" + dir_ +
                "/missing\"]]"));
  EXPECT_EQ("4,S,kErrNone  [kErrNone,kErrNotFound]\n", Ask("4,ProductRegistry.RemoveProducts [\"andorra\",\"nope\"]"));
  EXPECT_EQ("5,S,kErrNone  []\n", Ask("5,ProductRegistry.RemoveProducts []"));
  EXPECT_EQ("6,S,kErrNone  [kErrNone,kErrNotFound]\n", Ask("6,ProductRegistry.RemoveProducts [\"o\",\"o\"]"));
  EXPECT_EQ(0u, Registry()->GetProductCount());
  EXPECT_EQ("7,S,kErrEmpty\n", Ask("7,ProductRegistry.AddProducts [[\"x\"]]"));
}

TEST_F(ObjectsTest, CancelledRemovalLeavesProductsRemovable) {
  const std::string a = Product("andorra");
  ASSERT_EQ("1,S,kErrNone [kErrNone]\n", Ask("1,ProductRegistry.AddProducts [[\"andorra\",\"" + a + "\"]]"));
  // The list never closes: the request fails and the name is not left
  // marked as being removed.
  EXPECT_EQ("2,S,kErrEmpty\n", Ask("2,ProductRegistry.RemoveProducts [\"andorra\""));
  EXPECT_EQ(1u, Registry()->GetProductCount());
  EXPECT_EQ("3,S,kErrNone  [kErrNone]\n", Ask("3,ProductRegistry.RemoveProducts [\"andorra\"]"));
}

// Records what the registry tells it.
class RecordingListener : public products::ListenerInterface {
 public:
  ErrorType Load(products::File* file) override {
    loads.push_back(file->GetProductId());
    return kErrNone;
  }
  ErrorType Unload(products::File* file) override {
    unloads.push_back(file->GetProductId());
    return kErrNone;
  }
  std::vector<uint16_t> loads;
  std::vector<uint16_t> unloads;
};

// Refuses the second product it is given.
class RefusingListener : public RecordingListener {
 public:
  ErrorType Load(products::File* file) override {
    RecordingListener::Load(file);
    return loads.size() == 2 ? kErrNotSupported : kErrNone;
  }
};

TEST_F(ObjectsTest, LateListenerSeesEveryProductInNameOrder) {
  const std::string path = Product("p");
  for (const char* name : {"c", "a", "b"}) ASSERT_EQ(kErrNone, Registry()->AddProduct(name, path.c_str()));
  RecordingListener listener;
  ASSERT_EQ(kErrNone, Registry()->RegisterListener(&listener));
  // Ids were given in the order of adding: c 1, a 2, b 3.
  EXPECT_EQ((std::vector<uint16_t>{2, 3, 1}), listener.loads);
  EXPECT_EQ("1,S,kErrNone  [kErrNone]\n", Ask("1,ProductRegistry.RemoveProducts [\"a\"]"));
  EXPECT_EQ((std::vector<uint16_t>{2}), listener.unloads);
  ASSERT_EQ(kErrNone, Registry()->UnregisterListener(&listener));
}

// A listener that fails to take the products already there is not
// registered: its owner gives up and may free it, so the registry must not
// call it again.
TEST_F(ObjectsTest, AListenerThatRefusesAProductIsNotKept) {
  const std::string path = Product("p");
  for (const char* name : {"a", "b", "c"}) ASSERT_EQ(kErrNone, Registry()->AddProduct(name, path.c_str()));
  auto refusing = std::make_unique<RefusingListener>();
  EXPECT_EQ(kErrNotSupported, Registry()->RegisterListener(refusing.get()));
  EXPECT_EQ(2u, refusing->loads.size());
  refusing.reset();  // ASan stops below when the registry still calls it
  RecordingListener kept;
  ASSERT_EQ(kErrNone, Registry()->RegisterListener(&kept));
  EXPECT_EQ(kErrNone, Registry()->AddProduct("d", path.c_str()));
  EXPECT_EQ("1,S,kErrNone  [kErrNone]\n", Ask("1,ProductRegistry.RemoveProducts [\"a\"]"));
  EXPECT_EQ(4u, kept.loads.size());
  EXPECT_EQ(1u, kept.unloads.size());
  ASSERT_EQ(kErrNone, Registry()->UnregisterListener(&kept));
}

TEST_F(ObjectsTest, RemovalWaitsForTheLastHolder) {
  const std::string path = Product("p");
  ASSERT_EQ(kErrNone, Registry()->AddProduct("p", path.c_str()));
  products::File* file = Registry()->FindProduct("p");
  ASSERT_NE(nullptr, file);
  const uint16_t old_id = file->GetProductId();
  file->AddRef();  // a layer still drawing it
  EXPECT_EQ("", Ask("1,ProductRegistry.RemoveProducts [\"p\"]"));
  // The name is free at once, with another id.
  ASSERT_EQ(kErrNone, Registry()->AddProduct("p", path.c_str()));
  EXPECT_NE(old_id, Registry()->FindProduct("p")->GetProductId());
  Drain();
  file->Release();
  EXPECT_EQ("1,S,kErrNone  [kErrNone]\n", Drain());
}

TEST_F(ObjectsTest, ProductIdsRunOutAndComeBackInReleaseOrder) {
  const std::string path = Product("p");
  for (int i = 1; i <= 1021; ++i) {
    ASSERT_EQ(kErrNone, Registry()->AddProduct("p" + std::to_string(i), path.c_str())) << i;
    ASSERT_EQ(i, Registry()->FindProduct("p" + std::to_string(i))->GetProductId());
  }
  EXPECT_EQ(kErrOutOfResources, Registry()->AddProduct("late", path.c_str()));
  EXPECT_EQ("1,S,kErrNone  [kErrNone,kErrNone]\n", Ask("1,ProductRegistry.RemoveProducts [\"p7\",\"p3\"]"));
  ASSERT_EQ(kErrNone, Registry()->AddProduct("x", path.c_str()));
  ASSERT_EQ(kErrNone, Registry()->AddProduct("y", path.c_str()));
  EXPECT_EQ(7, Registry()->FindProduct("x")->GetProductId());
  EXPECT_EQ(3, Registry()->FindProduct("y")->GetProductId());
}

TEST_F(ObjectsTest, UpdateTimerRunsOnlyAfterAReleaseOfGraphics) {
  EXPECT_FALSE(root_->IsUpdateTimerRunning());
  EXPECT_EQ(kErrNone, root_->ReleaseGraphics());
  EXPECT_TRUE(root_->IsUpdateTimerRunning());
  EXPECT_EQ(kErrNoMemory, root_->ReleaseGraphics());
}

// Keeps every loaded product and lets go of it on a worker thread once the
// registry says it goes, as a layer finishing a background pass would.
class WorkerReleaseListener : public products::ListenerInterface {
 public:
  WorkerReleaseListener() : worker_([this] { Run(); }) {}
  ~WorkerReleaseListener() override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }
  ErrorType Load(products::File* file) override {
    file->AddRef();
    return kErrNone;
  }
  ErrorType Unload(products::File* file) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      pending_.push_back(file);
    }
    wake_.notify_all();
    return kErrNone;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      wake_.wait(hold, [this] { return stop_ || !pending_.empty(); });
      if (pending_.empty()) return;
      products::File* file = pending_.front();
      pending_.pop_front();
      hold.unlock();
      std::this_thread::yield();
      file->Release();
      hold.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<products::File*> pending_;
  bool stop_ = false;
  std::thread worker_;
};

// The request thread adds and removes a product 200 times and sends an
// operation redirected to the frame thread between each pair, while frames
// run and a listener releases the removed files on a worker: every request
// gets exactly one answer, and the redirected ones come in the order sent.
TEST_F(ObjectsTest, RegistryCyclesWhileFramesRunAnswerEveryRequestOnce) {
  constexpr int kCycles = 200;
  const std::string path = Product("p");
  TestObject* object = MakeTestObject("T");
  object->SetQueue(root_->GetTaskQueue());
  ASSERT_EQ(kErrNone, object->ExportOperation("QueuedGet", &TestObject::Get,
                                              &ProxyManagedObject<proxy::AbstractProxy, TestObject>::Redirect));
  auto listener = std::make_unique<WorkerReleaseListener>();
  ASSERT_EQ(kErrNone, Registry()->RegisterListener(listener.get()));
  Drain();

  std::atomic<bool> frames_stop{false};
  std::thread frames([&] {
    while (!frames_stop.load()) {
      root_->Update();
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < kCycles; ++i) {
    const int base = 3 * i;
    QeldProcessMessage((std::to_string(base + 1) + ",ProductRegistry.AddProducts [[\"p\",\"" + path + "\"]]\n").c_str());
    QeldProcessMessage((std::to_string(base + 2) + ",T.QueuedGet [b]\n").c_str());
    QeldProcessMessage((std::to_string(base + 3) + ",ProductRegistry.RemoveProducts [\"p\"]\n").c_str());
  }
  // Collect until every request has its answer (bounded).
  std::map<int, std::vector<std::string>> answers;
  std::vector<int> queued_order;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string pending;
  while (answers.size() < 3u * kCycles && std::chrono::steady_clock::now() < deadline) {
    pending += Drain();
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      const int number = std::atoi(line.c_str());
      answers[number].push_back(line.substr(line.find(',') + 1));
      if (number % 3 == 2) queued_order.push_back(number);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  frames_stop.store(true);
  frames.join();
  ASSERT_EQ(kErrNone, Registry()->UnregisterListener(listener.get()));
  listener.reset();
  pending += Drain();
  EXPECT_EQ("", pending);  // nothing answered twice after the last wait

  ASSERT_EQ(3u * kCycles, answers.size());
  for (int i = 0; i < kCycles; ++i) {
    const int base = 3 * i;
    EXPECT_EQ(std::vector<std::string>{"S,kErrNone [kErrNone]"}, answers[base + 1]) << base + 1;
    EXPECT_EQ(std::vector<std::string>{"S,kErrNone,[12]"}, answers[base + 2]) << base + 2;
    EXPECT_EQ(std::vector<std::string>{"S,kErrNone  [kErrNone]"}, answers[base + 3]) << base + 3;
  }
  std::vector<int> sent;
  for (int i = 0; i < kCycles; ++i) sent.push_back(3 * i + 2);
  EXPECT_EQ(sent, queued_order);
  EXPECT_EQ(nullptr, Registry()->FindProduct("p"));
}

}  // namespace
}  // namespace api
}  // namespace libqeld
