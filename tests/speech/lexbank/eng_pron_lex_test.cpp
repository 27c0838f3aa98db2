// The English lexicon: its bit stream, letter-to-sound walk, stored
// differences and edit lists over small test-built tables, the text rules
// (digits, case splits, clitics, spelling, combination), and the built-in
// tables against festlex-cmu.
#include "speech/lexbank/eng_pron_lex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/speech/lexbank/lex_test_util.h"
#include "tools/lexbank_data/cmu_dict.h"
#include "tools/lexbank_data/held_out.h"
#include "tools/testkit/speech/english_lexicon_writer.h"
#include "tools/harness/scratch_dir.h"

namespace {

using namespace speech::lexbank;
using lextest::W;

// Names such as "K AE1 T" become one byte per phone: the phone index times 4 plus the stress in
// the low two bits.
std::vector<uint8_t> P(const std::string& names) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(EngPhonesFromNames(names, &out)) << names;
  return out;
}

// This undoes P: b / 4 is the phone and b & 3 the stress. Consonants carry a stress value of their
// own, which is printed without a digit.
std::string Names(const std::vector<uint8_t>& phones, bool stress = true) {
  std::string out;
  for (uint8_t b : phones) {
    if (!out.empty()) out += ' ';
    out += kEngPhoneNames[b / 4];
    if (stress && (b & 3) != kEngConsonantStress) out += static_cast<char>('0' + (b & 3));
  }
  return out;
}

TEST(EngBitStream, CodesMostSignificantBitFirstIntoBytesFromBitZero) {
  EngBitWriter writer;
  writer.Put(0b101, 3);
  // 101 and 11 fill bits 0 to 4 with 1, 0, 1, 1, 1, which is 1 + 4 + 8 + 16 = 0x1D.
  writer.Put(0b11, 2);
  ASSERT_EQ(writer.bytes().size(), 1u);
  EXPECT_EQ(writer.bytes()[0], 0x1D);
  // The test kit has its own writer for the tables; it has to lay out bits exactly as the
  // lexicon's does.
  testkit::EnglishBitStream kit;
  kit.Put(0b101, 3);
  kit.Put(0b11, 2);
  EXPECT_EQ(kit.bytes(), writer.bytes());
  writer.Put(0b1000, 4);  // crosses into the second byte
  // The leading 1 lands on bit 5, so 0x1D becomes 0x3D. Two zeros complete the byte and the last
  // one opens a second byte.
  EXPECT_EQ(writer.bytes(), (std::vector<uint8_t>{0x3D, 0x00}));
}

// Expected values are listed for each symbol; one with a count of 0 has code 0 and length 0.
struct HuffCase {
  const char* name;
  std::vector<uint32_t> counts;
  std::vector<std::pair<uint32_t, uint16_t>> expected;  // (code, length) per symbol
};

TEST(EngHuffBuild, CodesOfCountTables) {
  const HuffCase cases[] = {
      {"no counts", {}, {}},
      {"only zeros", {0, 0}, {{0, 0}, {0, 0}}},
      {"a lone symbol gets one bit", {0, 9, 0}, {{0, 0}, {0, 1}, {0, 0}}},
      // 1 and 3 join first (the 1 on bit 0), then that node (4) with the 5.
      {"lightest on bit 0", {5, 3, 1}, {{1, 1}, {1, 2}, {0, 2}}},
      // Equal weights: lower symbols first, then the node joined earlier.
      {"ties", {1, 1, 1, 1}, {{0, 2}, {1, 2}, {2, 2}, {3, 2}}},
      {"zeros between", {0, 4, 0, 2}, {{0, 0}, {1, 1}, {0, 0}, {0, 1}}},
      {"skewed", {1, 2, 4, 8}, {{0, 3}, {1, 3}, {1, 2}, {1, 1}}},
  };
  for (const HuffCase& c : cases) {
    // The arrays are prefilled with 77, so an entry that HuffBuild leaves unwritten fails the
    // check; unused symbols must be set to 0 too.
    std::vector<uint32_t> codes(c.counts.size(), 77);
    std::vector<uint16_t> lengths(c.counts.size(), 77);
    int32_t coded = 0;
    // The return value is the number of symbols that get a code, which excludes those with a count
    // of 0.
    for (uint32_t n : c.counts) coded += n != 0;
    EXPECT_EQ(HuffBuild(c.counts.data(), static_cast<int32_t>(c.counts.size()), codes.data(), lengths.data()), coded)
        << c.name;
    for (size_t i = 0; i < c.counts.size(); ++i) {
      EXPECT_EQ(codes[i], c.expected[i].first) << c.name << " symbol " << i;
      EXPECT_EQ(lengths[i], c.expected[i].second) << c.name << " symbol " << i;
    }
  }
}

