// Utterance structures: value counting and constants, feature sets, daughters
// and their repair on deletion, feature paths over a two-word phrase, CART
// evaluation, arrays and the stack arena's limits.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/saytone/utterance.h"

namespace saytone {
namespace {

// Checks the value, feature, item, CART, array and stack functions on small structures built by
// hand, reading fields such as refs, daughters and size as well as results. Values are counted:
// shared constants survive delete_val, while fresh values have to be released by the test or by
// the list or feature set that took them. The Phrase fixture ties a phrase, its words and their
// syllables together as daughters. Tests that delete items then check that the links, counts and
// relation ends still agree.
TEST(UtteranceValues, ConstantsAndClamping) {
  struct Case {
    int32_t n;
    int32_t value;
    const char* text;
  };
  // Numbers out of range do not simply go to the nearest end: -7 gives -1, although -2 is a
  // constant too, while 9000 gives 512.
  const Case cases[] = {{-2, -2, "-2"}, {-7, -1, "-1"}, {0, 0, "0"}, {512, 512, "512"}, {9000, 512, "512"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(val_int(val_int_n(c.n)), c.value);
    EXPECT_STREQ(val_string(val_string_n(c.n)), c.text);
    // Constants carry this fixed number in place of a real count of holders.
    EXPECT_EQ(val_int_n(c.n)->refs, kValConstantRefs);
  }
  // int_val gives the shared constant inside -2..511 and a fresh value outside.
  EXPECT_EQ(int_val(7), val_int_n(7));
  // 512 exists as a constant, but int_val does not use it, so this value is a fresh one that the
  // test must delete.
  Val* big = int_val(512);
  EXPECT_NE(big, val_int_n(512));
  EXPECT_EQ(val_int(big), 512);
  delete_val(big);
  delete_val(val_int_n(3));  // constants survive deletion
  EXPECT_EQ(val_int(val_int_n(3)), 3);
}

TEST(UtteranceValues, ReadersByType) {
  Val* s = string_val("-1234");
  Val* w = wcstring_val(reinterpret_cast<const BsrWchar*>(u"\u4e00\u4e8c"));
  EXPECT_EQ(val_int(s), -1234);
  // A reader that does not fit the type answers null, or 0 for a number. A decimal string is the
  // exception: val_int converts it, sign included.
  EXPECT_EQ(val_string(w), nullptr);
  EXPECT_EQ(val_wcstring(w)[1], 0x4e8c);
  EXPECT_EQ(val_int(w), 0);
  EXPECT_EQ(val_item(s), nullptr);
  delete_val(s);
  delete_val(w);
  // Long decimal strings saturate instead of overflowing.
  const std::pair<const char*, int32_t> texts[] = {
      {"99999999999999999999", INT32_MAX}, {"-99999999999999999999", INT32_MIN}, {"2147483647", INT32_MAX}};
  // 2147483647 is itself the highest value that fits, so it must come through unchanged.
  for (const auto& t : texts) {
    Val* v = string_val(t.first);
    EXPECT_EQ(val_int(v), t.second) << t.first;
    delete_val(v);
  }
}

TEST(UtteranceValues, Equality) {
  // Despite the variable's name this holds 600, a number without a shared constant, so it is
  // deleted at the end.
  Val* five = int_val(600);
  Val* s600 = string_val("600");
  Val* s0600 = string_val("0600");
  Val* s600b = string_val("600");
  // A number and a string compare by number.
  EXPECT_TRUE(val_equal(val_int_n(5), val_string_n(5)));
  EXPECT_TRUE(val_equal(five, s600));
  EXPECT_FALSE(val_equal(s600, s0600));  // two strings compare as text
  EXPECT_TRUE(val_equal(s600, s600b));
  // The lists differ in the type of their second element, string "2" against number 2. They are
  // still equal, as elements are compared by the same rule as single values.
  Val* list_a = cons_val(val_int_n(1), cons_val(val_string_n(2), nullptr));
  Val* list_b = cons_val(val_int_n(1), cons_val(val_int_n(2), nullptr));
  EXPECT_TRUE(val_equal(list_a, list_b));
  EXPECT_FALSE(val_equal(list_a, val_int_n(1)));
  EXPECT_TRUE(val_less(val_int_n(3), s600));
  EXPECT_TRUE(val_less_equal(five, s600));
  EXPECT_FALSE(val_greater(five, s600));
  // Deleting a list releases its cells and elements; the constants among them stay.
  for (Val* v : {five, s600, s0600, s600b, list_a, list_b}) delete_val(v);
}

TEST(UtteranceValues, Lists) {
  Val* list = nullptr;
  // Each new cell goes to the front, so counting down yields 1000, 2000, 3000.
  for (int i = 3; i >= 1; --i) list = cons_val(int_val(i * 1000), list);
  EXPECT_TRUE(bsr_val_consp(list));
  EXPECT_FALSE(bsr_val_consp(val_int_n(1)));
  EXPECT_EQ(val_length(list), 3);
  Val* probe = string_val("2000");
  // val_member returns the cell where the match was found, so its car is the element. The string
  // "2000" finds the number 2000.
  EXPECT_EQ(val_int(val_car(val_member(probe, list))), 2000);
  delete_val(probe);
  // The head changes, so the returned pointer has to replace the old one.
  list = val_reverse(list);
  EXPECT_EQ(val_int(val_car(list)), 3000);
  Val* more = cons_val(string_val("x"), nullptr);
  // The cells of more now belong to the list and must not be deleted separately.
  list = val_append(list, more);
  EXPECT_EQ(val_length(list), 4);
  EXPECT_NE(val_member_string("x", list), nullptr);
  EXPECT_EQ(val_member_string("y", list), nullptr);
  // Replaces 3000, which only the list held, so set_car has to release it.
  set_car(list, val_int_n(9));
  EXPECT_EQ(val_int(val_car(list)), 9);
  EXPECT_EQ(val_car(val_int_n(1)), nullptr);
  delete_val(list);  // the sanitizer checks nothing leaks or is freed twice
}

TEST(UtteranceFeatures, SettingTwiceKeepsOneEntryAndReleasesTheOld) {
  Features* f = new_features();
  Val* old_value = string_val("old");
  Val* shared = string_val("shared");
  // Without this hold, replacing "other" below would free the value while the test still reads it.
  val_hold(shared);  // a second holder outside the set
  feat_set(f, "name", old_value);
  feat_set(f, "other", shared);
  // The set held the only claim on old_value, so that pointer must not be used from here on.
  feat_set(f, "name", int_val(1000));
  // Three calls, but two names.
  EXPECT_EQ(feat_length(f), 2);
  EXPECT_EQ(val_int(feat_val(f, "name")), 1000);
  feat_set(f, "other", val_int_n(1));  // drops the set's hold only
  EXPECT_EQ(shared->refs, 1);
  EXPECT_STREQ(val_string(shared), "shared");
  // Gives up the test's own hold, the last one, which frees the value.
  delete_val(shared);
  // A null value, or a null set in the next call, is ignored without adding an entry.
  feat_set(f, "ignored", nullptr);
  feat_set(nullptr, "ignored", val_int_n(1));
  EXPECT_EQ(feat_val(f, "ignored"), nullptr);
  Features* copy = new_features();
  // Returns the number of entries copied; feat_remove returns 1 when the name was there and 0 when
  // it was not.
  EXPECT_EQ(feat_copy_into(f, copy), 2);
  EXPECT_EQ(feat_remove(copy, "name"), 1);
  EXPECT_EQ(feat_remove(copy, "name"), 0);
  EXPECT_EQ(val_int(feat_val(f, "name")), 1000);  // the copy's removal kept the original
  delete_features(copy);
  delete_features(f);
}

// Returns a shared constant, so callers have nothing to free. The other function answers 6, which
// makes the two distinguishable.
Val* ConstantFive(Item*) { return val_int_n(5); }
Val* ConstantSix(Item*) { return val_int_n(6); }

TEST(UtteranceFeatures, FirstRegistrationWins) {
  Features* functions = new_features();
  ff_register(functions, "f", ConstantFive);
  ff_register(functions, "f", ConstantSix);
  // The function pointer itself is compared, so the second registration under "f" was ignored.
  EXPECT_EQ(val_ffunc(feat_val(functions, "f")), ConstantFive);
  ff_unregister(functions, "f");
  EXPECT_EQ(feat_val(functions, "f"), nullptr);
  delete_features(functions);
}

// A phrase of two words: "ab" (syllables a, b) and "c" (syllable c).
class Phrase : public ::testing::Test {
 protected:
  // Each item is appended to its relation before it becomes a daughter, in reading order, because
  // a daughter is accepted only directly after the last one. All three relations share functions_,
  // so one registration serves their items.
  void SetUp() override {
    functions_ = new_features();
    phrase_rel_ = new_relation("Phrase", nullptr, functions_);
    word_rel_ = new_relation("Word", nullptr, functions_);
    syl_rel_ = new_relation("Syllable", nullptr, functions_);
    phrase_ = relation_append(phrase_rel_);
    feat_set_int(phrase_->features, "type", 3);
    const char* words[] = {"ab", "c"};
    for (const char* w : words) {
      Item* word = relation_append(word_rel_);
      feat_set_string(word->features, "name", w);
      ASSERT_NE(item_add_daughter(phrase_, word), nullptr);
      for (const char* s = w; *s; ++s) {
        Item* syl = relation_append(syl_rel_);
        char name[2] = {*s, 0};
        feat_set_string(syl->features, "name", name);
        // The tones are 1, 2 and 3 for a, b and c, so a tone read through a path tells which
        // syllable was reached, and 0 tells that none was.
        feat_set_int(syl->features, "tone", *s - 'a' + 1);
        ASSERT_NE(item_add_daughter(word, syl), nullptr);
        syls_.push_back(syl);
      }
      words_.push_back(word);
    }
  }
  // Goes from the syllables up to the phrase. The function set is deleted last because the
  // relations were given it.
  void TearDown() override {
    delete_relation(syl_rel_);
    delete_relation(word_rel_);
    delete_relation(phrase_rel_);
    delete_features(functions_);
  }
  std::string Read(Item* item, const char* path) {
    Val* v = internal_ff(item, path, kPathValue);
    // The value may belong to a feature set or be fresh from a feature function. Holding and then
    // deleting it suits both: a stored value loses only this hold, and a fresh one is freed.
    val_hold(v);
    // The text is copied before the value is released. A number has no string, so it is written
    // out in decimal, and a missing feature reads as "0".
    std::string text = val_string(v) ? val_string(v) : std::to_string(val_int(v));
    delete_val(v);
    return text;
  }
  Features* functions_;
  Relation* phrase_rel_;
  Relation* word_rel_;
  Relation* syl_rel_;
  Item* phrase_;
  std::vector<Item*> words_;
  // Holds a, b and c at 0, 1 and 2. The relations own the items, so an entry here dangles once its
  // item is deleted.
  std::vector<Item*> syls_;
};

TEST_F(Phrase, Paths) {
  struct Case {
    int syl;
    const char* path;
    const char* expected;
  };
  // Plain steps walk the whole Syllable relation, while R:SylStructure confines them to one word.
  // From a, "nn" reaches c and reads 3, but within the word "ab" there is no second next syllable,
  // so it reads 0.
  const Case cases[] = {
      {0, "p.tone", "0"},                          // first syllable of the phrase
      {1, "p.tone", "1"},
      {1, "n.tone", "3"},                          // across the word boundary
      {1, "R:SylStructure.n.tone", "0"},           // stops at the word's last syllable
      {0, "R:SylStructure.n.tone", "2"},
      {2, "R:SylStructure.p.tone", "0"},
      {0, "nn.tone", "3"},
      {0, "R:SylStructure.nn.tone", "0"},
      {2, "pp.name", "a"},
      {1, "R:SylStructure.parent.name", "ab"},
      {2, "R:SylStructure.parent.R:Phrase.parent.type", "3"},
      {0, "parent.daughtern.name", "b"},
      {2, "parent.daughter1.name", "c"},
      {0, "absent", "0"},
      {0, "q.tone", "0"},                          // unknown step
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(syls_[c.syl], c.path), c.expected) << c.path << " from " << c.syl;
  }
  EXPECT_EQ(path_item(syls_[2], "R:SylStructure.parent.R:Phrase.parent"), phrase_);
  // With kPathItem the item comes wrapped in a fresh value, which the test deletes; the word
  // itself stays.
  Val* wrapped = internal_ff(syls_[1], "R:SylStructure.parent", kPathItem);
  EXPECT_EQ(val_item(wrapped), words_[0]);
  delete_val(wrapped);
  // Syllable, word and phrase are the whole height, so the third parent does not exist and no
  // wrapper is made.
  EXPECT_EQ(internal_ff(syls_[0], "parent.parent.parent", kPathItem), nullptr);
}

TEST_F(Phrase, FeatureFunctionsAnswerWhatTheItemLacks) {
  ff_register(functions_, "five", ConstantFive);
  EXPECT_EQ(Read(syls_[0], "five"), "5");
  // The item's own feature goes before the function registered under the same name.
  feat_set_int(syls_[0]->features, "five", 55);
  EXPECT_EQ(Read(syls_[0], "five"), "55");
}

TEST_F(Phrase, DaughterRefusedUnlessItFollowsTheLast) {
  Item* stray = relation_prepend(syl_rel_);  // before the first word's syllables
  EXPECT_EQ(item_add_daughter(words_[1], stray), nullptr);
  // A refusal leaves the daughter count as it was.
  EXPECT_EQ(words_[1]->daughters, 1);
  Item* other = relation_append(word_rel_);  // follows c but in another relation
  EXPECT_EQ(item_add_daughter(words_[1], other), nullptr);
  EXPECT_EQ(item_parent(stray), nullptr);
  // No word took these two items, so they are deleted here. With stray gone, a is the head of the
  // relation again.
  delete_item(stray);
  delete_item(other);
  EXPECT_EQ(syl_rel_->head, syls_[0]);
}

TEST_F(Phrase, DeletingDaughtersRepairsTheRun) {
  delete_item(syls_[0]);  // the first daughter: b takes over
  EXPECT_EQ(words_[0]->daughter, syls_[1]);
  EXPECT_EQ(words_[0]->daughters, 1);
  EXPECT_EQ(item_parent(syls_[1]), words_[0]);
  EXPECT_EQ(syl_rel_->head, syls_[1]);
  delete_item(syls_[1]);  // the only daughter
  EXPECT_EQ(words_[0]->daughter, nullptr);
  EXPECT_EQ(words_[0]->daughters, 0);
  delete_item(words_[1]);  // takes its syllable c with it
  EXPECT_EQ(syl_rel_->head, nullptr);
  EXPECT_EQ(syl_rel_->tail, nullptr);
  // The phrase goes from two words to one. Its last daughter is now the word "ab", which remains
  // although it has lost both syllables.
  EXPECT_EQ(phrase_->daughters, 1);
  EXPECT_EQ(item_last_daughter(phrase_), words_[0]);
}

TEST_F(Phrase, DeletingALaterDaughterShortensTheRun) {
  // The syllable after b is c, which belongs to the next word, so the run must end at a and not
  // slide on to c.
  delete_item(syls_[1]);
  EXPECT_EQ(words_[0]->daughters, 1);
  EXPECT_EQ(item_last_daughter(words_[0]), syls_[0]);
  EXPECT_EQ(item_parent(syls_[2]), words_[1]);
}

TEST_F(Phrase, CartAsksEachFeatureOnce) {
  // Static, so that the function below can count without a capture and still convert to a plain
  // function pointer.
  static int calls;
  calls = 0;
  ff_register(functions_, "counted", [](Item*) -> Val* {
    ++calls;
    // 700 lies outside the shared constants, so each call makes a fresh value.
    return int_val(700);
  });
  static const char* const kNames[] = {"counted", "name", nullptr};
  Val* limit = int_val(700);
  Val* members = cons_val(string_val("x"), cons_val(string_val("b"), nullptr));
  // A node holds the index of a name in kNames, an operator, the node to go to on "no", and the
  // operand; "yes" goes on to the next node. For b: 700 < 100 is no, to 3; 700 > 500 is yes, to 4;
  // b is in the list, to 5, which answers 3.
  const CartNode nodes[] = {
      {0, kCartLess, 3, val_int_n(100)},      // 0: counted < 100 ? no -> 3
      {255, kCartLeaf, 0, val_int_n(1)},      // 1
      {255, kCartLeaf, 0, val_int_n(2)},      // 2
      {0, kCartGreater, 2, val_int_n(500)},   // 3: counted > 500 ? yes -> 4
      {1, kCartMember, 6, members},           // 4: name in (x b) ?
      {255, kCartLeaf, 0, val_int_n(3)},      // 5
      {0, kCartLessEqual, 8, limit}, // 6: counted <= 700
      {255, kCartLeaf, 0, val_int_n(4)},      // 7
      {255, kCartLeaf, 0, val_int_n(5)},      // 8
  };
  const Cart tree = {nodes, kNames};
  EXPECT_EQ(val_int(cart_interpret_questions(syls_[1], &tree, 0)), 3);
  // Nodes 0 and 3 both ask for "counted", yet the function ran once.
  EXPECT_EQ(calls, 1);
  // a is not in the list, so node 4 leads to 6, where 700 <= 700 is yes and leaf 7 answers 4. The
  // feature is asked three times but computed once, bringing the total to 2.
  EXPECT_EQ(val_int(cart_interpret_questions(syls_[0], &tree, 0)), 4);
  EXPECT_EQ(calls, 2);
  // The last argument is the starting node, so this begins at the question in node 6.
  EXPECT_EQ(val_int(cart_interpret_questions(syls_[0], &tree, 6)), 4);
  const CartNode odd[] = {{0, 9, 1, val_int_n(0)}, {255, kCartLeaf, 0, val_int_n(8)}};
  const Cart unknown = {odd, kNames};
  EXPECT_EQ(val_int(cart_interpret_questions(syls_[0], &unknown, 0)), 8);  // unknown operator: no
  // The nodes only point to these two values, so they are deleted after the last evaluation.
  delete_val(members);
  delete_val(limit);
}

TEST(UtteranceArrays, GrowthAndLimits) {
  struct Case {
    int32_t index;
    // The size after storing, or 0 when the index is refused.
    int32_t result;
    int32_t size_after;
  };
  // An index beyond the size grows the array to the index plus 32, so 40 gives 72 and 2047 gives
  // 2079. Index 2048 is refused even though it lies within that size.
  const Case cases[] = {{2, 5, 5}, {40, 72, 72}, {2047, 2079, 2079}, {2048, 0, 2079}, {-1, 0, 2079}};
  // The argument is the highest index, so there are five elements.
  Array* a = new_array(4);
  ASSERT_EQ(a->size, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // Storing the index plus 1 keeps the stored values apart from the zeros of untouched elements.
    EXPECT_EQ(set_array(a, c.index, c.index + 1), c.result);
    EXPECT_EQ(a->size, c.size_after);
    EXPECT_EQ(get_array(a, c.index), c.result ? c.index + 1 : 0);
  }
  EXPECT_EQ(get_array(a, 41), 0);  // grown elements are zero
  EXPECT_EQ(get_array(a, 5000), 0);
  Val* wrapped = array_val(a);
  delete_val(wrapped);  // deletes the array
}

TEST(UtteranceStack, PushPopAndLimits) {
  Stack* s = new_stack(256);
  EXPECT_EQ(get_stack_occupied(s), 0);
  EXPECT_EQ(get_stack_occupied(nullptr), -1);
  uint8_t* a = static_cast<uint8_t*>(push_stack(s, 1, 10));
  ASSERT_NE(a, nullptr);
  std::memset(a, 0xAB, 10);
  uint8_t* b = static_cast<uint8_t*>(push_stack(s, 4, 3));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 4, reinterpret_cast<uintptr_t>(a) % 4);
  EXPECT_EQ(b - a, 12);  // 10 rounded up to 4
  // What remains is 256 less the 24 bytes in use: 10 rounded up to 12, then 4 * 3.
  EXPECT_EQ(get_stack_size(s), 256 - 24);
  EXPECT_EQ(push_stack(s, 1, 256 - 24 - 4), nullptr);  // would reach the end
  // The product does not fit in 32 bits, where it would wrap round to 1 and look like a tiny
  // request.
  EXPECT_EQ(push_stack(s, INT32_MAX, INT32_MAX), nullptr);
  // The last byte of the first block is intact after the second push and the two refused ones.
  EXPECT_EQ(a[9], 0xAB);
  EXPECT_EQ(get_stack_occupied(s), 2);
  pop_stack_to(s, 5);  // above the marks in use: nothing
  EXPECT_EQ(get_stack_occupied(s), 2);
  pop_stack(s);
  // Popping also gives back the two bytes of padding, so the top is at 10 again and not at 12.
  EXPECT_EQ(get_stack_buf(s), a + 10);
  pop_stack_to(s, 0);
  EXPECT_EQ(get_stack_occupied(s), 0);
  // Empty pushes use up marks but no room, so the limit on marks is what stops them.
  for (int i = 0; i < kStackMaxMarks; ++i) ASSERT_NE(push_stack(s, 0, 0), nullptr) << i;
  EXPECT_EQ(push_stack(s, 0, 0), nullptr);  // the 128th mark
  // Drops all marks at once and makes the full 256 bytes available again.
  reset_stack(s);
  EXPECT_EQ(get_stack_size(s), 256);
  delete_stack(s);
}

}  // namespace
}  // namespace saytone
