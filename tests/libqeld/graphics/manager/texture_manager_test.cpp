// The texture manager over textures products written by the test kit:
// descriptions, resources, patterns and the deferred releases.
#include "libqeld/graphics/scene/texture_manager.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libqeld/resources/textures_file.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/products/product_fixture.h"
#include "tools/formats/pvr_writer.h"

namespace libqeld {
namespace graphics {
namespace scene {
namespace {

using String = libutils::VornString<>;

// A registry that replays what it holds, like the product registry.
class FakeRegistry : public products::ListenerRegistryInterface {
 public:
  // Replays the held files into the listener during registration, so a product placed in held
  // beforehand is already loaded when the manager's Construct returns.
  ErrorType RegisterListener(products::ListenerInterface* listener) override {
    listener_ = listener;
    for (products::File* file : held) listener->Load(file);
    return kErrNone;
  }
  // Forgets the listener only if it is the registered one; a stranger's call changes nothing and
  // still succeeds.
  ErrorType UnregisterListener(products::ListenerInterface* listener) override {
    if (listener_ == listener) listener_ = nullptr;
    return kErrNone;
  }
  // Each entry carries one reference that the test must release; the registry itself releases
  // nothing.
  std::vector<products::File*> held;
  products::ListenerInterface* listener_ = nullptr;
};

// Keeps a single listener, so a test can see whether the manager is hooked up by looking at
// listener_.
class FakeDisplayLink : public DisplayLinkRegistryInterface {
 public:
  ErrorType RegisterDisplayLinkListener(DisplayLinkInterface* listener) override {
    // Registering the same listener twice is reported, so a manager that hooked itself up again
    // would get an error here.
    if (listener_ == listener) return kErrAlreadyExists;
    listener_ = listener;
    return kErrNone;
  }
  ErrorType UnregisterDisplayLinkListener(DisplayLinkInterface*) override {
    listener_ = nullptr;
    return kErrNone;
  }
  DisplayLinkInterface* listener_ = nullptr;
};

class TextureManagerTest : public products::testing::ProductFixture {
 protected:
  // The manager goes first, while the registry and the files it was given still exist. Then the
  // test's own file references are dropped, and the base fixture is torn down last.
  void TearDown() override {
    TextureManager::DestroyInstance();
    for (products::File* file : registry_.held) file->Release();
    registry_.held.clear();
    ProductFixture::TearDown();
  }

  // A manager constructed over a registry holding `product` (if any).
  TextureManager* Manager(const formats::ProductBuilder* product) {
    // The file has to be in held before Construct runs, because the replay happens during
    // registration. The reference from CreateOk passes to held and is released in TearDown.
    if (product != nullptr) {
      products::File* file = CreateOk(Write(*product), 10);
      EXPECT_NE(nullptr, file);
      if (file != nullptr) registry_.held.push_back(file);
    }
    // There is one shared instance, so a test that wants a second, empty manager has to call
    // DestroyInstance before coming here again.
    TextureManager* manager = TextureManager::GetInstance();
    EXPECT_EQ(kErrNone, manager->Construct(&registry_));
    return manager;
  }

  // Parses `description` (after a message header) into the manager.
  static ErrorType Describe(TextureManager* manager, const std::string& description) {
    // The description is only the parameter part of a message, so a header is put in front for
    // Parse to split off. The buffer gets a closing zero that the passed size leaves out, and it
    // outlives the message that was parsed from it.
    std::string text = "1,Map.SetTextureResources " + description;
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    api::InputMessage message;
    message.Parse(buffer.data(), static_cast<uint32_t>(text.size()));
    return manager->AddTextureResources(&message);
  }