// Codes of a larger table are prefix-free, fill the code space (Kraft sum 1)
// and give the shortest total length: the same total as joining the two
// lightest weights by hand.
TEST(EngHuffBuild, PrefixFreeAndOptimal) {
  std::vector<uint32_t> counts;
  // The unsigned product wraps, which scatters the counts over 1 to 1000 in the same way on each
  // run. Each index with i % 7 == 3 is 0, leaving gaps between the symbols.
  for (uint32_t i = 0; i < 60; ++i) counts.push_back(i % 7 == 3 ? 0 : (i * 2654435761u) % 1000 + 1);
  std::vector<uint32_t> codes(counts.size());
  std::vector<uint16_t> lengths(counts.size());
  ASSERT_GT(HuffBuild(counts.data(), static_cast<int32_t>(counts.size()), codes.data(), lengths.data()), 0);
  double kraft = 0;
  uint64_t total = 0;
  std::multiset<uint64_t> weights;
  for (size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] == 0) continue;
    // A code of length n takes 2^-n of the code space.
    kraft += std::ldexp(1.0, -lengths[i]);
    total += static_cast<uint64_t>(counts[i]) * lengths[i];
    weights.insert(counts[i]);
    for (size_t j = 0; j < counts.size(); ++j) {
      if (j == i || counts[j] == 0 || lengths[j] < lengths[i]) continue;
      // The longer code is shifted down to the length of the shorter one; what is left must
      // differ. For equal lengths the shift is 0 and the check is that the codes are distinct.
      EXPECT_NE(codes[j] >> (lengths[j] - lengths[i]), codes[i]) << i << " is a prefix of " << j;
    }
  }
  // The sum is exact in a double because each term is a power of two no smaller than 2^-32.
  EXPECT_DOUBLE_EQ(kraft, 1.0);
  uint64_t best = 0;
  // The total length equals the sum of the joined weights. For 1, 3 and 5 the joins give 4 + 9 =
  // 13, and the lengths 2, 2 and 1 give 2 + 6 + 5 = 13.
  while (weights.size() > 1) {
    // The multiset is ordered, so begin() is the lightest weight. It is erased by iterator, which
    // removes one copy and leaves equal weights in place.
    uint64_t a = *weights.begin();
    weights.erase(weights.begin());
    uint64_t b = *weights.begin();
    weights.erase(weights.begin());
    best += a + b;
    weights.insert(a + b);
  }
  EXPECT_EQ(total, best);
}

TEST(EngHuffBuild, RefusesCodesBeyond32BitsAndMissingTables) {
  // Fibonacci weights make a chain: 35 symbols need a 34-bit code.
  std::vector<uint32_t> counts = {1, 1};
  while (counts.size() < 35) counts.push_back(counts[counts.size() - 1] + counts[counts.size() - 2]);
  std::vector<uint32_t> codes(counts.size());
  std::vector<uint16_t> lengths(counts.size());
  EXPECT_EQ(HuffBuild(counts.data(), 35, codes.data(), lengths.data()), -1);
  // In such a chain n symbols need n - 1 bits, so 33 symbols reach exactly 32.
  EXPECT_EQ(HuffBuild(counts.data(), 33, codes.data(), lengths.data()), 33) << "32 bits still fit";
  EXPECT_EQ(*std::max_element(lengths.begin(), lengths.begin() + 33), 32);
  // A missing table or a negative count gives the same -1 as a code that is too long.
  EXPECT_EQ(HuffBuild(nullptr, 3, codes.data(), lengths.data()), -1);
  EXPECT_EQ(HuffBuild(counts.data(), 3, nullptr, lengths.data()), -1);
  EXPECT_EQ(HuffBuild(counts.data(), 3, codes.data(), nullptr), -1);
  EXPECT_EQ(HuffBuild(counts.data(), -1, codes.data(), lengths.data()), -1);
}

