// Buildings, landmarks, 3D models and traffic products: required sections,
// headers, leaf queries, model decoding and the search timestamp, against
// products the test kit writes from the layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libqeld/graphics/scene/texture.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/io/memory_istream.h"
#include "libqeld/map/buildings/file.h"
#include "libqeld/map/landmarks/file.h"
#include "libqeld/map/models/file.h"
#include "libqeld/map/traffic/file.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/map/content/content_fixture.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/content_products.h"
#include "tools/formats/pvr_writer.h"

namespace libqeld {
namespace map {
namespace {

using formats::ModelRecord;

class ContentFilesTest : public testing::ContentFixture {};

// Wide enough for the leaf query below to meet both leaves the test writes.
const math::Aabb2D<int> kEverywhere(-1000000, -1000000, 1000001, 1000001);

// The bytes `header` serialises to.
template <class Header>
std::vector<uint8_t> Serialized(Header* header) {
  // Used for round trips: a header parsed from a product must serialise to the bytes the builder
  // wrote, which also covers fields that are not compared one by one.
  formats::BitOStream out;
  EXPECT_EQ(kErrNone, header->Serialize(&out));
  return out.Bytes();
}

TEST_F(ContentFilesTest, BuildingsHeaderLeavesAndMissingData) {
  formats::BuildingsHeaderValues values;
  values.max_outline_points = 12;
  values.max_triangles = 300;
  values.reserved1 = 7;
  values.reserved2 = 100000;
  // Two widths make two groups, which the parsed header's group count confirms.
  values.index_layout = {3, 13};
  formats::BuildingsProductBuilder builder(512, 512, 0, 0, 2, 2);
  builder.Header(values);
  // Leaf 4 is added before leaf 9, yet the query must return 9 first, so the order found comes
  // from the walk and not from the order of writing.
  builder.Leaf(1, 1, "", 4, {}).Leaf(0, 0, "12", 9, {{30, {{1, 2}, {3, -4}}, {0, 1, 1}}});
  buildings::File* file = Open<buildings::File>(builder.Product("blocks"));
  ASSERT_NE(nullptr, file);
  const buildings::FileHeader* header = file->GetHeader();
  ASSERT_NE(nullptr, header);
  EXPECT_EQ(12u, header->maxOutlinePoints);
  EXPECT_EQ(300u, header->maxTriangles);
  EXPECT_EQ(7u, header->reserved1);
  EXPECT_EQ(100000u, header->reserved2);
  EXPECT_EQ(2u, header->indexGroups.GetGroupCount());
  EXPECT_EQ(builder.HeaderBytes(), Serialized(const_cast<buildings::FileHeader*>(header)));
  // Leaves in walk order: cells column by column, depth first.
  buildings::File::LeafList leaves;
  ASSERT_EQ(kErrNone, leaves.Construct());
  ASSERT_EQ(kErrNone, file->GetLeafSet(kEverywhere, &leaves));
  std::vector<uint32_t> ids;
  for (auto it = leaves.begin(); it != leaves.end(); ++it) {
    // The walk also returns the filler leaves the writer puts in, so their id is left out of the
    // comparison.
    if ((*it).id != formats::QuadtreeWriter::kFillerId) ids.push_back((*it).id);
    // Checks the reader's owner: a reader belonging to another file turns the right side into
    // null, which cannot equal the header already known to be non-null.
    EXPECT_EQ(file->GetHeader(), (*it).reader->GetOwner() == file ? header : nullptr);
  }
  EXPECT_EQ((std::vector<uint32_t>{9, 4}), ids);
  leaves.Clear();
  file->Release();

  // The header is the valid one from above, and creation must fail with kErrNotFound and a null
  // result because there is no data entry.
  formats::ProductBuilder no_data("no data", "building");
  no_data.AddEntry("header", builder.HeaderBytes()).AddEntry("idx", {0});
  EXPECT_EQ(kErrNotFound, CreateFails(Write(no_data), Out::kNull));
}

TEST_F(ContentFilesTest, SharedObjectsRefuseCapacitiesBeyondThirtyTwoBits) {
  buildings::Building building;
  EXPECT_EQ(kErrNone, building.Construct(24, 40));
  // Capacity is counted in indices, three for each of the 40 triangles. The point count stays zero
  // until a record is read.
  EXPECT_EQ(120u, building.indexCapacity);
  EXPECT_EQ(0u, building.pointCount);
  // In 32 bits 0x20000000 x 12 would wrap to 2 GiB and look like an ordinary size, so the product
  // has to be tested before it is used.
  EXPECT_EQ(kErrNoMemory, building.Construct(0x20000000, 1));  // 12-byte points: 6 GiB
  // The triangle count wraps as well: 0x60000000 x 3 leaves 0x20000000 in 32 bits. The points
  // allocated by the first, successful call are not kept after a failure.
  EXPECT_EQ(kErrNoMemory, building.Construct(1, 0x60000000));  // 3 indices of 2 bytes each
  EXPECT_EQ(nullptr, building.points);
  landmarks::Landmark landmark;
  EXPECT_EQ(kErrNone, landmark.Construct(10, 30, 1024));
  // 0x08000000 x 32 is exactly 2 to the power 32, which would wrap to a size of zero.
  EXPECT_EQ(kErrNoMemory, landmark.Construct(0x08000000, 1, 1));  // 32-byte vertices: 4 GiB
  models::Model model;
  EXPECT_EQ(kErrNoMemory, model.Construct(1, 0x80000000, 1));
}

TEST_F(ContentFilesTest, LandmarksHeaderAndRequiredModels) {
  // The reserved fields get different values, so two of them read in the wrong order would show in
  // the round trip below.
  formats::LandmarksHeaderValues values;
  values.reserved[0] = 1;
  values.max_texture_bytes = 65536;
  values.max_vertices = 500;
  values.reserved[1] = 2;
  values.max_indices = 1500;
  values.reserved[2] = 3;
  values.reserved[3] = 4;
  formats::LandmarksProductBuilder builder(1024, 1024, 0, 0, 1, 1);
  formats::LandmarkRecord landmark;
  landmark.width = 10;
  landmark.height = 20;
  landmark.model.vertices = {{{65536, 0, 0}, {0, 0, 65536}, {0, 0}}};
  landmark.model.texture = {1, 2, 3};
  builder.Header(values).Leaf(0, 0, "", 1, {landmark});
  landmarks::File* file = Open<landmarks::File>(builder.Product("sights"));
  ASSERT_NE(nullptr, file);
  const landmarks::Header* header = file->GetHeader();
  ASSERT_NE(nullptr, header);
  EXPECT_EQ(65536u, header->maxTextureBytes);
  EXPECT_EQ(500u, header->maxVertices);
  EXPECT_EQ(1500u, header->maxIndices);
  EXPECT_EQ(4u, header->reserved4);
  EXPECT_EQ(builder.HeaderBytes(), Serialized(const_cast<landmarks::Header*>(header)));
  file->Release();

  formats::ProductBuilder without_models("no models", "landmark");
  // The index and data come from the same builder as the product that opened, so the absent models
  // entry is the one thing that can cause kErrNotFound.
  std::vector<uint8_t> idx, data;
  ASSERT_TRUE(builder.Write(&idx, &data));
  without_models.AddEntry("header", builder.HeaderBytes()).AddEntry("idx", idx).AddEntry("data", data);
  EXPECT_EQ(kErrNotFound, CreateFails(Write(without_models), Out::kNull));
}

// The values cover both signs, whole and fractional parts, and the smallest steps of 1 / 65536.
// The running index reaches 65535 with only three vertices, and LoadModel into a Model still
// accepts it.
ModelRecord SampleModel() {
  ModelRecord model;
  model.vertices = {
      {{65536, -32768, 3}, {0, 65536, -65536}, {16384, 49152}},
      {{-131072, 1, 0}, {1, 2, 3}, {-1, 65535}},
      {{0, 0, 0}, {0, 0, 0}, {0, 0}},
  };
  // 0, 2, 1, then past 65535: 65535 + 2 wraps to 1.
  model.index_deltas = {0, 2, -1, 65534, 2};
  model.texture = {0x50, 0x56, 0x52, 0x03, 0xAA, 0xBB, 0xCC};
  return model;
}

TEST_F(ContentFilesTest, LoadModelDecodesVerticesIndicesAndTexture) {
  // Without indices the decoder must still find the texture that follows the vertices.
  ModelRecord empty = SampleModel();
  empty.index_deltas.clear();
  // Widths summing to whole bytes: the texture follows without padding.
  ModelRecord aligned;
  aligned.vertices = {{{1, 2, 3}, {4, 5, 6}, {7, 8}}};
  aligned.index_deltas = {5};
  aligned.position_layout = {7};
  aligned.normal_layout = {7};
  aligned.tex_coord_layout = {7};
  aligned.index_layout = {7};  // 8 values of 8 bits, one index of 8 bits
  aligned.texture = {9, 8, 7};
  formats::LocatorProductBuilder builder;
  builder.Model("locator_base.obj.bin", SampleModel()).Model("compass.obj.bin", empty).Model("aligned", aligned);
  models::File* file = Open<models::File>(builder.Product("locator"));
  ASSERT_NE(nullptr, file);

  for (const auto& row : {std::make_pair("locator_base.obj.bin", SampleModel()), std::make_pair("compass.obj.bin", empty),
                          std::make_pair("aligned", aligned)}) {
    SCOPED_TRACE(row.first);
    const ModelRecord& expected = row.second;
    // A successful load hands over a new model, which the caller deletes.
    models::Model* model = nullptr;
    ASSERT_EQ(kErrNone, file->LoadModel(row.first, &model));
    ASSERT_NE(nullptr, model);
    ASSERT_EQ(expected.vertices.size(), model->vertexCount);
    for (size_t v = 0; v < expected.vertices.size(); ++v) {
      for (int i = 0; i < 3; ++i) {
        // Exact equality holds because dividing by a power of two does not round values of this
        // size.
        EXPECT_EQ(expected.vertices[v].position[i] / 65536.0f, model->vertices[v].position[i]);
        EXPECT_EQ(expected.vertices[v].normal[i] / 65536.0f, model->vertices[v].normal[i]);
      }
      for (int i = 0; i < 2; ++i) EXPECT_EQ(expected.vertices[v].tex_coord[i] / 65536.0f, model->vertices[v].texCoord[i]);
    }
    ASSERT_EQ(expected.index_deltas.size(), model->indexCount);
    // A 16-bit sum repeats the decoder's wrap: 65535 + 2 is 65537, which leaves 1.
    uint16_t sum = 0;
    for (size_t i = 0; i < expected.index_deltas.size(); ++i) {
      sum = static_cast<uint16_t>(sum + expected.index_deltas[i]);
      EXPECT_EQ(sum, model->indices[i]) << i;
    }
    ASSERT_EQ(expected.texture.size(), model->textureSize);
    EXPECT_EQ(expected.texture, std::vector<uint8_t>(model->texture, model->texture + model->textureSize));
    delete model;
  }
  // The wrap past 65535 in the sample: 0, 2, 1, 65535, 1.
  models::Model* first = nullptr;
  models::Model* second = nullptr;
  ASSERT_EQ(kErrNone, file->LoadModel("locator_base.obj.bin", &first));
  ASSERT_EQ(kErrNone, file->LoadModel("locator_base.obj.bin", &second));
  EXPECT_EQ(65535, first->indices[3]);
  EXPECT_EQ(1, first->indices[4]);
  EXPECT_NE(first->vertices, second->vertices);  // independent models
  // Writing to one copy and reading the other proves that the vertices are not shared, so each
  // model can be deleted on its own.
  first->vertices[0].position[0] = 99.0f;
  EXPECT_EQ(1.0f, second->vertices[0].position[0]);
  delete first;
  delete second;

  // An unknown name returns kErrNotFound, leaves the pointer null and logs an error, so a caller
  // sees the failure in both places.
  platform::android::LogCapture capture;
  models::Model* missing = nullptr;
  EXPECT_EQ(kErrNotFound, file->LoadModel("locator_round.obj.bin", &missing));
  EXPECT_EQ(nullptr, missing);
  EXPECT_NE(std::string::npos, capture.Texts().find("libqeld/map/models/file"));
  file->Release();
}

TEST_F(ContentFilesTest, LoadModelIntoASceneNode) {
  // The texture a PVR container (4 bpp PVRTC, 8 x 8: one 32-byte block).
  formats::PvrImage image;
  image.pixel_format = 3;
  image.width = 8;
  image.height = 8;
  // 8 x 8 pixels at four bits each are 256 bits, the 32 bytes given here.
  image.levels.emplace_back(32, 0x5A);
  ModelRecord model = SampleModel();
  // Three indices, 0, 2 and 1, form one triangle over the three vertices; the sample's wrapped
  // indices would not suit geometry.
  model.index_deltas = {0, 2, -1};
  model.texture = formats::WritePvr(image);
  ModelRecord broken = SampleModel();  // its texture is no container
  formats::LocatorProductBuilder builder;
  builder.Model("locator_base.obj.bin", model).Model("broken", broken);
  models::File* file = Open<models::File>(builder.Product("locator"));
  ASSERT_NE(nullptr, file);

  graphics::scene::VisualSceneNode<float>* node = nullptr;
  ASSERT_EQ(kErrNone, file->LoadModel("locator_base.obj.bin", 0.5f, &node));
  ASSERT_NE(nullptr, node);
  graphics::scene::GeometryInstance<float>* geometry = node->GetGeometryInstance();
  ASSERT_NE(nullptr, geometry);
  EXPECT_EQ(graphics::scene::kGeometryTypeIndexedTriangles, geometry->GetGeometryType());
  EXPECT_EQ(graphics::kVertexTypeP3FT2FN3F, geometry->GetVertexType());
  ASSERT_EQ(3u, geometry->GetVertexBuffer()->GetCount());
  const auto* vertices = static_cast<const graphics::VertexP3FT2FN3F*>(geometry->GetVertexBuffer()->GetData());
  // Positions scaled, normals and texture coordinates not.
  EXPECT_EQ(0.5f, vertices[0].x);
  EXPECT_EQ(-0.25f, vertices[0].y);
  EXPECT_EQ(-1.0f, vertices[0].nz);
  EXPECT_EQ(0.75f, vertices[0].v);
  EXPECT_EQ(-1.0f, vertices[1].x);
  const auto* indices = static_cast<const uint16_t*>(geometry->GetIndexBuffer()->GetData());
  ASSERT_EQ(3u, geometry->GetIndexBuffer()->GetCount());
  EXPECT_EQ(0, indices[0]);
  EXPECT_EQ(2, indices[1]);
  EXPECT_EQ(1, indices[2]);
  // The box is built from the scaled positions: x runs from -2.0 x 0.5 = -1.0 to 0.5, where
  // unscaled values would give -2.0 to 1.0.
  const math::Aabb3D<float> box = geometry->GetBoundingBox();
  EXPECT_EQ(-1.0f, box.Min().x);
  EXPECT_EQ(0.5f, box.Max().x);
  EXPECT_EQ(-0.25f, box.Min().y);
  graphics::scene::Texture* texture = node->GetTexture();
  ASSERT_NE(nullptr, texture);
  EXPECT_EQ(static_cast<uint64_t>(graphics::scene::kPixelFormatPvrtc4Rgba), texture->GetPixelFormat());
  EXPECT_EQ(graphics::scene::kFilterLinearMipmapLinear, texture->min_filter);
  EXPECT_EQ(graphics::scene::kFilterLinear, texture->mag_filter);
  EXPECT_TRUE(texture->anisotropic);
  // Only the node is deleted; the geometry and texture pointers were borrowed from it and must not
  // be used afterwards.
  delete node;

  // A texture that is no container fails the load; the node made so far is
  // the caller's.
  graphics::scene::VisualSceneNode<float>* half = nullptr;
  EXPECT_EQ(kErrInvalidSize, file->LoadModel("broken", 1.0f, &half));
  // The form that fills a Model leaves its pointer null on failure. This one can return an error
  // and a node together, so the caller has to delete the node in both outcomes.
  ASSERT_NE(nullptr, half);
  delete half;
  file->Release();
}

TEST_F(ContentFilesTest, ModelCountsBeyondTheEntryAreRefused) {
  // Each row claims more than the entry's 64 payload bytes can hold. The counts must be weighed
  // against the entry's size before memory is reserved or values are read.
  const struct {
    const char* name;
    uint32_t texture, vertices, indices;
  } cases[] = {
      {"huge vertex count", 0, 0x10000000, 0},
      {"huge index count", 0, 0, 0xFFFFFFFF},
      {"texture beyond the entry", 100000, 0, 0},
      {"all at the maximum", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  formats::LocatorProductBuilder builder;
  for (const auto& row : cases) {
    formats::BitOStream out;
    // The entry is written by hand because its counts must disagree with its contents: three
    // counts in the order texture, vertices, indices, then four group descriptors and zero bytes.
    formats::CodeWriter(&out)
        .MbUnsigned(row.texture)
        .MbUnsigned(row.vertices)
        .MbUnsigned(row.indices)
        .GroupDescriptor({4})
        .GroupDescriptor({4})
        .GroupDescriptor({4})
        .GroupDescriptor({4})
        .Raw(std::vector<uint8_t>(64, 0));
    formats::ProductBuilder product(row.name, "locator");
    // A second entry means there are readable bytes beyond the model, so the refusal has to come
    // from the entry's own size and not from the end of the file.
    product.AddEntry("model", out.Bytes()).AddEntry("after", std::vector<uint8_t>(4096, 0x11));
    models::File* file = Open<models::File>(product);
    ASSERT_NE(nullptr, file);
    models::Model* model = nullptr;
    EXPECT_EQ(kErrBadStream, file->LoadModel("model", &model)) << row.name;
    EXPECT_EQ(nullptr, model);
    file->Release();
  }
}

TEST_F(ContentFilesTest, ModelReadsStayInsideTheEntry) {
  // The counts fit the entry's minimum bit budget, but the values are wider:
  // decoding runs out at the entry's end instead of reading the next entry.
  ModelRecord model;
  model.vertices.assign(4, {{65536, 65536, 65536}, {65536, 65536, 65536}, {65536, 65536}});
  model.texture = {1};
  std::vector<uint8_t> bytes = formats::LocatorProductBuilder::ModelBytes(model);
  // The last 20 bytes are cut while the counts stay unchanged. The next entry supplies 4096 bytes
  // that an overrun would decode as values.
  bytes.resize(bytes.size() - 20);
  formats::ProductBuilder product("cut", "locator");
  product.AddEntry("model", bytes).AddEntry("after", std::vector<uint8_t>(4096, 0xFF));
  models::File* file = Open<models::File>(product);
  ASSERT_NE(nullptr, file);
  models::Model* loaded = nullptr;
  // kErrEndOfStream instead of kErrBadStream shows that the counts passed their check and decoding
  // stopped midway. The partly read model is not handed out.
  EXPECT_EQ(kErrEndOfStream, file->LoadModel("model", &loaded));
  EXPECT_EQ(nullptr, loaded);
  file->Release();
}

TEST_F(ContentFilesTest, TrafficSectionsAndSearchTimestamp) {
  traffic::tmc::File* file = Open<traffic::tmc::File>(formats::TrafficProduct("tmc", true, nullptr));
  ASSERT_NE(nullptr, file);
  // Each slot holds its own entry: the entries' first bytes differ.
  const struct {
    int32_t slot;
    uint8_t first_byte;
  } slots[] = {{98, 1}, {99, 4}, {100, 10}, {101, 6}};
  for (const auto& row : slots) {
    io::IStreamInterface* stream = nullptr;
    // StreamFactory makes a new stream on each call, and the caller deletes it.
    ASSERT_EQ(kErrNone, file->StreamFactory(&stream, row.slot)) << row.slot;
    uint8_t byte = 0;
    EXPECT_EQ(kErrNone, stream->ReadByte(&byte));
    EXPECT_EQ(row.first_byte, byte) << row.slot;
    delete stream;
  }
  // This product was written without a timestamp, which is allowed: the file opens and reports
  // zero, the same as for an empty value below.
  EXPECT_EQ(0u, file->GetSearchTimestamp());
  file->Release();

  const struct {
    const char* value;
    ErrorType expected;
    uint32_t timestamp;
  } cases[] = {
      {"", kErrNone, 0},
      {"1700000000", kErrNone, 1700000000},
      {"0004294967295", kErrNone, 4294967295u},
      {"12x", kErrProductInvalid, 0},
      {"4294967299", kErrProductInvalid, 0},  // would wrap to 3
      {" 12", kErrProductInvalid, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.value);
    // The value is part of the product's name, so the cases do not share one name.
    const std::string path = Write(formats::TrafficProduct(std::string("ts") + row.value, true, row.value));
    if (row.expected == kErrNone) {
      products::File* created = CreateOk(path);
      ASSERT_NE(nullptr, created);
      EXPECT_EQ(row.timestamp, static_cast<traffic::tmc::File*>(created)->GetSearchTimestamp());
      created->Release();
    } else {
      EXPECT_EQ(row.expected, CreateFails(path, Out::kNull));
    }
  }
  // The timestamp is valid here, so kErrNotFound can only be about the codebook.
  EXPECT_EQ(kErrNotFound, CreateFails(Write(formats::TrafficProduct("no codebook", false, "5")), Out::kNull));
}

TEST_F(ContentFilesTest, RequiredSectionsKeepWhatWasFoundBeforeTheGap) {
  // Looked up in the order tmc, tmc.loi, tmc_data, codebook: with the
  // codebook missing the three others are already in their slots.
  class Probe : public traffic::tmc::File {
   public:
    Probe() : traffic::tmc::File(1) {}
  };
  Probe* probe = new Probe();  // reference counted: released, never destroyed directly
  ASSERT_NE(nullptr, probe);
  const std::string path = Write(formats::TrafficProduct("probe", false, nullptr));
  EXPECT_EQ(kErrNotFound, probe->Open(path.c_str(), io::kFileModeReadBinary, 0));
  // 98, 99 and 101 are filled although Open failed. Slot numbers do not follow the lookup order:
  // the codebook, looked up last, has slot 100.
  EXPECT_NE(BaseMapFile::kNoSection, probe->GetSectionOffset(98));
  EXPECT_NE(BaseMapFile::kNoSection, probe->GetSectionOffset(99));
  EXPECT_NE(BaseMapFile::kNoSection, probe->GetSectionOffset(101));
  EXPECT_EQ(BaseMapFile::kNoSection, probe->GetSectionOffset(100));
  // Open returned an error but had already recorded sections, so the probe is closed before its
  // reference is released.
  probe->Close();
  probe->Release();
}

}  // namespace
}  // namespace map
}  // namespace libqeld