  FakeRegistry registry_;
};

// Checks both the error and the number of definitions, since entries completed before an error
// stay: a line break after the first entry gives kErrEmpty with a count of 1, while a file name
// that never ends gives kErrSyntax and 0.
TEST_F(TextureManagerTest, Descriptions) {
  struct Case {
    const char* what;
    std::string text;
    ErrorType expected;
    uint32_t count;
  };
  const Case cases[] = {
      {"empty", "{}", kErrNone, 0},
      {"one entry", "{ a : [ \"a.pvr\" , [ 1 , 2 , 3 , 4 , 5 , 6 ] ] }", kErrNone, 1},
      {"two entries, commas", "{a:[\"a.pvr\",[1,2,3,4,5,6]],b:[\"b.pvr\",[0,0,1,1,0,0]],}", kErrNone, 2},
      {"a name without its colon before the brace", "{a:[\"a.pvr\",[1,2,3,4,5,6]] dangling}", kErrNone, 1},
      {"a line break", "{a:[\"a.pvr\",[1,2,3,4,5,6]],\nb:[\"b.pvr\",[1,2,3,4,5,6]]}", kErrEmpty, 1},
      {"no closing brace", "{a:[\"a.pvr\",[1,2,3,4,5,6]]", kErrEmpty, 1},
      {"unterminated file", "{a:[\"a.pvr", kErrSyntax, 0},
  };
  for (const Case& c : cases) {
    // Each case needs a new manager, or the definitions of the cases before it would be counted
    // too.
    TextureManager::DestroyInstance();
    TextureManager* manager = Manager(nullptr);
    platform::android::LogCapture quiet;
    EXPECT_EQ(c.expected, Describe(manager, c.text)) << c.what;
    EXPECT_EQ(c.count, manager->GetTextureResourceCount()) << c.what;
  }
  TextureManager::DestroyInstance();
  TextureManager* manager = Manager(nullptr);
  // The six numbers are value1, a second value, width, height, a fifth value and value6, so 70000
  // lands in the width. The escaped quote must become part of the file name instead of ending it.
  ASSERT_EQ(kErrNone, Describe(manager, "{ w : [ \"w\\\"x.pvr\" , [ 1 , 2 , 70000 , 4 , 5 , 6 ] ] }"));
  TextureManager::TextureResourceDef def;
  ASSERT_TRUE(manager->GetTextureResource(String("w"), &def));
  EXPECT_STREQ("w\"x.pvr", def.file.GetText());
  EXPECT_EQ(4464, def.width);  // the low 16 bits of 70000
  EXPECT_EQ(4, def.height);
  EXPECT_EQ(1, def.value1);
  EXPECT_EQ(6, def.value6);
}

TEST_F(TextureManagerTest, ResourcesFromTheProduct) {
  // The arrow image is 64 by 64 pixels but its definition uses only 48 by 40, so that the texture
  // rectangle differs from the whole image.
  const formats::ProductBuilder product = formats::TexturesProduct(
      "textures", "1,Map.SetTextureResources {arrow:[\"arrow.pvr\",[0,0,48,40,0,0]]}",
      {{"arrow.pvr", formats::SolidRgbaImage(64, 64, 9)}, {"small.pvr", formats::SolidRgbaImage(16, 8, 3)}});
  TextureManager* manager = Manager(&product);
  EXPECT_TRUE(manager->HasTextureResources());
  ASSERT_EQ(1u, manager->GetTextureResourceCount());

  ErrorType error = kErrGeneral;
  Texture* arrow = manager->LoadFromResourceID(String("arrow"), &error);
  ASSERT_NE(nullptr, arrow) << error;
  EXPECT_EQ(48, arrow->image_width);
  EXPECT_EQ(40, arrow->image_height);
  // The rectangle is the defined size as a fraction of the image: 48 / 64 = 0.75 across and 40 /
  // 64 = 0.625 down.
  EXPECT_FLOAT_EQ(0.0f, arrow->rectangle.minX);
  EXPECT_FLOAT_EQ(0.75f, arrow->rectangle.maxX);
  EXPECT_FLOAT_EQ(0.625f, arrow->rectangle.maxY);
  EXPECT_EQ(static_cast<uint64_t>(kPixelFormatRgba8888), arrow->GetPixelFormat());
  manager->ReleaseTexture(arrow);

  // A replaced definition gives the new file and size.
  TextureManager::TextureResourceDef def;
  // Adding a definition under a known name replaces it. The new file is 16 by 8, so a size of 8 by
  // 8 gives 8 / 16 = 0.5 across and the full height.
  def.file = String("small.pvr");
  def.width = 8;
  def.height = 8;
  ASSERT_EQ(kErrNone, manager->AddTextureResource(String("arrow"), def));
  Texture* small = manager->LoadFromResourceID(String("arrow"), &error);
  ASSERT_NE(nullptr, small);
  EXPECT_FLOAT_EQ(0.5f, small->rectangle.maxX);
  EXPECT_FLOAT_EQ(1.0f, small->rectangle.maxY);
  manager->ReleaseTexture(small);

  platform::android::LogCapture quiet;
  EXPECT_EQ(nullptr, manager->LoadFromResourceID(String("missing"), &error));
  EXPECT_EQ(kErrNotFound, error);
  // A second textures product is refused; the first stays.
  products::File* second = CreateOk(Write(product, "second.epa"), 11);
  ASSERT_NE(nullptr, second);
  // Since the second file was never taken, unloading it finds nothing, and the first one keeps
  // serving. The test still owns its reference to the second and releases it itself.
  EXPECT_EQ(kErrAlreadyExists, manager->Load(second));
  EXPECT_EQ(kErrNotFound, manager->Unload(second));
  second->Release();
  EXPECT_EQ(kErrNone, manager->Unload(registry_.held[0]));
  EXPECT_FALSE(manager->HasTextureResources());
  EXPECT_EQ(nullptr, manager->LoadFromResourceID(String("arrow"), &error));
  // Without a product the error is kErrNotInitialized, distinct from the kErrNotFound of an
  // unknown name while one is loaded.
  EXPECT_EQ(kErrNotInitialized, error);
  // Lets the manager finish the releases that were put off until a frame update.
  manager->Update();
}

// Definitions sent through the API before a product arrives keep the product's own defaults from
// being read: the count stays at 1 and arrow is not added.
TEST_F(TextureManagerTest, DefinitionsFromTheApiComeFirst) {
  TextureManager* manager = Manager(nullptr);
  ASSERT_EQ(kErrNone, Describe(manager, "{x:[\"x.pvr\",[0,0,1,1,0,0]]}"));
  const formats::ProductBuilder product = formats::TexturesProduct(
      "textures", "1,Map.SetTextureResources {arrow:[\"arrow.pvr\",[0,0,48,40,0,0]]}",
      {{"arrow.pvr", formats::SolidRgbaImage(64, 64, 9)}});
  products::File* file = CreateOk(Write(product), 10);
  ASSERT_NE(nullptr, file);
  registry_.held.push_back(file);
  // The registry was empty when the manager was constructed, so nothing was replayed and the file
  // is loaded by hand. Its entry in held serves only for the release.
  ASSERT_EQ(kErrNone, manager->Load(file));
  EXPECT_EQ(1u, manager->GetTextureResourceCount());  // the defaults were not read

  // A product without the defaults entry still loads.
  TextureManager::DestroyInstance();
  // The old files go after the manager and before the next one, so the registry replays nothing
  // but the bare product.
  for (products::File* held : registry_.held) held->Release();
  registry_.held.clear();
  const formats::ProductBuilder bare = formats::TexturesProduct("bare", nullptr, {});
  platform::android::LogCapture quiet;
  TextureManager* again = Manager(&bare);
  EXPECT_TRUE(again->HasTextureResources());
  EXPECT_EQ(0u, again->GetTextureResourceCount());
}

// Loading a pattern number twice gives the same texture. The manager keeps one reference of its
// own and adds one per caller, hence the counts 2 and 3.
TEST_F(TextureManagerTest, PatternsAreSharedAndGivenBackAtRelease) {
  TextureManager* manager = Manager(nullptr);
  FakeDisplayLink display_link;
  // The display link lives in this test body, but the manager is destroyed later in TearDown, so
  // ReleaseGraphics below has to unhook it before the body ends.
  ASSERT_EQ(kErrNone, manager->InitGraphics(&display_link));
  EXPECT_EQ(manager, display_link.listener_);
  Texture* first = manager->Load(3u);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(2, first->GetReferenceCount());
  Texture* second = manager->Load(3u);
  EXPECT_EQ(first, second);
  EXPECT_EQ(3, first->GetReferenceCount());
  EXPECT_EQ(3u, first->GetResource()->manager_slot);
  // A full mip chain: 128, 64, 32, 16, 8, 4, 2 and 1 make eight levels.
  ASSERT_EQ(8, first->GetResource()->level_count);
  EXPECT_EQ(128u, first->GetResource()->levels[0].width);
  EXPECT_EQ(static_cast<uint64_t>(kPixelFormatAlpha8), first->GetPixelFormat());
  Texture* navigation = manager->Load(6u);
  ASSERT_NE(nullptr, navigation);
  EXPECT_EQ(static_cast<uint64_t>(kPixelFormatRgba8888), navigation->GetPixelFormat());
  EXPECT_EQ(256u, navigation->GetResource()->height);
  // While other references exist, ReleaseTexture drops the caller's at once: the count goes from 3
  // to 2 to 1 without an Update, and the 1 left is the manager's.
  manager->ReleaseTexture(first);
  manager->ReleaseTexture(second);
  manager->ReleaseTexture(navigation);
  EXPECT_EQ(1, first->GetReferenceCount());
  // Gives up the manager's own pattern references, so first must not be touched after this call.
  ASSERT_EQ(kErrNone, manager->ReleaseGraphics());
  EXPECT_EQ(nullptr, display_link.listener_);
}

// Only the last reference is held back: ReleaseTexture queues it, and Update drops it on the
// thread that runs the frames. Until then the texture can still be taken by someone else.
TEST_F(TextureManagerTest, AGivenBackTextureLivesUntilUpdate) {
  TextureManager* manager = Manager(nullptr);
  // Three rounds: given back alone; given back, then taken again before the
  // Update (the new holder keeps it, the giver's reference goes).
  auto* alone = new Texture();
  // A constructed texture starts with one reference, which the test owns and hands over with
  // ReleaseTexture.
  ASSERT_EQ(kErrNone, alone->Construct());
  manager->ReleaseTexture(alone);
  EXPECT_EQ(1, alone->GetReferenceCount());  // still alive
  auto* shared = new Texture();
  ASSERT_EQ(kErrNone, shared->Construct());
  manager->ReleaseTexture(shared);
  shared->AddRef();  // someone takes it before the frame
  EXPECT_EQ(2, shared->GetReferenceCount());
  // Drops the queued reference of both textures: alone goes from 1 to 0 and is destroyed, shared
  // from 2 to 1 and survives with its new holder.
  ASSERT_EQ(kErrNone, manager->Update());
  EXPECT_EQ(1, shared->GetReferenceCount());
  shared->Release();

  // Given back from four threads while the GL thread runs its updates.
  std::vector<Texture*> textures;
  for (int i = 0; i < 400; ++i) {
    auto* texture = new Texture();
    ASSERT_EQ(kErrNone, texture->Construct());
    textures.push_back(texture);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The number t is captured by value because the loop changes it while threads start. Thread t
    // takes t, t + 4, t + 8 and so on, 100 textures each, so no texture is given back twice.
    threads.emplace_back([manager, &textures, t] {
      for (size_t i = static_cast<size_t>(t); i < textures.size(); i += 4) manager->ReleaseTexture(textures[i]);
    });
  }
  // These updates run while the threads are still giving textures back, so the queue is filled and
  // emptied at the same time.
  for (int i = 0; i < 50; ++i) manager->Update();
  // All threads must be done before the last Update, or a texture queued after it would remain;
  // they also read the local vector by reference.
  for (std::thread& thread : threads) thread.join();
  manager->Update();  // leak detection shows any texture left behind
}

}  // namespace
}  // namespace scene
}  // namespace graphics
}  // namespace libqeld