// Tokens of byte strings in which 161..249 lead a two-byte character.
TEST(EngStrtokR, LeadBytesKeepTheirSecondByte) {
  // The bounds 161 and 249 are 0xA1 and 0xF9. In "x\xA4,y,z" the first comma is the second byte of
  // the character led by 0xA4, so only the second comma splits.
  struct Case {
    const char* name;
    std::string text;
    const char* delimiters;
    std::vector<std::string> tokens;
  } cases[] = {
      {"plain", "ab, cd,,e", ", ", {"ab", "cd", "e"}},
      {"second byte equals a delimiter", "x\xA4,y,z", ",", {"x\xA4,y", "z"}},
      {"lowest lead byte", ",\xA1,,", ",", {"\xA1,"}},
      {"highest lead byte", "\xF9 a b", " ", {"\xF9 a", "b"}},
      {"160 is a byte of its own", "\xA0,b", ",", {"\xA0", "b"}},
      {"250 is a byte of its own", "\xFA,b", ",", {"\xFA", "b"}},
      {"lead byte at the end", "ab \xB0", " ", {"ab", "\xB0"}},
      {"only delimiters", ",,,", ",", {}},
      {"empty", "", ",", {}},
      {"no delimiters", "a b", nullptr, {"a b"}},
  };
  for (const Case& c : cases) {
    // The tokeniser needs text it can write to, so each case works on its own terminated copy.
    std::vector<char> text(c.text.begin(), c.text.end());
    text.push_back(0);
    EngTokState state = {};
    std::vector<std::string> got;
    // The text is passed on the first call only; null afterwards means go on from the record.
    for (char* t = EngStrtokR(&state, text.data(), c.delimiters); t != nullptr;
         t = EngStrtokR(&state, nullptr, c.delimiters)) {
      got.push_back(t);
    }
    EXPECT_EQ(got, c.tokens) << c.name;
    EXPECT_EQ(EngStrtokR(&state, nullptr, c.delimiters), nullptr) << c.name << ": stays at the end";
  }
  // Two records tokenise two strings side by side.
  char first[] = "a b", second[] = "c d";
  // The calls alternate, so state shared between the records would mix the two strings.
  EngTokState one = {}, two = {};
  EXPECT_STREQ(EngStrtokR(&one, first, " "), "a");
  EXPECT_STREQ(EngStrtokR(&two, second, " "), "c");
  EXPECT_STREQ(EngStrtokR(&one, nullptr, " "), "b");
  EXPECT_STREQ(EngStrtokR(&two, nullptr, " "), "d");
  // Without a record there is nowhere to keep the place, and the result is null.
  EXPECT_EQ(EngStrtokR(nullptr, first, " "), nullptr);
}

// A small lexicon: the tree maps each letter to one output (A -> AE1, with
// B after A -> silent), and the pool holds a few words.
class SmallEnglish : public ::testing::Test {
 protected:
  // Gives the index of an output name in the lexicon's table, as the leaves store indices; -1 if
  // the name is not there.
  static int Output(const char* name) {
    for (int i = 0; i < kEngLtsOutputCount; ++i) {
      if (std::string(kEngLtsOutputs[i]) == name) return i;
    }
    return -1;
  }
  // Gives the index of a letter in the feature string. An absent letter would come out as 255, the
  // low byte of npos.
  static uint8_t F(char c) { return static_cast<uint8_t>(std::string(kEngFeatures).find(c)); }

