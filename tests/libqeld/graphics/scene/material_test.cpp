// Materials: their stored layout and the manager that shares them by stream
// and offset.
#include "libqeld/graphics/scene/material_manager.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "libqeld/io/memory_istream.h"
#include "tests/libqeld/io/vector_ostream.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace graphics {
namespace scene {
namespace {

class MaterialTest : public memory::testing::MemoryManagerFixture {};

using io::testing::VectorOStream;

// The stored layout, written from its description: four colours as
// little-endian words red << 24 | green << 16 | blue << 8 | alpha, then the
// two floats' bit patterns.
std::vector<uint8_t> StoredMaterial(const Color (&colors)[4], float first, float second) {
  std::vector<uint8_t> out;
  // Bytes leave lowest first whatever the host's byte order, so a colour word ends up with alpha
  // in front: {1, 2, 3, 4} packs to 0x01020304 and is stored as 4, 3, 2, 1.
  auto put = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  for (const Color& c : colors) put(uint32_t{c.red} << 24 | uint32_t{c.green} << 16 | uint32_t{c.blue} << 8 | c.alpha);
  uint32_t bits;
  // Copying the bytes keeps the float's exact bit pattern; a cast to uint32_t would convert the
  // value, turning 1.5 into 1.
  std::memcpy(&bits, &first, 4);
  put(bits);
  std::memcpy(&bits, &second, 4);
  put(bits);
  return out;
}

TEST_F(MaterialTest, StoredLayout) {
  auto* material = new Material<float>();
  material->AddRef();
  // These two values are read before any setter runs, so they pin what a new material holds by
  // default.
  EXPECT_EQ((Color{51, 51, 51, 255}), material->GetColor(1));
  EXPECT_FLOAT_EQ(25.6f, material->GetFirst());
  material->SetColor(0, {1, 2, 3, 4});
  VectorOStream out;
  ASSERT_EQ(kErrNone, material->Serialize(&out));
  // Four colours of 4 bytes and two floats of 4 bytes make 24.
  ASSERT_EQ(24u, out.bytes.size());
  EXPECT_EQ((std::vector<uint8_t>{4, 3, 2, 1}), std::vector<uint8_t>(out.bytes.begin(), out.bytes.begin() + 4));

  const Color colors[4] = {{9, 8, 7, 6}, {5, 4, 3, 2}, {1, 0, 255, 254}, {10, 20, 30, 40}};
  const std::vector<uint8_t> stored = StoredMaterial(colors, 1.5f, -2.0f);
  io::MemoryIStream in;
  ASSERT_EQ(kErrNone, in.Construct(stored.data(), static_cast<uint32_t>(stored.size())));
  auto* read = new Material<float>();
  read->AddRef();
  ASSERT_EQ(kErrNone, read->Deserialize(&in));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(colors[i], read->GetColor(i)) << i;
  EXPECT_EQ(1.5f, read->GetFirst());
  EXPECT_EQ(-2.0f, read->GetSecond());
  EXPECT_NE(*material, *read);

  // A short stream fails at the first missing value and keeps the rest.
  io::MemoryIStream short_in;
  // 18 bytes hold the 16 bytes of colours and only half of the first float. All four colours are
  // therefore replaced, while the first float still has its default of 25.6.
  ASSERT_EQ(kErrNone, short_in.Construct(stored.data(), 18));
  auto* partial = new Material<float>();
  partial->AddRef();
  EXPECT_NE(kErrNone, partial->Deserialize(&short_in));
  EXPECT_EQ(colors[3], partial->GetColor(3));
  EXPECT_FLOAT_EQ(25.6f, partial->GetFirst());
  partial->Release();
  read->Release();
  material->Release();
}

TEST_F(MaterialTest, ManagerSharesByStreamAndOffset) {
  const Color colors[4] = {{1, 2, 3, 4}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  // The filler puts the record at offset 8. A load that ignored its offset would read 0xEE bytes
  // as the first colour and fail the colour check below.
  std::vector<uint8_t> bytes(8, 0xEE);
  const std::vector<uint8_t> stored = StoredMaterial(colors, 3.0f, 4.0f);
  bytes.insert(bytes.end(), stored.begin(), stored.end());
  io::MemoryIStream first_stream;
  io::MemoryIStream second_stream;
  ASSERT_EQ(kErrNone, first_stream.Construct(bytes.data(), static_cast<uint32_t>(bytes.size())));
  // Both streams cover the same bytes, so a separate material for the second one shows that the
  // stream object is part of the key, not the content behind it.
  ASSERT_EQ(kErrNone, second_stream.Construct(bytes.data(), static_cast<uint32_t>(bytes.size())));

  auto* manager = new MaterialManager();
  ASSERT_EQ(kErrNone, manager->Construct());
  // A repeated Construct must also succeed.
  ASSERT_EQ(kErrNone, manager->Construct());
  Material<float>* a = manager->Load(&first_stream, 8);
  Material<float>* b = manager->Load(&first_stream, 8);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, b);
  // Each Load adds one reference to the shared material, so every successful Load needs its own
  // Release.
  EXPECT_EQ(2, a->GetReferenceCount());
  EXPECT_EQ((Color{1, 2, 3, 4}), a->GetColor(0));
  EXPECT_EQ(1u, manager->GetCount());

  Material<float>* other = manager->Load(&second_stream, 8);
  ASSERT_NE(nullptr, other);
  EXPECT_NE(a, other);
  EXPECT_EQ(2u, manager->GetCount());

  // Nothing decodes past the end: no material, no entry.
  EXPECT_EQ(nullptr, manager->Load(&first_stream, 20));
  EXPECT_EQ(2u, manager->GetCount());

  // The entry outlives this call because b still holds the second reference; it goes with the last
  // one.
  manager->Release(a);
  EXPECT_EQ(2u, manager->GetCount());
  manager->Release(b);
  EXPECT_EQ(1u, manager->GetCount());
  manager->Release(other);
  EXPECT_EQ(0u, manager->GetCount());
  delete manager;
}

TEST_F(MaterialTest, AMaterialNotGivenBackIsFatalAtShutdown) {
#ifndef QELD_TESTS_UNDER_EMULATOR
  // In this style the death test starts the test binary afresh for its child process instead of
  // carrying on straight after a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
  const Color colors[4] = {};
  const std::vector<uint8_t> stored = StoredMaterial(colors, 0, 0);
  io::MemoryIStream stream;
  ASSERT_EQ(kErrNone, stream.Construct(stored.data(), static_cast<uint32_t>(stored.size())));
  // The statement runs in a child process, so the manager is created, used and deleted entirely
  // inside it. The single Load without a Release accounts for the "1 references" in the message,
  // which is matched against the child's error output.
  EXPECT_DEATH(
      {
        auto* manager = new MaterialManager();
        manager->Construct();
        manager->Load(&stream, 0);
        delete manager;
      },
      "Non released material with 1 references");
}

}  // namespace
}  // namespace scene
}  // namespace graphics
}  // namespace libqeld
