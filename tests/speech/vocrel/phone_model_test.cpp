// Phone models and the model manager: container checks, trees and state
// lists, the per-language operations, both scoring paths against numpy's float
// log-likelihood, Gaussian export and speaker means.
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocrel/phone_model.h"
#include "tests/speech/python_reference.h"
#include "tools/harness/scratch_dir.h"
#include "tools/testkit/speech/speech_model_writer.h"
#include "tools/testkit/speech/speech_phone_model_writer.h"

namespace vocrel {
namespace {

using testkit::DtmSpec;
using testkit::PhoneGaussianBytes;
using testkit::PhoneModelSpec;

struct MgrDeleter {
  void operator()(ModelMgr* m) const { ModelMgrDestroy(m); }
};
using MgrPtr = std::unique_ptr<ModelMgr, MgrDeleter>;

// The manager points into the block: the caller keeps it alive.
MgrPtr Create(const std::vector<uint8_t>& block) {
  // The result is null when the block is refused, which the container and truncation tests rely
  // on. 36 is the feature dimension used throughout these tests.
  return MgrPtr(ModelMgrCreate(ModelBlock(block.data(), block.size()), 36));
}
// Makes passing a temporary block a compile error. Without this overload the temporary would bind
// to the const reference above and die at the end of the statement, while the manager still
// pointed into it.
MgrPtr Create(std::vector<uint8_t>&&) = delete;

// The generator comes in by pointer, so successive calls continue one sequence and a seed fixes
// the whole model. Changing the order of the draws changes every model built from here.
PhoneGaussianBytes RandomGaussian(std::mt19937* random) {
  std::uniform_int_distribution<int> byte(0, 255);
  PhoneGaussianBytes g;
  g.constant = static_cast<uint8_t>(byte(*random));
  for (int i = 0; i < 36; ++i) {
    g.means.push_back(static_cast<uint8_t>(byte(*random)));
    g.precisions.push_back(static_cast<uint8_t>(byte(*random)));
  }
  return g;
}

// Four phones and a filler, three states each; tied states with 1 to 9
// Gaussians so the seventh-Gaussian penalty is reached.
PhoneModelSpec ScoringSpec(uint32_t seed) {
  std::mt19937 random(seed);
  PhoneModelSpec spec = PhoneModelSpec::Simple(4, 3, true);
  for (size_t s = 0; s < spec.states.size(); ++s) {
    // The count cycles through 1 to 9: state 0 has one Gaussian, states 6, 7 and 8 have seven,
    // eight and nine, and state 9 starts again with one. With 15 states, only those three go past
    // the sixth Gaussian.
    const int n = 1 + static_cast<int>(s % 9);
    for (int g = 0; g < n; ++g) spec.states[s].gaussians.push_back(RandomGaussian(&random));
  }
  // These adaptation values are arbitrary but distinct, and QueriesAndSetNumbering reads several
  // of them back.
  spec.adapt_model_size = 4321;
  spec.adapt_value = 77;
  spec.adapt_table = {5, 6, 7};
  spec.adapt_data = {9, 8};
  return spec;
}

DtmSpec OneSet(const PhoneModelSpec& phone, uint32_t language = 26, uint32_t identifier = 0xABC) {
  DtmSpec dtm;
  dtm.sets.push_back({language, identifier, phone});
  return dtm;
}

// Each case damages one field of a valid block with two sets and expects the load to fail. The "as
// written" case shows that the undamaged block loads, so a refusal elsewhere comes from the edit.
TEST(ModelMgrCreate, ContainerChecks) {
  struct Case {
    const char* name;
    // An edit runs after the block has been written, so it has to change the bytes; a change to
    // the spec would no longer reach them. The last argument gives the offset at which each set
    // starts.
    void (*edit)(DtmSpec*, std::vector<uint8_t>*, const std::vector<size_t>&);
    bool loads;
  } cases[] = {
      {"as written", [](DtmSpec*, std::vector<uint8_t>*, const std::vector<size_t>&) {}, true},
      {"set count 7", [](DtmSpec*, std::vector<uint8_t>* b, const std::vector<size_t>&) {
         testkit::PutAt32(b, 36, 7);
       }, false},
      {"set count 0", [](DtmSpec*, std::vector<uint8_t>* b, const std::vector<size_t>&) {
         testkit::PutAt32(b, 36, 0);
       }, false},
      {"more sets claimed than present", [](DtmSpec*, std::vector<uint8_t>* b, const std::vector<size_t>&) {
         testkit::PutAt32(b, 36, 3);
       }, false},
      {"second set without its tag", [](DtmSpec*, std::vector<uint8_t>* b, const std::vector<size_t>& sets) {
         (*b)[sets[1]] = 'X';
       }, false},
      {"tag DTMX", [](DtmSpec*, std::vector<uint8_t>* b, const std::vector<size_t>&) { (*b)[15] = 'X'; }, false},
      {"version 1", [](DtmSpec*, std::vector<uint8_t>* b, const std::vector<size_t>&) { (*b)[20] = 1; }, false},
      {"dimension field", [](DtmSpec*, std::vector<uint8_t>* b, const std::vector<size_t>&) {
         testkit::PutAt32(b, 32, 39);
       }, false},
      {"set offset past the block", [](DtmSpec*, std::vector<uint8_t>* b, const std::vector<size_t>&) {
         testkit::PutAt32(b, 68, 0x7FFFFFF0);
       }, false},
      {"phone dimension 35", [](DtmSpec*, std::vector<uint8_t>* b, const std::vector<size_t>& sets) {
         (*b)[sets[1] + 32 + 9] = 35;
       }, false},
      {"tree section past the block", [](DtmSpec*, std::vector<uint8_t>* b, const std::vector<size_t>& sets) {
         // The phone part of a set begins 32 bytes after the set's start, behind the set head. The
         // field at 16 within that part places the tree section, and the one at 20 the Gaussian
         // section.
         testkit::PutAt32(b, sets[0] + 32 + 16, 0x00FFFFFF);
       }, false},
      {"tied-state record past the block", [](DtmSpec*, std::vector<uint8_t>* b, const std::vector<size_t>& sets) {
         uint32_t gauss;
         // The place of the Gaussian section is read from the block itself, so the edit still hits
         // the right record if the writer's layout changes in size. memcpy is used because the
         // bytes carry no alignment guarantee.
         std::memcpy(&gauss, b->data() + sets[0] + 32 + 20, 4);
         testkit::PutAt32(b, sets[0] + 32 + gauss + 4, 0x00FFFFFF);
       }, false},
      {"adaptation section past the block", [](DtmSpec*, std::vector<uint8_t>* b, const std::vector<size_t>& sets) {
         testkit::PutAt32(b, sets[1] + 28, 0x7FFFFFF0);
       }, false},
      {"adaptation offset inside the set head", [](DtmSpec*, std::vector<uint8_t>* b, const std::vector<size_t>& sets) {
         // An offset of 8 lies well inside the block, so a check against the block's end alone
         // would accept it. It has to be refused because the first 32 bytes of the set are its
         // head.
         testkit::PutAt32(b, sets[1] + 28, 8);
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DtmSpec dtm = OneSet(ScoringSpec(1), 26);
    dtm.sets.push_back({20, 0xDEF, ScoringSpec(2)});
    std::vector<size_t> sets;
    std::vector<uint8_t> block = testkit::WriteDtm(dtm, &sets);
    c.edit(&dtm, &block, sets);
    MgrPtr manager = Create(block);
    EXPECT_EQ(manager != nullptr, c.loads);
    if (manager) {
      EXPECT_EQ(ModelMgrGetNumModelSet(manager.get()), 2);
      uint32_t languages[4] = {9, 9, 9, 9};
      EXPECT_EQ(ModelMgrGetAvailableLanguage(manager.get(), languages, 4), 2);
      // All four entries were preset to 9 and the last two come back as 0, so the call also clears
      // the part of the array for which there is no set.
      EXPECT_EQ(std::vector<uint32_t>(languages, languages + 4), (std::vector<uint32_t>{26, 20, 0, 0}));
    }
  }
}

TEST(ModelMgrCreate, EveryTruncationIsRefused) {
  const std::vector<uint8_t> block = testkit::WriteDtm(OneSet(ScoringSpec(1)));
  ASSERT_NE(Create(block), nullptr);
  // The adaptation section is the last part read; its table ends 8 bytes
  // before the block (two data bytes and padding follow).
  for (size_t size = 0; size + 4 < block.size(); size += 1) {
    // Each prefix is copied into a vector of its own size, so a read past the cut leaves the
    // allocation and a memory checker can see it. The vector also has a name because Create
    // refuses temporaries.
    const std::vector<uint8_t> cut(block.begin(), block.begin() + size);
    EXPECT_EQ(Create(cut), nullptr) << size;
  }
}

// A tied state at or past the set base cannot be numbered as a unit of its
// set: the filler state and the state lists through it answer none (a state
// near the top of the int range overflowed the unit number before).
TEST(ModelMgr, StatesPastTheSetBaseAreNone) {
  // Units are numbered set x 1000000 + state. State 1000000 of set 0 would therefore equal state 0
  // of set 1, and the second value plus the garbage set's 6000000 gives 2153277724, above the
  // int32 maximum of 2147483647.
  for (uint32_t state : {1000000u, 2147277724u}) {
    SCOPED_TRACE(state);
    PhoneModelSpec phone = ScoringSpec(1);
    // The filler is the row after the 4 phonemes; its first state's leaf.
    phone.nodes[4 * 3].leaf = state;
    const std::vector<uint8_t> block = testkit::WriteDtm(OneSet(phone));
    MgrPtr m = Create(block);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ModelMgrGetFillerStateID(m.get(), 0), 0);
    // Set 6 is asked as well because its base is the largest, so the sum would leave the int range
    // there first.
    EXPECT_EQ(ModelMgrGetFillerStateID(m.get(), 6), 0);
    const int32_t filler[] = {4};
    int32_t units[8] = {};
    EXPECT_EQ(ModelMgrGetStateList(m.get(), filler, 1, units), 0);
    // The other phones still list their states.
    const int32_t phones[] = {1};
    EXPECT_GT(ModelMgrGetStateList(m.get(), phones, 1, units), 0);
  }
}

// Tied states keep no way back to their phones: every phone model refuses
// the request, so the manager's answer is -1 as soon as a unit has a model,
// and the count of nothing (0) when none has.
TEST(ModelMgr, UnitPhoneCountStopsAtTheFirstModel) {
  DtmSpec dtm = OneSet(ScoringSpec(1), 26, 0x111);
  dtm.sets.push_back({20, 0x222, ScoringSpec(2)});
  const std::vector<uint8_t> block = testkit::WriteDtm(dtm);
  MgrPtr m = Create(block);
  ASSERT_NE(m, nullptr);
  // A zeroed manager holds no models at all, which must answer -1. That differs from a manager
  // with models whose listed units all belong to empty sets, which answers 0. It lives on the
  // stack and is not given to MgrPtr, which would try to destroy it.
  ModelMgr empty = {};
  struct Case {
    const char* name;
    const ModelMgr* manager;
    std::vector<int32_t> units;
    int32_t expected;
  } cases[] = {
      {"no manager", nullptr, {1}, -1},
      {"manager without models", &empty, {1}, -1},
      {"empty list", m.get(), {}, -1},
      {"set 0", m.get(), {3}, -1},
      {"set 1", m.get(), {1000002}, -1},
      {"garbage set", m.get(), {6000001}, -1},
      {"sets without models only", m.get(), {3000001, 5000000}, 0},
      {"a model after sets without", m.get(), {3000001, 1000000}, -1},
  };
  for (const Case& c : cases) {
    // The value 7 marks entries that were not written. Units split as set and state: 1000002 is
    // state 2 of set 1, 6000001 belongs to the garbage set, and 3000001 and 5000000 name sets that
    // have no model here.
    int32_t phones[4] = {7, 7, 7, 7};
    EXPECT_EQ(ModelMgrGetUnitPhoneCount(c.manager, c.units.data(), static_cast<int32_t>(c.units.size()), phones),
              c.expected)
        << c.name;
    EXPECT_EQ(phones[0], 7) << c.name << ": nothing written";
  }
  const int32_t unit = 1;
  EXPECT_EQ(ModelMgrGetUnitPhoneCount(m.get(), nullptr, 1, nullptr), -1);
  EXPECT_EQ(ModelMgrGetUnitPhoneCount(m.get(), &unit, 1, nullptr), -1);
}

TEST(ModelMgr, QueriesAndSetNumbering) {
  DtmSpec dtm = OneSet(ScoringSpec(1), 26, 0x111);
  dtm.sets.push_back({20, 0x222, ScoringSpec(2)});
  const std::vector<uint8_t> block = testkit::WriteDtm(dtm);
  MgrPtr m = Create(block);
  ASSERT_NE(m, nullptr);
  // The calls run while this table is being built, before the first check is made. Set 6 is the
  // garbage set: it answers with set 0's model (15 states: five rows of three) but numbers its
  // units from 6000000, so filler state 12 becomes 6000012. A set that is absent, such as 3, has
  // base 0.
  struct Case {
    const char* name;
    int32_t got, expected;
  } cases[] = {
      {"base set 0", ModelMgrGetSetIDBase(m.get(), 0), 0},
      {"base set 1", ModelMgrGetSetIDBase(m.get(), 1), 1000000},
      {"base set 6", ModelMgrGetSetIDBase(m.get(), 6), 6000000},
      {"base set 3", ModelMgrGetSetIDBase(m.get(), 3), 0},
      {"phonemes", ModelMgrGetNumPhoneme(m.get(), 1), 4},
      {"phonemes past the sets", ModelMgrGetNumPhoneme(m.get(), 2), -121},
      {"phonemes without manager", ModelMgrGetNumPhoneme(nullptr, 0), -1},
      {"adapt size", ModelMgrGetAdaptModelSize(m.get(), 0), 4321},
      {"states", ModelMgrGetNumState(m.get(), 1), 15},
      {"states garbage", ModelMgrGetNumState(m.get(), 6), 15},
      {"states missing", ModelMgrGetNumState(m.get(), 4), 0},
      {"dimension", ModelMgrGetDim(m.get()), 36},
      {"score of a missing set", ModelMgrGetStateScore(m.get(), 3000001), kPhoneScoreFloor},
      {"silence of a missing set", ModelMgrGetSilenceScore(m.get(), 5), kPhoneScoreFloor},
      // Filler phone 4 (P with the filler flag), Greek adds nothing: state 12.
      {"filler set 0", ModelMgrGetFillerStateID(m.get(), 0), 12},
      // Czech adds 3 to 4: phone 7 is outside the inventory.
      {"filler set 1", ModelMgrGetFillerStateID(m.get(), 1), 0},
      {"filler garbage", ModelMgrGetFillerStateID(m.get(), 6), 6000012},
      {"filler any set", ModelMgrGetFillerStateID(m.get(), 9), 12},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
  uint32_t identifier = 5;
  EXPECT_EQ(ModelMgrGetModelIdentifier(m.get(), 1, &identifier), 0);
  EXPECT_EQ(identifier, 0x222u);
  EXPECT_EQ(ModelMgrGetModelIdentifier(m.get(), 6, &identifier), 0);
  EXPECT_EQ(identifier, 0x111u);
  EXPECT_EQ(ModelMgrGetModelIdentifier(m.get(), 3, &identifier), -121);
  EXPECT_EQ(ModelMgrGetModelIdentifier(nullptr, 0, &identifier), -1);
  // The variable held 0x111 before the two failing calls and is 0 after them, so a failure does
  // not leave an earlier identifier for the caller to mistake for an answer.
  EXPECT_EQ(identifier, 0u);
  // The garbage set has no model object of its own, although the queries above accept its number.
  EXPECT_EQ(ModelMgrGetPhoneModel(m.get(), 6), nullptr);

  uint32_t a = 0;
  const uint8_t* data = nullptr;
  const uint8_t* table = nullptr;
  PhoneModelGetAdaptInfo(ModelMgrGetPhoneModel(m.get(), 0), &a, &data, &table);
  EXPECT_EQ(a, 77u);
  // The table is handed out as bytes, so its third 16-bit entry, 7, starts at byte 4.
  EXPECT_EQ(LoadU16(table + 4), 7);
  EXPECT_EQ(data[0], 9);

  // Units across sets: runs split where the set changes.
  const int32_t phones[] = {1, 2, 10001, 10003};
  int32_t units[32];
  // Phone numbers carry their set as set x 10000 + phone, so 10003 is phone 3 of set 1. With three
  // states per phone, that phone has states 9 to 11, returned as units 1000009 to 1000011.
  const int32_t count = ModelMgrGetStateList(m.get(), phones, 4, units);
  ASSERT_EQ(count, 12);
  EXPECT_EQ(std::vector<int32_t>(units, units + 12),
            (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 1000003, 1000004, 1000005, 1000009, 1000010, 1000011}));
  // Without an output array the call still counts, so a caller can learn the size it needs first.
  EXPECT_EQ(ModelMgrGetStateList(m.get(), phones, 4, nullptr), 12);
  // 30001 lies in set 3, which has no model. One such phone voids the whole list, even though
  // phone 1 before it is valid.
  const int32_t bad[] = {1, 30001};
  EXPECT_EQ(ModelMgrGetStateList(m.get(), bad, 2, units), 0);
  // Phone 44 of the Czech set becomes the two phones 1 and 32, and the set's 10000 is added back
  // to both. The result can therefore be longer than the input.
  const int32_t czech[] = {10044, 10002};
  int32_t mapped[8];
  ASSERT_EQ(ModelMgrGetNewPhomemeList(m.get(), czech, 2, mapped), 3);
  EXPECT_EQ(std::vector<int32_t>(mapped, mapped + 3), (std::vector<int32_t>{10001, 10032, 10002}));
}

TEST(ModelMgr, GarbageSetScoresLikeSetZeroFromItsOwnBuffer) {
  const std::vector<uint8_t> block = testkit::WriteDtm(OneSet(ScoringSpec(4)));
  MgrPtr m = Create(block);
  ASSERT_NE(m, nullptr);
  std::mt19937 random(9);
  std::uniform_int_distribution<int32_t> value(-60, 60);
  std::vector<int32_t> raw(36);
  for (int32_t& v : raw) v = value(random);
  // Scaling fills the feature buffers that the later score calls read, so it has to come before
  // them.
  ModelMgrScaleFeature(m.get(), raw.data());
  // Equal scores alone do not show that two buffers exist, as they would also match if both sets
  // read the same one. The overwrite further down settles that.
  for (int32_t state = 0; state < 15; ++state) {
    EXPECT_EQ(ModelMgrGetStateScore(m.get(), 6000000 + state), ModelMgrGetStateScore(m.get(), state)) << state;
  }
  EXPECT_EQ(ModelMgrGetSilenceScore(m.get(), 6), ModelMgrGetSilenceScore(m.get(), 0));
  // Overwriting set 0's buffer leaves the garbage set's scores alone.
  const int32_t garbage = ModelMgrGetStateScore(m.get(), 6000003);
  std::fill(m->buffers, m->buffers + 36, 0);
  EXPECT_EQ(ModelMgrGetStateScore(m.get(), 6000003), garbage);
  // Set 0's score has to change after its buffer is cleared; otherwise the check above would prove
  // nothing about separate buffers.
  EXPECT_NE(ModelMgrGetStateScore(m.get(), 3), garbage);
}

// A tree with questions: phone 1's state 0 depends on the left neighbour
// (in {2}: tied state 20, else through a 254 node: right neighbour in {3}:
// 21, else 22).
PhoneModelSpec ContextSpec() {
  PhoneModelSpec spec = PhoneModelSpec::Simple(4, 2, false);
  // The simple model uses tied states 0 to 7, so the list is extended to make 20, 21 and 22 valid
  // numbers.
  spec.states.resize(23);
  // A node's code is an index into this list. The tree below asks questions 0 and 2; question 1 is
  // not asked, but it holds its place and so fixes the index of the last one.
  spec.questions = {{'L', {2}}, {'R', {3, 0}}, {'R', {3}}};
  const uint16_t leaf20 = spec.AddLeaf(20);
  const uint16_t leaf21 = spec.AddLeaf(21);
  const uint16_t leaf22 = spec.AddLeaf(22);
  testkit::PhoneTreeNode right;
  right.code = 2;
  right.yes = leaf21;
  right.no = leaf22;
  spec.nodes.push_back(right);
  testkit::PhoneTreeNode forward;
  forward.code = testkit::PhoneTreeNode::kFirstChild;
  // The tree is built from the leaves upwards, because a node stores its children by index and
  // they must already be in the list. At this point size() - 1 is the node called right.
  forward.yes = static_cast<uint16_t>(spec.nodes.size() - 1);
  spec.nodes.push_back(forward);
  testkit::PhoneTreeNode left;
  left.code = 0;
  left.yes = leaf20;
  left.no = static_cast<uint16_t>(spec.nodes.size() - 1);
  spec.nodes.push_back(left);
  // Roots are stored by phone x states per phone + state, so this is entry 2: phone 1, state 0.
  // Its state 1 keeps the plain leaf with tied state 3.
  spec.roots[1 * 2 + 0] = static_cast<uint16_t>(spec.nodes.size() - 1);
  // Phone 2: its second root repeats the first (one state); phone 3: the
  // roots differ (two states).
  spec.roots[2 * 2 + 1] = spec.roots[2 * 2 + 0];
  return spec;
}

TEST(PhoneModel, TreesAndStateCounts) {
  const std::vector<uint8_t> block = testkit::WriteDtm(OneSet(ContextSpec(), 99));
  MgrPtr m = Create(block);
  ASSERT_NE(m, nullptr);
  PhoneModel* model = ModelMgrGetPhoneModel(m.get(), 0);
  // The first three rows take each way through the tree: left 2 gives 20, right 3 gives 21, and
  // neither gives 22. The last two ask for a phone past the four present and for a third state
  // where there are two; both answer -1.
  struct Walk {
    int32_t left, phone, right, j, state;
  } walks[] = {{2, 1, 0, 0, 20}, {0, 1, 3, 0, 21}, {0, 1, 1, 0, 22}, {1, 1, 1, 1, 3},
               {0, 0, 0, 0, 0},  {0, 4, 0, 0, -1}, {0, 1, 0, 2, -1}};
  for (const Walk& w : walks) {
    EXPECT_EQ(PhoneModelFindState(model, w.left, w.phone, w.right, w.j), w.state)
        << w.left << " " << w.phone << " " << w.right << " " << w.j;
  }
  EXPECT_EQ(PhoneModelGetNumState(model, 2), 1);
  EXPECT_EQ(PhoneModelGetNumState(model, 3), 2);
  EXPECT_EQ(PhoneModelGetNumState(model, 4), -1);  // no filler row

  // Four states per row: a repeat at index j >= 2 gives j + 1 states.
  PhoneModelSpec rows = PhoneModelSpec::Simple(3, 4, false);
  // Counting stops at the first root that equals the one before it. In the first row that happens
  // at once, which leaves one state; in the second it happens at index 2, which gives three, so
  // the two rows follow different rules.
  rows.roots[0 * 4 + 1] = rows.roots[0];          // a a . .
  rows.roots[1 * 4 + 2] = rows.roots[1 * 4 + 1];  // a b b .
  const std::vector<uint8_t> row_block = testkit::WriteDtm(OneSet(rows, 99));
  MgrPtr row_manager = Create(row_block);
  ASSERT_NE(row_manager, nullptr);
  PhoneModel* row_model = ModelMgrGetPhoneModel(row_manager.get(), 0);
  EXPECT_EQ(PhoneModelGetNumState(row_model, 0), 1);
  EXPECT_EQ(PhoneModelGetNumState(row_model, 1), 3);
  EXPECT_EQ(PhoneModelGetNumState(row_model, 2), 4);
  // General rule: phone 0 at both ends; the contexts reach the tree.
  const int32_t phones[] = {2, 1, 3};
  int32_t states[16];
  // Phone 2 contributes its single state 4. Phone 1 has phone 2 on its left and so gets 20, then
  // 3, and phone 3 adds 6 and 7: five states in all.
  ASSERT_EQ(PhoneModelGetStateList(model, phones, 3, states), 5);
  EXPECT_EQ(std::vector<int32_t>(states, states + 5), (std::vector<int32_t>{4, 20, 3, 6, 7}));
  // Ex: phone 0's states go before a listed phone whose left neighbour is not
  // 0, without changing that phone's context.
  const int32_t list[] = {1, 3};
  // Both listed phones have a left neighbour other than 0, so states 0 and 1 are put before each:
  // 5 + 2 + 2 = 9. Phone 1 still yields 20, which shows that it sees phone 2 and not the inserted
  // phone.
  ASSERT_EQ(PhoneModelGetStateListEx(model, phones, 3, states, 2, list), 9);
  EXPECT_EQ(std::vector<int32_t>(states, states + 9), (std::vector<int32_t>{4, 0, 1, 20, 3, 0, 1, 6, 7}));
  EXPECT_EQ(PhoneModelGetStateListEx(model, phones, 3, nullptr, 2, list), 9);
  const int32_t invalid[] = {1, 9};
  EXPECT_EQ(PhoneModelGetStateList(model, invalid, 2, states), -1);
  // An unknown phone is refused in the counting call too, so a caller that sizes its buffer first
  // gets the error before it allocates.
  EXPECT_EQ(PhoneModelGetStateList(model, invalid, 2, nullptr), -1);
}

TEST(PhoneModel, BrokenTreesEndTheWalk) {
  struct Case {
    const char* name;
    // Every edit redirects root 2, the first state of phone 1, and leaves the other trees sound.
    // The checks after the load ask for that phone alone.
    void (*edit)(PhoneModelSpec*);
  } cases[] = {
      {"cycle", [](PhoneModelSpec* s) {
         testkit::PhoneTreeNode loop;
         loop.code = testkit::PhoneTreeNode::kFirstChild;
         // Before the push, size() is the index the new node is about to get, so the node points
         // to itself.
         loop.yes = static_cast<uint16_t>(s->nodes.size());
         s->nodes.push_back(loop);
         s->roots[2] = loop.yes;
       }},
      {"two-node cycle", [](PhoneModelSpec* s) {
         testkit::PhoneTreeNode a, b;
         a.code = 0;
         // The first node will sit at size() and the second at size() + 1, so each names the
         // other. The root enters at the second, and both answers of the first lead back to it,
         // whatever the context is.
         a.yes = a.no = static_cast<uint16_t>(s->nodes.size() + 1);
         b.code = testkit::PhoneTreeNode::kFirstChild;
         b.yes = static_cast<uint16_t>(s->nodes.size());
         s->nodes.push_back(a);
         s->nodes.push_back(b);
         s->roots[2] = b.yes;
       }},
      {"child past the nodes", [](PhoneModelSpec* s) {
         testkit::PhoneTreeNode n;
         n.code = testkit::PhoneTreeNode::kFirstChild;
         n.yes = 5000;
         s->nodes.push_back(n);
         s->roots[2] = static_cast<uint16_t>(s->nodes.size() - 1);
       }},
      {"root past the nodes", [](PhoneModelSpec* s) { s->roots[2] = 4000; }},
      {"question past the list", [](PhoneModelSpec* s) {
         testkit::PhoneTreeNode n;
         // The model has three questions, so 9 is outside the list although it is a well-formed
         // code.
         n.code = 9;
         s->nodes.push_back(n);
         s->roots[2] = static_cast<uint16_t>(s->nodes.size() - 1);
       }},
      {"invalid node", [](PhoneModelSpec* s) {
         testkit::PhoneTreeNode n;
         n.code = 255;
         s->nodes.push_back(n);
         s->roots[2] = static_cast<uint16_t>(s->nodes.size() - 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhoneModelSpec spec = ContextSpec();
    c.edit(&spec);
    const std::vector<uint8_t> block = testkit::WriteDtm(OneSet(spec, 99));
    MgrPtr m = Create(block);
    // The manager accepts these trees when it loads. The walk itself therefore has to check its
    // indices and end on a cycle; a walk without a bound would hang this test.
    ASSERT_NE(m, nullptr);
    PhoneModel* model = ModelMgrGetPhoneModel(m.get(), 0);
    EXPECT_EQ(PhoneModelFindState(model, 0, 1, 0, 0), -1);
    const int32_t phones[] = {1};
    int32_t states[4];
    EXPECT_EQ(PhoneModelGetStateList(model, phones, 1, states), -1);
    const int32_t units[] = {1};
    // The same failure is reported in two ways: the phone model answers -1, while the manager
    // turns it into an empty list.
    EXPECT_EQ(ModelMgrGetStateList(m.get(), units, 1, states), 0);
  }
}

// One language's mapping of a phone list. Some phones are dropped, some renumbered and some split
// in two, so mapped may be shorter or longer than phones.
struct LanguageCase {
  const char* name;
  uint32_t language;
  std::vector<int32_t> phones;
  std::vector<int32_t> mapped;  // empty with valid = false: refused
  bool valid;
};

// The result can depend on position and not just on the phone: for Korean, 255 stays at either end
// of a list but becomes 0 in the middle. Language 99 has no rules and passes its input through
// unchanged, which gives a baseline.
TEST(PhoneModel, LanguagePhoneMappings) {
  const LanguageCase cases[] = {
      {"German drops 47, moves 48 up", 6, {3, 47, 48, 60}, {3, 47, 59}, true},
      {"Korean two phones", 10, {255, 255}, {255, 255}, true},
      {"Korean one phone", 10, {255}, {255}, true},
      {"Korean middle", 10, {255, 255, 7, 255}, {255, 0, 7, 255}, true},
      {"Thai", 14, {0, 1, 3, 68}, {0, 1, 2, 49}, true},
      {"Thai past the table", 14, {69}, {}, false},
      {"Japanese", 17, {1, 36, 37, 12}, {6, 29, 7}, true},
      {"Hindi", 18, {0, 12, 42}, {0, 11, 33}, true},
      {"Hindi past the table", 18, {43}, {}, false},
      {"Czech", 20, {43, 44, 45, 46, 5}, {22, 32, 1, 32, 8, 32, 43, 5}, true},
      {"Turkish", 21, {0, 1, 2, 33, 34}, {0, 1, 32}, true},
      {"Danish", 22, {48, 49, 35, 47, 50, 34}, {35, 1, 13, 16, 34}, true},
      {"Norwegian", 24, {10, 11, 19, 20}, {10, 1, 9, 11}, true},
      {"Finnish", 25, {8, 9, 33, 34, 44, 45}, {8, 1, 25, 14, 24, 26}, true},
      {"Greek", 26, {4, 200}, {4, 200}, true},
      {"Slovak", 28, {1, 2, 10, 11, 48, 49}, {1, 1, 5, 6, 43, 42}, true},
      {"Hungarian", 29, {2, 16, 4, 18, 5, 15, 28, 29, 74, 75}, {8, 8, 9, 9, 3, 1, 7, 10, 32, 33}, true},
      {"Ukrainian", 30, {6, 7}, {6, 1}, true},
      {"no language operations", 99, {47, 255}, {47, 255}, true},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> block = testkit::WriteDtm(OneSet(ScoringSpec(1), c.language));
    MgrPtr m = Create(block);
    ASSERT_NE(m, nullptr);
    PhoneModel* model = ModelMgrGetPhoneModel(m.get(), 0);
    // Two places per phone are enough for the mappings listed here, as Czech 43 to 45 show with
    // two phones each. The filling of -9 would stand out if an entry were counted but not written.
    std::vector<int32_t> out(c.phones.size() * 2 + 1, -9);
    const int32_t n =
        PhoneModelGetNewPhomemeList(model, c.phones.data(), static_cast<int32_t>(c.phones.size()), out.data());
    if (!c.valid) {
      EXPECT_EQ(n, 0);
      EXPECT_EQ(ModelMgrGetNewPhomemeList(m.get(), c.phones.data(), 1, out.data()), 0);
      continue;
    }
    // A negative count is turned into an empty list, so the comparison below reports the failure
    // instead of resize receiving a huge size.
    out.resize(n < 0 ? 0 : n);
    EXPECT_EQ(out, c.mapped);
  }
}

// The mapping is applied before the contexts are looked up, so the expected states show both at
// once. Korean 255 becomes phone 0 with phone 3 on its left, hence 200, and the next phone then
// sees 0 and gives 103. The filler is row 40 plus an amount that depends on the language: 0 for
// Greek, 1 for German, 3 for Czech.
TEST(PhoneModel, LanguageStateListsAndFillers) {
  struct Case {
    const char* name;
    uint32_t language;
    std::vector<int32_t> phones;
    std::vector<int32_t> states;  // one state per phone (S = 1)
    int32_t filler;
  } cases[] = {
      // A 47 cuts the context: phones around it see phone 0.
      {"German", 6, {1, 47, 2}, {101, 102}, 41},
      {"Korean", 10, {3, 255, 3}, {103, 200, 103}, 40},
      {"Czech doubles", 20, {44}, {101, 232}, 43},
      // Greek inserts phone 0 before listed phones (6..13) after a non-0,
      // and 6 keeps its left neighbour 1.
      {"Greek", 26, {1, 6}, {101, 100, 206}, 40},
      {"Danish empty", 22, {48}, {}, 54},
      {"Hindi past the table", 18, {50}, {}, 49},
      {"Thai", 14, {0, 3}, {100, 102}, 59},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Forty phones and a filler, one state each: tied state = 100 + phone
    // where the left neighbour is 0, 200 + phone otherwise.
    PhoneModelSpec spec = PhoneModelSpec::Simple(40, 1, true);
    spec.states.resize(300);
    // The simple model's nodes are thrown away, so the old roots no longer lead to their leaves.
    // The loop has to rewrite all 41 of them, the filler's included.
    spec.nodes.clear();
    spec.questions = {{'L', {0}}};
    for (int p = 0; p < 41; ++p) {
      const uint16_t left0 = spec.AddLeaf(100 + p);
      const uint16_t other = spec.AddLeaf(200 + p);
      testkit::PhoneTreeNode q;
      q.code = 0;
      q.yes = left0;
      q.no = other;
      spec.nodes.push_back(q);
      spec.roots[p] = static_cast<uint16_t>(spec.nodes.size() - 1);
    }
    const std::vector<uint8_t> block = testkit::WriteDtm(OneSet(spec, c.language));
    MgrPtr m = Create(block);
    ASSERT_NE(m, nullptr);
    PhoneModel* model = ModelMgrGetPhoneModel(m.get(), 0);
    int32_t states[16];
    const int32_t n = PhoneModelGetStateList(model, c.phones.data(), static_cast<int32_t>(c.phones.size()), states);
    // A refused or empty list may come back as 0 or less, and a negative count must not be used as
    // an end pointer.
    EXPECT_EQ(std::vector<int32_t>(states, states + (n > 0 ? n : 0)), c.states);
    EXPECT_EQ(PhoneModelGetGarbagePhonemeID(model), c.filler);
  }
}

// The float reference of a phone model's states in raw feature units (acc
// units before the final shift by the guard bits).
std::vector<speech_test::RefState> PhoneReference(const PhoneModelSpec& spec, const testkit::SpeakerMeanSpec* speaker) {
  const int g = 6;
  std::vector<speech_test::RefState> out;
  for (size_t s = 0; s < spec.states.size(); ++s) {
    speech_test::RefState ref;
    // The mode here and the sign of the constant below depend on the same condition: mode 1 takes
    // the constant as it is, mode 0 takes it negated. They have to be changed together.
    ref.mode = speaker == nullptr ? 1 : 0;
    for (size_t k = 0; k < spec.states[s].gaussians.size(); ++k) {
      const PhoneGaussianBytes& gb = spec.states[s].gaussians[k];
      speech_test::RefGaussian r;
      // A stored byte plus its base is a weight scaled by 2^scale, and 6 is the number of guard
      // bits. With a base of 100 and a scale of 8, a precision byte of 7 becomes 107 x 2^(6 - 8) =
      // 26.75.
      const double constant = (gb.constant + static_cast<double>(spec.precision_bases[36])) *
                              std::ldexp(1.0, g - spec.precision_scales[36]);
      r.constant = speaker == nullptr ? constant : -constant;
      for (int i = 0; i < 36; ++i) {
        double mean;
        if (speaker == nullptr) {
          mean = (gb.means[i] + spec.feature_offsets[i]) / std::ldexp(1.0, spec.feature_shifts[i]);
        } else {
          // Speaker means are signed bytes with their own shifts and offsets. With the values from
          // SpeakerFor, a byte of 20 decodes to (20 - 100) / 4 = -20. The precisions and the
          // constant still come from the phone model.
          mean = (speaker->means[s][k][i] + speaker->feature_offsets[i]) / std::ldexp(1.0, speaker->feature_shifts[i]);
        }
        const double w = gb.precisions[i] + static_cast<double>(spec.precision_bases[i]);
        r.mean.push_back(mean);
        r.inverse_variance.push_back(w * std::ldexp(1.0, g - spec.precision_scales[i]));
      }
      ref.gaussians.push_back(r);
    }
    out.push_back(ref);
  }
  return out;
}

// Builds speaker means in the shape of the given model: as many states, and as many Gaussians in
// each. SpeakerMeanFiles shows that a file with another identifier, state count or Gaussian count
// is refused.
testkit::SpeakerMeanSpec SpeakerFor(const PhoneModelSpec& spec, uint32_t identifier, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(-128, 127);
  testkit::SpeakerMeanSpec speaker;
  speaker.model_identifier = identifier;
  speaker.states = static_cast<uint32_t>(spec.states.size());
  speaker.feature_shifts.assign(36, 2);
  speaker.feature_offsets.assign(36, -100);
  for (const auto& state : spec.states) {
    std::vector<std::vector<int8_t>> gaussians;
    for (size_t k = 0; k < state.gaussians.size(); ++k) {
      std::vector<int8_t> means;
      for (int i = 0; i < 36; ++i) means.push_back(static_cast<int8_t>(byte(random)));
      gaussians.push_back(means);
    }
    speaker.means.push_back(gaussians);
  }
  return speaker;
}

TEST(PhoneModelScore, BothPathsFollowNumpyOnRandomFrames) {
  harness::ScratchDir dir("phone_score_");
  const PhoneModelSpec spec = ScoringSpec(21);
  const std::vector<uint8_t> block = testkit::WriteDtm(OneSet(spec, 26, 0x5151));
  MgrPtr m = Create(block);
  ASSERT_NE(m, nullptr);
  PhoneModel* model = ModelMgrGetPhoneModel(m.get(), 0);
  std::mt19937 random(13);
  std::uniform_int_distribution<int32_t> value(-60, 60);
  std::vector<std::vector<int32_t>> raw_frames;
  std::vector<std::vector<double>> frames;
  for (int f = 0; f < 16; ++f) {
    std::vector<int32_t> raw(36);
    for (int32_t& v : raw) v = value(random);
    raw_frames.push_back(raw);
    // The reference gets the same whole numbers as the scorer, only as doubles, so no difference
    // comes from the input.
    frames.emplace_back(raw.begin(), raw.end());
  }
  const testkit::SpeakerMeanSpec speaker = SpeakerFor(spec, 0x5151, 3);
  const std::string speaker_file = dir.File("speaker.bin");
  const std::vector<uint8_t> speaker_bytes = testkit::WriteSpeakerMeans(speaker);
  ASSERT_TRUE(speech_test::WriteArray(speaker_file, speaker_bytes));

  // The default path has to come first. Loading the speaker means switches the model to the
  // general path, and nothing in this test switches it back.
  for (int path = 0; path < 2; ++path) {
    SCOPED_TRACE(path == 0 ? "default path" : "general path");
    if (path == 1) {
      ASSERT_EQ(PhoneModelLoadSpeakerMeans(model, speaker_file.c_str()), 0);
    }
    EXPECT_EQ(PhoneModelGetKind(model), path);
    const std::vector<speech_test::RefState> states = PhoneReference(spec, path == 0 ? nullptr : &speaker);
    const std::vector<double> reference = speech_test::ReferenceBestScores(dir.path(), frames, states);
    ASSERT_EQ(reference.size(), frames.size() * states.size());
    for (size_t f = 0; f < frames.size(); ++f) {
      // The scores use the frame scaled last, so each frame is scaled once and then scored for all
      // states. Scaling is repeated on the second path, where the means have other shifts.
      ModelMgrScaleFeature(m.get(), raw_frames[f].data());
      for (size_t s = 0; s < states.size(); ++s) {
        // The reference still contains the six guard bits, and dividing by 2^6 = 64 brings it to
        // the scorer's units. Scores are stored frame by frame, so state s of frame f is at f x
        // states + s.
        const double want = reference[f * states.size() + s] / 64.0;
        // 36 truncated terms, three floors, the halving and the constant shift
        // lose under one unit each before the final shift by 6 guard bits.
        EXPECT_NEAR(ModelMgrGetStateScore(m.get(), static_cast<int32_t>(s)), want, 2.0)
            << "frame " << f << " state " << s;
      }
    }
  }
}

TEST(PhoneModelScore, LateGaussiansPayNinety) {
  // Two copies of one Gaussian at index 0 and 6 with a constant 91 apart:
  // the late one must be more than 90 better to win.
  PhoneModelSpec spec = PhoneModelSpec::Simple(1, 1, false);
  std::mt19937 random(2);
  PhoneGaussianBytes base = RandomGaussian(&random);
  base.constant = 10;
  for (int k = 0; k < 7; ++k) spec.states[0].gaussians.push_back(base);
  // The copies at 1 to 5 get a constant of 0, ten below the first, so they cannot win and the
  // contest is between index 0 and index 6.
  for (int k = 1; k < 6; ++k) spec.states[0].gaussians[k].constant = 0;
  spec.precision_scales[36] = 6;  // constant shift 0: constants in acc units
  // With the first constant at 10 and a penalty of 90, the late Gaussian ties at 100 and leads by
  // 1 at 101 and by 2 at 102.
  for (int late : {100, 101, 102}) {
    SCOPED_TRACE(late);
    spec.states[0].gaussians[6].constant = static_cast<uint8_t>(late);
    const std::vector<uint8_t> block = testkit::WriteDtm(OneSet(spec, 99));
    MgrPtr m = Create(block);
    ASSERT_NE(m, nullptr);
    PhoneModel* model = ModelMgrGetPhoneModel(m.get(), 0);
    std::vector<int32_t> raw(36, 3), scaled(36);
    PhoneModelScaleMean(model, raw.data(), scaled.data());
    const int32_t all = PhoneModelGetStateScore(model, 0, scaled.data(), 0);
    // The last argument limits how many Gaussians are looked at: 6 leaves out the late one, while
    // 0 in the call above takes them all. The silence score equals the limited one, so it does not
    // see the late Gaussian either.
    const int32_t first_six = PhoneModelGetStateScore(model, 0, scaled.data(), 6);
    const int32_t six_gaussian_limit = PhoneModelGetSilenceScore(model, scaled.data());
    EXPECT_EQ(six_gaussian_limit, first_six);
    // acc of the late Gaussian = acc of the first + (late - 10) - 90.
    if (late - 10 - 90 > 0) {
      // A lead of one or two units can vanish in the final shift by six bits, so the scores may
      // still be equal. A strict comparison would fail on a correct scorer.
      EXPECT_GE(all, first_six);
    } else {
      EXPECT_EQ(all, first_six);
    }
  }
}

TEST(PhoneModel, GaussianExportGivesTheWritersMeans) {
  PhoneModelSpec spec = PhoneModelSpec::Simple(2, 1, false);
  std::mt19937 random(8);
  // The range stays below 64 in magnitude, so the means fit the signed bytes in which they are
  // exported.
  std::uniform_real_distribution<double> mean(-63.0, 63.0);
  std::vector<std::vector<double>> written;
  for (int k = 0; k < 3; ++k) {
    PhoneGaussianBytes g;
    std::vector<double> means;
    for (int i = 0; i < 36; ++i) {
      means.push_back(mean(random));
      g.means.push_back(testkit::QuantisePhoneMean(means.back(), spec.feature_shifts[i], spec.feature_offsets[i]));
      // The bytes run from 0 to 245 and give each dimension its own known precision, from which
      // the expected variances below are worked out by hand.
      g.precisions.push_back(static_cast<uint8_t>(i * 7));
    }
    written.push_back(means);
    spec.states[1].gaussians.push_back(g);
  }
  spec.precision_bases[5] = 0;  // precision 35 + base 0
  spec.precision_scales[0] = 20;
  spec.precision_scales[2] = 30;
  const std::vector<uint8_t> block = testkit::WriteDtm(OneSet(spec, 99));
  MgrPtr m = Create(block);
  ASSERT_NE(m, nullptr);
  for (int k = 0; k < 3; ++k) {
    int8_t means[36];
    uint16_t variances[36];
    ASSERT_EQ(ModelMgrGetGaussian(m.get(), 1, k, means, variances), 1);
    // Exported means are whole numbers, so the fraction and the quantisation error of the writer
    // are lost; one unit covers both.
    for (int i = 0; i < 36; ++i) EXPECT_NEAR(means[i], written[k][i], 1.0) << k << " " << i;
    EXPECT_EQ(variances[5], 256 / 35);          // 2^8 / (35 + 0)
    EXPECT_EQ(variances[0], (1 << 20) / 100);
    // Dimension 2 has precision 14 + 100 = 114, and 2^30 / 114 is over nine million, far beyond 16
    // bits. Dimension 0 has 0 + 100 with scale 20, which gives 10485 and fits.
    EXPECT_EQ(variances[2], 65535);             // 2^30 / 114 clamps
    EXPECT_EQ(variances[1], 256 / (7 + 100));
  }
  int8_t means[36];
  // Three ways to ask for a Gaussian that is not there: index 3 of a state with three, a state
  // past the two present, and a set without a model.
  EXPECT_EQ(ModelMgrGetGaussianMean(m.get(), 1, 3, means), -1);
  EXPECT_EQ(ModelMgrGetGaussianMean(m.get(), 2, 0, means), -1);
  EXPECT_EQ(ModelMgrGetGaussianMean(m.get(), 3000001, 0, means), -1);
}

TEST(PhoneModel, SpeakerMeanFiles) {
  harness::ScratchDir dir("speaker_");
  const PhoneModelSpec spec = ScoringSpec(6);
  const std::vector<uint8_t> block = testkit::WriteDtm(OneSet(spec, 26, 0x7777));
  MgrPtr m = Create(block);
  ASSERT_NE(m, nullptr);
  PhoneModel* model = ModelMgrGetPhoneModel(m.get(), 0);
  struct Case {
    const char* name;
    void (*edit)(testkit::SpeakerMeanSpec*);
    // Two values near the top of size_t are markers and not lengths: SIZE_MAX empties the file and
    // SIZE_MAX - 1 leaves nine bytes. They have to be tested before the subtraction, which would
    // wrap around with them.
    size_t cut;  // bytes removed from the end (SIZE_MAX: all)
    int32_t status;
  } cases[] = {
      {"other identifier", [](testkit::SpeakerMeanSpec* s) { s->model_identifier = 1; }, 0, -122},
      {"other dimension", [](testkit::SpeakerMeanSpec* s) { s->dimension = 35; }, 0, -122},
      {"other state count", [](testkit::SpeakerMeanSpec* s) { s->states = 14; }, 0, -122},
      {"other Gaussian count", [](testkit::SpeakerMeanSpec* s) { s->means[3].pop_back(); }, 0, -122},
      {"truncated", [](testkit::SpeakerMeanSpec*) {}, 1, -122},
      {"header only", [](testkit::SpeakerMeanSpec*) {}, SIZE_MAX - 1, -122},
      {"empty", [](testkit::SpeakerMeanSpec*) {}, SIZE_MAX, -122},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::SpeakerMeanSpec speaker = SpeakerFor(spec, 0x7777, 1);
    c.edit(&speaker);
    std::vector<uint8_t> bytes = testkit::WriteSpeakerMeans(speaker);
    if (c.cut == SIZE_MAX) {
      bytes.clear();
    } else if (c.cut == SIZE_MAX - 1) {
      bytes.resize(9);
    } else {
      bytes.resize(bytes.size() - c.cut);
    }
    ASSERT_TRUE(speech_test::WriteArray(dir.File("s.bin"), bytes));
    EXPECT_EQ(PhoneModelLoadSpeakerMeans(model, dir.File("s.bin").c_str()), c.status);
    // All cases share one model, so a refused file must leave it on its own means. If something
    // stayed loaded, the next case would meet the wrong state.
    EXPECT_EQ(PhoneModelGetKind(model), 0);
  }
  EXPECT_EQ(PhoneModelLoadSpeakerMeans(model, dir.File("missing.bin").c_str()), -122);
  EXPECT_EQ(PhoneModelLoadSpeakerMeans(model, nullptr), -16);
  ASSERT_TRUE(speech_test::WriteArray(dir.File("good.bin"), testkit::WriteSpeakerMeans(SpeakerFor(spec, 0x7777, 1))));
  std::vector<int32_t> raw(36, 5), scaled(36);
  PhoneModelScaleMean(model, raw.data(), scaled.data());
  // Scored before any speaker means are loaded, this value is what the model has to return to
  // after the reset.
  const int32_t own = PhoneModelGetStateScore(model, 4, scaled.data(), 0);
  EXPECT_EQ(PhoneModelLoadSpeakerMeans(model, dir.File("good.bin").c_str()), 0);
  EXPECT_EQ(PhoneModelGetKind(model), 1);
  // A second load is refused while speaker means are in place, even from the same file; they have
  // to be reset first.
  EXPECT_EQ(PhoneModelLoadSpeakerMeans(model, dir.File("good.bin").c_str()), -208);
  EXPECT_EQ(PhoneModelResetSpeakerMeans(model), 0);
  EXPECT_EQ(PhoneModelGetKind(model), 0);
  // The raw frame is scaled again after the reset, so the features match the means now in use. The
  // score must then equal the earlier one exactly.
  PhoneModelScaleMean(model, raw.data(), scaled.data());
  EXPECT_EQ(PhoneModelGetStateScore(model, 4, scaled.data(), 0), own);
  // Resetting a model that has no speaker means is allowed and answers 0.
  EXPECT_EQ(PhoneModelResetSpeakerMeans(model), 0);
}

}  // namespace
}  // namespace vocrel

namespace vocrel {
namespace {

// The vectorised default scorer against the plain one, on random bytes and
// precision scales that give right shifts, left shifts and shifts past the
// word.
TEST(PhoneModelScore, FastDefaultScorerEqualsThePlainOne) {
  std::mt19937 random(41);
  std::uniform_int_distribution<int> byte(0, 255), small(0, 3);
  std::uniform_int_distribution<int32_t> feature(-3000, 3000);
  std::uniform_int_distribution<uint32_t> base(0, 5000000);
  for (int round = 0; round < 6; ++round) {
    PhoneModelSpec spec = ScoringSpec(100 + round);
    for (int i = 0; i < 36; ++i) {
      // The last round uses a shift of 40 in every dimension, more than a 32-bit word holds. The
      // other rounds stay between 0 and 3.
      spec.feature_shifts[i] = static_cast<uint8_t>(round == 5 ? 40 : small(random));
      // Rounds 1, 3 and 5 draw scales from 0 to 47. The others take 10 off, so small draws wrap in
      // the byte: 3 - 10 is stored as 249.
      spec.precision_scales[i] = static_cast<uint8_t>(byte(random) % 48 - (round % 2 ? 0 : 10));
      spec.precision_bases[i] = base(random);
      spec.feature_offsets[i] = feature(random);
    }
    spec.precision_scales[36] = static_cast<uint8_t>(byte(random) % 20);
    const std::vector<uint8_t> block = testkit::WriteDtm(OneSet(spec, 99));
    MgrPtr m = Create(block);
    ASSERT_NE(m, nullptr);
    PhoneModel* model = ModelMgrGetPhoneModel(m.get(), 0);
    for (int frame = 0; frame < 10; ++frame) {
      std::vector<int32_t> raw(36), scaled(36);
      for (int32_t& v : raw) v = feature(random);
      PhoneModelScaleMean(model, raw.data(), scaled.data());
      // The model has states 0 to 14, so 15 is one past the end, and both scorers have to give the
      // same answer there too.
      for (int32_t s = 0; s <= 15; ++s) {
        // Limit 0 takes all Gaussians, 6 stops just before the penalty begins, and 2 cuts most
        // states short.
        for (int32_t limit : {0, 6, 2}) {
          // The two must agree to the last bit, so there is no tolerance. ASSERT stops at the
          // first difference instead of reporting up to 2880 of them.
          ASSERT_EQ(PhoneModelGetStateScore_Pro(model, s, scaled.data(), limit),
                    PhoneModelGetStateScore_ProReference(model, s, scaled.data(), limit))
              << "round " << round << " state " << s << " limit " << limit;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vocrel