  // The order matters: the tree comes first because the stored differences are worked out from its
  // answers, and data_ is filled last because it points into the finished tables.
  void SetUp() override {
    testkit::EnglishTreeNode root;
    // Position 4 is the letter being read, 3 the one before it and 5 the one after.
    root.position = 4;
    const std::map<char, const char*> letters = {{'A', "AE1"}, {'C', "K"}, {'T', "T"}, {'S', "S"},
                                                 {'D', "D"},   {'O', "AA1"}, {'G', "G"}, {'E', "IY1"}};
    for (const auto& [c, out] : letters) root.answers.push_back({F(c), testkit::EnglishLeaf(Output(out))});
    // B: silent after A (position 3 is the letter before), else B; the
    // question sits on the second level, its answer on the third.
    auto b = std::make_unique<testkit::EnglishTreeNode>();
    b->position = 3;
    auto deeper = std::make_unique<testkit::EnglishTreeNode>();
    // '@' is what a question sees past the end of the word. So B is silent in "AB", but in "ABE"
    // the letter after it is E and the fallback B applies.
    deeper->position = 5;
    deeper->answers.push_back({F('@'), testkit::EnglishLeaf(Output("_"))});
    deeper->fallback = testkit::EnglishLeaf(Output("B"));
    b->answers.push_back({F('A'), std::move(deeper)});
    b->fallback = testkit::EnglishLeaf(Output("B"));
    root.answers.push_back({F('B'), std::move(b)});
    // Letters without an answer of their own are silent, as X is in "XA".
    root.fallback = testkit::EnglishLeaf(Output("_"));
    tree_ = testkit::WriteEnglishTree(root);

    std::map<int, uint64_t> letter_counts;
    // Each symbol has a count above 0, since a symbol with 0 would get no code. The uneven counts
    // give codes of different lengths.
    for (int s = 0; s < 27; ++s) letter_counts[s] = 1 + (s % 5);
    letters_ = testkit::EnglishHuffman(letter_counts);
    // Stored differences: DOG is read D AO1 G (rules give D AA1 G), CAT as
    // K AE1 T S (one phone longer than the rules).
    std::map<int, uint64_t> phone_counts;
    // A difference byte can take any of 256 values, so each needs a code; symbol 256 marks the end
    // of a word.
    for (int s = 0; s < 256; ++s) phone_counts[s] = 1;
    phone_counts[256] = 50;
    phones_ = testkit::EnglishHuffman(phone_counts);
    // The end code is passed to the pool writer separately, so it is taken off the list here and
    // put back as the last entry afterwards.
    testkit::HuffEntry end = phones_.back();
    phones_.pop_back();
    std::vector<testkit::EnglishPoolEntry> entries;
    for (const auto& [word, truth] : std::map<std::string, std::string>{{"DOG", "D AO1 G"}, {"CAT", "K AE1 T S"}}) {
      std::vector<uint8_t> rules;
      // Only the tree is set, so this gives the pure rule reading on which the difference is
      // based.
      EngLexData plain;
      plain.tree = tree_.data();
      plain.tree_size = tree_.size();
      ASSERT_TRUE(EngLetterToSound(plain, word, &rules));
      std::vector<uint8_t> t = P(truth);
      // The rule reading is padded with zeros or cut to the length of the true one. A phone beyond
      // the rules is XORed with 0 and so stored as it is, like the final S of CAT.
      rules.resize(t.size(), 0);
      // XOR gives 0 where the rules are right, and the same XOR restores the true byte when the
      // word is read. For DOG only the vowel byte is not 0.
      for (size_t i = 0; i < t.size(); ++i) t[i] ^= rules[i];
      entries.push_back({word, t});
    }
    pool_ = testkit::WriteEnglishPool(entries, letters_, phones_, end);
    phones_.push_back(end);
    // CAT has two alternatives: replace AE with EH; insert AX before T and
    // delete S.
    std::map<int, uint64_t> key_counts;
    // Symbol 27 is the end of a key; it is moved to the index at which the lexicon expects it.
    for (int s = 0; s < 28; ++s) key_counts[s] = 1 + s % 3;
    keys_ = testkit::EnglishHuffman(key_counts);
    testkit::HuffEntry key_end = keys_[27];
    keys_.erase(keys_.begin() + 27);
    // The end entry was erased first, so inserting it at this index puts it exactly there and
    // keeps the others in order.
    keys_.insert(keys_.begin() + kEngKeyEndEntry, key_end);
    // Arguments are the position, the kind (0 replace, 1 delete, 2 insert before), the phone, a
    // flag ending the alternative and a flag ending the word's list. Positions count in the
    // unedited K AE T S: with AX inserted at 2, the delete at 3 still means the S and gives K AE
    // AX T.
    ops_ = {testkit::EnglishEditOp(1, 0, PhoneIndex("EH"), true, false),
            testkit::EnglishEditOp(2, 2, PhoneIndex("AX"), false, false),
            testkit::EnglishEditOp(3, 1, 0, true, true)};
    // CAT's edit list starts at operation 0.
    multi_ = testkit::WriteEnglishMultiIndex({{"CAT", 0}}, keys_, kEngKeyEndEntry);

    for (const auto& c : letters_) letter_table_.push_back({c.code, c.length, static_cast<uint8_t>(c.symbol)});
    // The cast turns the end symbol 256 into 0, so the symbol alone cannot tell it from a real 0;
    // its place as the last entry can.
    for (const auto& c : phones_) phone_table_.push_back({c.code, c.length, static_cast<uint8_t>(c.symbol)});
    for (const auto& c : keys_) key_table_.push_back({c.code, c.length, static_cast<uint8_t>(c.symbol)});
    // From here on data_ holds bare pointers into the fixture's vectors, so these must not grow or
    // be replaced while it is in use.
    data_.letter_codes = letter_table_.data();
    data_.letter_code_count = static_cast<int32_t>(letter_table_.size());
    data_.phone_codes = phone_table_.data();
    data_.phone_code_count = static_cast<int32_t>(phone_table_.size());
    data_.key_codes = key_table_.data();
    data_.key_code_count = static_cast<int32_t>(key_table_.size());
    data_.pool = pool_.pool.data();
    data_.pool_size = pool_.pool.size();
    data_.group_offset = pool_.group_offset.data();
    data_.group_first = pool_.group_first.data();
    data_.group_count = static_cast<int32_t>(pool_.group_first.size());
    data_.entry_count = pool_.entry_count;
    data_.tree = tree_.data();
    data_.tree_size = tree_.size();
    data_.multi_index = multi_.data();
    data_.multi_index_size = multi_.size();
    data_.multi_ops = ops_.data();
    data_.multi_op_count = ops_.size();
  }

  // Returns -1 for an unknown name; the edit operations above need the bare index without stress.
  static int PhoneIndex(const char* name) {
    for (int i = 0; i < kEngPhoneCount; ++i) {
      if (std::string(kEngPhoneNames[i]) == name) return i;
    }
    return -1;
  }

  // Collects the text of each alternative in order. Each one is measured with a null buffer and
  // then written, and both calls must report the same length.
  std::vector<std::string> Alternatives(LexObject* lex, const std::string& text) {
    auto w = W(text);
    int32_t n = lex->functions.num_pron(lex, w.data(), 0);
    std::vector<std::string> out;
    for (int32_t k = 0; k < n; ++k) {
      uint8_t phones[256];
      int32_t len = lex->functions.pron_string(lex, w.data(), k, nullptr, 0, 1);
      std::string s(len + 1, '\0');
      EXPECT_EQ(lex->functions.pron_string(lex, w.data(), k, s.data(), 0, 1), len);
      s.resize(len);
      out.push_back(s);
      (void)phones;
    }
    return out;
  }

  std::vector<uint8_t> tree_, multi_;
  std::vector<testkit::HuffEntry> letters_, phones_, keys_;
  std::vector<EngHuffCode> letter_table_, phone_table_, key_table_;
  testkit::EnglishPool pool_;
  std::vector<uint16_t> ops_;
  // This owns nothing. Tests copy it and swap single tables to try variations, and the tables they
  // put in must outlive the call.
  EngLexData data_;
};

// A, C and T are answered at the root, while B needs the two deeper levels. "BAD" has no A before
// the B and takes the fallback of the second level.
TEST_F(SmallEnglish, TreeWalkOverBothAnswerForms) {
  struct Case {
    const char* word;
    const char* phones;
  } cases[] = {
      {"TAG", "T AE1 G"}, {"AB", "AE1"}, {"ABE", "AE1 B IY1"}, {"BAD", "B AE1 D"}, {"XA", "AE1"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> phones;
    ASSERT_TRUE(EngLetterToSound(data_, c.word, &phones)) << c.word;
    EXPECT_EQ(Names(phones), c.phones) << c.word;
  }
}

// DOG and COG show the difference at work: the rules read O as AA1 in both, and only the stored
// DOG turns it into AO1.
TEST_F(SmallEnglish, StoredWordsAreTheRulesCombinedWithTheDifference) {
  struct Case {
    const char* word;
    const char* phones;
  } cases[] = {
      {"DOG", "D AO1 G"},    // stored
      {"CAT", "K AE1 T S"},  // stored, longer than the rules
      {"COG", "K AA1 G"},    // not stored: rules
      {"TSK", "T IY1 EH1 S K EY1"},  // no vowel letter: spelled
      {"C", "S IY1"},        // one consonant letter: spelled
      {"A", "AE1"},          // one vowel letter: rules
  };
  for (const Case& c : cases) EXPECT_EQ(Names(EngWordPhones(data_, c.word)), c.phones) << c.word;
}

TEST_F(SmallEnglish, EditListsGiveStresslessAlternatives) {
  LexObject* lex = EngPronLexCreate(data_);
  // The first reading keeps its stress digits, while those made by edits lose them all. The
  // lower-case text finds the entry CAT.
  EXPECT_EQ(Alternatives(lex, "cat"), (std::vector<std::string>{"K-AE1-T-S", "K-EH-T-S", "K-AE-AX-T"}));
  // Three alternatives per word: 3, then 2 x 3 = 6, then 8 / 6 = 1, then 1.
  auto w = W("cat cat cat cat");
  // The product must stay within 8. After the first word's 3, the second may use 8 / 3 = 2, which
  // makes 6; the other two get one reading each.
  EXPECT_EQ(lex->functions.num_pron(lex, w.data(), 0), 6);
  lex->functions.destroy(lex);
}

TEST_F(SmallEnglish, HostileTablesAreRefusedNotRead) {
  // A pool entry claiming more bytes than the pool holds, and a tree cut short.
  std::vector<uint8_t> pool = pool_.pool;
  // A group whose first entry equals that of the next one is empty and has no byte to change. The
  // last group is left out because there is no next one to compare with.
  for (size_t i = 0; i < pool_.group_offset.size() - 1; ++i) {
    if (pool_.group_first[i] != pool_.group_first[i + 1]) pool[pool_.group_offset[i]] = 255;
  }
  EngLexData bad = data_;
  bad.pool = pool.data();
  EXPECT_EQ(Names(EngWordPhones(bad, "DOG")), "D AA1 G");  // falls back to the rules
  // The cuts fall near the start, in the middle and one byte before the end of the tree.
  for (size_t cut : {size_t{9}, tree_.size() / 2, tree_.size() - 1}) {
    EngLexData short_tree = data_;
    short_tree.tree_size = cut;
    std::vector<uint8_t> phones;
    EngLetterToSound(short_tree, "BAD", &phones);  // must not read past the cut
  }
  std::vector<uint16_t> ops = {testkit::EnglishEditOp(31, 0, 63, true, false)};  // no end bit, bad phone
  EngLexData bad_ops = data_;
  bad_ops.multi_ops = ops.data();
  bad_ops.multi_op_count = ops.size();
  LexObject* lex = EngPronLexCreate(bad_ops);
  // The unusable edit list is dropped as a whole, and the first reading of the word is still
  // given.
  EXPECT_EQ(Alternatives(lex, "cat"), (std::vector<std::string>{"K-AE1-T-S"}));
  lex->functions.destroy(lex);
}

class BuiltInEnglish : public ::testing::Test {
 protected:
  void SetUp() override { lex_ = EngPronLexCreateBuiltIn(); }
  void TearDown() override { lex_->functions.destroy(lex_); }

  std::string Normalised(const std::string& text) {
    auto w = W(text);
    // A single digit can grow into a word with spaces around it, so the output has 16 units for
    // each unit of input.
    std::vector<BsrWchar> out(16 * w.size() + 16);
    int32_t n = lex_->functions.normalise(lex_, w.data(), out.data(), 0);
    // The count must be the same with and without an output buffer.
    EXPECT_EQ(n, lex_->functions.normalise(lex_, w.data(), nullptr, 0));
    return lextest::Narrow(out.data());
  }
  std::string String(const std::string& text, int index = 0) {
    auto w = W(text);
    int32_t n = lex_->functions.pron_string(lex_, w.data(), index, nullptr, 0, 1);
    // The error number goes into the text, so a failed comparison shows it.
    if (n < 0) return "error " + std::to_string(n);
    std::string s(n + 1, '\0');
    lex_->functions.pron_string(lex_, w.data(), index, s.data(), 0, 1);
    s.resize(n);
    return s;
  }
  std::string Dict(const std::string& word) {
    // The dictionary is read once and kept for later calls, as it is searched for each expected
    // value.
    static const std::vector<lexbank_data::CmuEntry> dict = lexbank_data::ReadCmuDict(LEXBANK_CMU_DICT);
    for (const auto& e : dict) {
      // A word may have several entries; the first is its main pronunciation. A word not in the
      // dictionary gives an empty string.
      if (e.word == word) {
        std::string s;
        for (const auto& p : e.phones) s += (s.empty() ? "" : "-") + p;
        return s;
      }
    }
    return "";
  }

  LexObject* lex_ = nullptr;
};

TEST_F(BuiltInEnglish, Normalisation) {
  // Digits are read one by one, so 911 is not a number word. A capital after a small letter starts
  // a new word, and runs of other characters become one space. A fullwidth digit is spelled out
  // like a plain one, while fullwidth letters stay as they are.
  struct Case {
    const char* text;
    const char* normalised;
  } cases[] = {
      {"B2B", "B TWO B"},  {"myHome", "my Home"}, {"call 911", "call NINE ONE ONE"},
      {"foo.bar", "foo bar"}, {"  a--b  ", "a b"}, {"Ｈｉ１", "Ｈｉ ONE"}, {"café", "café"},
  };
  // The expected text makes the same trip through W and Narrow as the result, so letters outside
  // ASCII compare alike.
  for (const Case& c : cases) EXPECT_EQ(Normalised(c.text), lextest::Narrow(W(c.normalised).data())) << c.text;
}

TEST_F(BuiltInEnglish, WordRules) {
  std::string two = Dict("TWO");
  // The clitic follows the last phone of the word. 's is Z after the G of dog, S after the T of
  // cat and IH0-Z after the S of bus. 'd after D becomes IH0-D. 'll and 're get a vowel after the
  // B of bob but are bare L and R after a vowel. Words without a vowel letter are spelled, and É
  // reads as E.
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {"B2B", "B-IY1-" + two + "-B-IY1"},
      {"'s", "EH1-S"},
      {"cats's", Dict("CATS") + "-IH0-Z"},
      {"dog's", Dict("DOG") + "-Z"},
      {"cat's", Dict("CAT") + "-S"},
      {"bus's", Dict("BUS") + "-IH0-Z"},
      {"dad'd", Dict("DAD") + "-IH0-D"},
      {"bee'll", Dict("BEE") + "-L"},
      {"bob'll", Dict("BOB") + "-AX0-L"},
      {"we've", Dict("WE") + "-V"},
      {"they're", Dict("THEY") + "-R"},
      {"bob're", Dict("BOB") + "-ER0"},
      {"bcdfg", "B-IY1-S-IY1-D-IY1-EH1-F-JH-IY1"},
      {"HÉLLO", Dict("HELLO")},
  };
  for (const Case& c : cases) EXPECT_EQ(String(c.text), c.expected) << c.text;
}

TEST_F(BuiltInEnglish, VariantsAndCombinationLimit) {
  EXPECT_EQ(String("record", 0), Dict("RECORD"));
  // Later readings of a word carry no stress digits.
  EXPECT_EQ(String("record", 1), "R-AX-K-AO-R-D");
  // With two readings each, the four words would make 16 combinations; the count is held at 8.
  auto w = W("record live record live");
  EXPECT_EQ(lex_->functions.num_pron(lex_, w.data(), 0), 8);
}

// Every stored word reads back as the dictionary's first pronunciation, its
// variants stress-less.
TEST_F(BuiltInEnglish, StoredWordsReadBackAsTheDictionary) {
  std::ifstream in(LEXBANK_STORED_WORDS);
  std::set<std::string> stored;
  for (std::string w; std::getline(in, w);) stored.insert(w);
  // A missing or short list would leave little to compare, so the test stops here.
  ASSERT_GT(stored.size(), 1000u);
  // Per word: the first pronunciation, then each variant stress-less unless
  // it equals an earlier one without stress.
  std::map<std::string, std::vector<std::string>> prons;
  std::map<std::string, std::set<std::string>> plain_seen;
  for (const auto& e : lexbank_data::ReadCmuDict(LEXBANK_CMU_DICT)) {
    if (!stored.count(e.word)) continue;
    std::string stressed, plain;
    // The phone is taken by value because its stress digit is cut off below.
    for (std::string p : e.phones) {
      stressed += (stressed.empty() ? "" : "-") + p;
      while (!p.empty() && p.back() >= '0' && p.back() <= '9') p.pop_back();
      plain += (plain.empty() ? "" : "-") + p;
    }
    auto& list = prons[e.word];
    // A variant that differs from an earlier one only in stress is left out, as the lexicon stores
    // variants without stress.
    if (!plain_seen[e.word].insert(plain).second) continue;
    // Only the first pronunciation keeps its digits.
    list.push_back(list.empty() ? stressed : plain);
  }
  int wrong = 0;
  for (const auto& [word, list] : prons) {
    auto w = W(word);
    int32_t n = lex_->functions.num_pron(lex_, w.data(), 0);
    std::vector<std::string> got;
    for (int32_t k = 0; k < n; ++k) got.push_back(String(word, k));
    // Each wrong word is counted, but only the first nine are printed.
    if (got != list && ++wrong < 10) ADD_FAILURE() << word << ": " << (got.empty() ? "" : got[0]) << " vs " << list[0];
  }
  EXPECT_EQ(wrong, 0);
}

// The least number of insertions, deletions and replacements that turn a into b. K AA G against K
// AO G S takes 2: one replacement and one insertion.
int EditDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1));
  // Against an empty list the distance is the length of the other one.
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      // The comparison adds 0 for equal phones and 1 for different ones.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
    }
  }
  return d[a.size()][b.size()];
}

std::vector<std::string> StresslessNames(const std::vector<uint8_t>& phones) {
  std::vector<std::string> out;
  // Dividing by 4 drops the stress bits, so AE0 and AE1 both become AE.
  for (uint8_t b : phones) out.push_back(kEngPhoneNames[b / 4]);
  return out;
}

// Letter-to-sound on the held-out words, stress ignored.
TEST(EnglishLetterToSound, HeldOutWordsAgainstTheDictionary) {
  std::set<std::string> seen;
  long phones = 0, errors = 0, words = 0, right = 0;
  for (const auto& e : lexbank_data::ReadCmuDict(LEXBANK_CMU_DICT)) {
    // Only the first dictionary entry of a word counts; later variants are skipped by the set.
    if (!lexbank_data::HeldOutWord(e.word) || !seen.insert(e.word).second) continue;
    std::vector<std::string> truth;
    for (std::string p : e.phones) {
      while (!p.empty() && p.back() >= '0' && p.back() <= '9') p.pop_back();
      truth.push_back(p);
    }
    // Stress is removed on both sides, so a wrong stress is not an error here.
    int d = EditDistance(StresslessNames(EngWordPhones(EngBuiltInData(), e.word)), truth);
    phones += static_cast<long>(truth.size());
    errors += d;
    ++words;
    right += d == 0;
  }
  // The minimum also makes sure that the divisions below are not by 0.
  ASSERT_GT(words, 3000);
  // Extra phones count as errors too. With 100 phones in the dictionary and 12 errors the accuracy
  // is 0.88.
  double accuracy = 1.0 - static_cast<double>(errors) / phones;
  std::printf("held-out words %ld: phone accuracy %.3f, word accuracy %.3f\n", words, accuracy,
              static_cast<double>(right) / words);
  EXPECT_GE(accuracy, 0.85);
}

// espeak-ng's phoneme mnemonics (-x, en-us) as phones of this lexicon's set,
// stress-less, with AX written AH on both sides.
const std::vector<std::pair<std::string, std::string>>& EspeakTable() {
  // The first token that matches wins, so a longer one must stand before its own beginnings: "aI@"
  // before "aI" before "a", and "tS" before "t". An empty value is a mark that is read and gives
  // no phone, such as the stress signs.
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"aI@", "AY AH"}, {"aI3", "AY ER"}, {"aU3", "AW ER"}, {"i@3", "IH R"}, {"u:@", "UW AH"},
      {"3r-", "ER"},    {"?n-", "T AH N"}, {"i@", "IY AH"}, {"e@", "EH R"},  {"A@", "AA R"},
      {"O@", "AO R"},   {"o@", "AO R"},   {"U@", "UH R"},   {"3:", "ER"},    {"@L", "AH L"},
      {"@-", "AH"},     {"n-", "AH N"},   {"l-", "AH L"},   {"m-", "AH M"},  {"r-", ""},
      {"a#", "AH"},     {"aa", "AE"},     {"A:", "AA"},     {"O:", "AO"},    {"O2", "AO"},
      {"OI", "OY"},     {"oU", "OW"},     {"u:", "UW"},     {"eI", "EY"},    {"I#", "IH"},
      {"I2", "IH"},     {"i:", "IY"},     {"aI", "AY"},     {"aU", "AW"},    {"t#", "T"},
      {"t2", "T"},      {"tS", "CH"},     {"dZ", "JH"},     {"3", "ER"},     {"@", "AH"},
      {"a", "AE"},      {"0", "AA"},      {"O", "AO"},      {"o", "OW"},     {"U", "UH"},
      {"V", "AH"},      {"E", "EH"},      {"e", "EH"},      {"I", "IH"},     {"i", "IY"},
      {"*", "T"},       {"?", "T"},       {"x", "K"},       {"S", "SH"},     {"Z", "ZH"},
      {"T", "TH"},      {"D", "DH"},      {"N", "NG"},      {"h", "HH"},     {"j", "Y"},
      {"p", "P"},       {"b", "B"},       {"t", "T"},       {"d", "D"},      {"k", "K"},
      {"g", "G"},       {"f", "F"},       {"v", "V"},       {"s", "S"},      {"z", "Z"},
      {"m", "M"},       {"n", "N"},       {"l", "L"},       {"r", "R"},      {"w", "W"},
      {"'", ""},        {",", ""},        {";", ""},        {"#", ""},       {":", ""},
      {"2", ""},        {"-", ""},        {"_", ""},        {" ", ""}};
  return table;
}

// Splits the string from left to right. "k'aat" gives K, nothing for the stress mark, AE for "aa",
// and T.
std::vector<std::string> EspeakPhones(const std::string& mnemonics) {
  std::vector<std::string> out;
  for (size_t i = 0; i < mnemonics.size();) {
    bool matched = false;
    for (const auto& [token, phones] : EspeakTable()) {
      if (mnemonics.compare(i, token.size(), token) != 0) continue;
      // The added blank ends the last name like the others. An empty value becomes a single blank,
      // and the test e > s keeps it from adding an empty phone.
      std::string names = phones + " ";
      for (size_t s = 0, e; (e = names.find(' ', s)) != std::string::npos; s = e + 1) {
        if (e > s) out.push_back(names.substr(s, e - s));
      }
      i += token.size();
      matched = true;
      break;
    }
    if (!matched) ++i;  // a mark this table does not know
  }
  return out;
}

// Letter-to-sound on held-out words against espeak-ng as a second peer.
TEST(EnglishLetterToSound, HeldOutWordsAgainstEspeak) {
  std::vector<std::string> words;
  std::set<std::string> seen;
  for (const auto& e : lexbank_data::ReadCmuDict(LEXBANK_CMU_DICT)) {
    // At most 3000 words are taken, in dictionary order.
    if (words.size() >= 3000) break;
    // Words with an apostrophe are left out.
    if (!lexbank_data::HeldOutWord(e.word) || e.word.find('\'') != std::string::npos) continue;
    if (seen.insert(e.word).second) words.push_back(e.word);
  }
  harness::ScratchDir dir("lexbank_espeak_");
  std::string list = dir.File("words.txt");
  {
    // The inner block closes the file, so its contents are written out before espeak-ng opens it.
    std::ofstream out(list);
    // The full stop ends a sentence after each word, so that the output has one line per word.
    for (const std::string& w : words) out << w << ".\n";
  }
  // Mnemonics are printed by -x, and -q suppresses sound. The error output is dropped, so a
  // machine without the program simply gives no lines.
  std::string command = "espeak-ng -v en-us -x -q -f '" + list + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> lines;
  char line[1024];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    lines.push_back(s);
  }
  pclose(pipe);
  if (lines.empty()) GTEST_SKIP() << "espeak-ng gave no output";
  // Lines and words are paired by index below; one line too many or too few would shift each pair
  // after it.
  ASSERT_EQ(lines.size(), words.size());
  long phones = 0, errors = 0, right = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    std::vector<std::string> ours = StresslessNames(EngWordPhones(EngBuiltInData(), words[i]));
    for (std::string& p : ours) {
      // The table writes the schwa as AH, so without this each AX would count as an error.
      if (p == "AX") p = "AH";
    }
    std::vector<std::string> theirs = EspeakPhones(lines[i]);
    int d = EditDistance(ours, theirs);
    // The phones of espeak-ng are the base here, so the accuracy is measured against its reading
    // and not the dictionary's.
    phones += static_cast<long>(theirs.size());
    errors += d;
    right += d == 0;
  }
  double accuracy = 1.0 - static_cast<double>(errors) / phones;
  std::printf("espeak-ng, %zu held-out words: phone accuracy %.3f, word accuracy %.3f\n", words.size(), accuracy,
              static_cast<double>(right) / words.size());
  // Any mismatch from the mapping table counts as an error too; the bar is 0.75, against 0.85 for
  // the dictionary.
  EXPECT_GE(accuracy, 0.75);
}

}  // namespace
