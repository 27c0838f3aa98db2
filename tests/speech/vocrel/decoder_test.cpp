// The decoder: levels, frame scripts through the search with a model of known
// state means (per-frame statuses as the boundary rules give them), N-best
// insertion, the command table, results, homonyms, word distance and repeat
// invariants.
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocrel/decoder.h"
#include "speech/vocrel/decoder_internal.h"
#include "tools/testkit/speech/speech_toy_model.h"

namespace vocrel {
namespace {

using testkit::toy::Frame;
// Drives the decoder one frame at a time against a toy acoustic model and checks the status of
// each frame, the results and the internal tables. A fixture builds the model and a decoder with
// an empty command table; a test then adds commands, sets the grammar if it needs one, and feeds a
// script of states that becomes frames for DecoderStart and DecoderProcessFrame. Result queries
// come after the last frame, because they read what the search left in the decoder. Several tests
// write the decoder's own fields instead, to reach a list or result state without decoding.
constexpr int kFiller = testkit::toy::kFiller;

// Lets unique_ptr hand the decoder back through DecoderRelease, so a test that stops at a failed
// ASSERT still releases it. unique_ptr skips the deleter for a null pointer.
struct DecoderDeleter {
  void operator()(Decoder* d) const { DecoderRelease(d); }
};
using DecoderPtr = std::unique_ptr<Decoder, DecoderDeleter>;

class ToyDecoder : public ::testing::Test {
 protected:
  // Besides running before each test, this is called again inside tests that need a fresh decoder
  // with no commands. The reset releases the decoder of the previous round.
  void SetUp() override {
    block_ = testkit::toy::AcousticModel();
    const ModelBlock view(block_.data(), block_.size());
    decoder_.reset(DecoderInit(view, nullptr, 36));
    ASSERT_NE(decoder_, nullptr);
  }
  // Declared before decoder_ so that it is destroyed after it: the view given to DecoderInit
  // points at these bytes, and they have to exist until the decoder is released.
  std::vector<uint8_t> block_;
  DecoderPtr decoder_;
};

using Script = std::vector<std::pair<int, int>>;  // (state the frame sits on, frames)

// Per-frame statuses: DecoderStart for the first frame, then every frame until
// the script ends or the decoder returns anything but -3.
std::vector<int32_t> RunScript(Decoder* d, const Script& script, bool stop = true) {
  std::vector<int32_t> statuses;
  for (const auto& run : script) {
    for (int i = 0; i < run.second; ++i) {
      const std::vector<int32_t> f = Frame(run.first);
      // An empty status list marks the first frame of the whole script, not of a run, so
      // DecoderStart is called once even when the script has many runs.
      statuses.push_back(statuses.empty() ? DecoderStart(d, f.data()) : DecoderProcessFrame(d, f.data()));
      // The size check exempts the first status, which comes from DecoderStart and is 0 on success
      // rather than kDecoderContinue; without it every script would end after one frame. With stop
      // false the script is fed to its end whatever the decoder returns.
      if (stop && statuses.size() > 1 && statuses.back() != kDecoderContinue) return statuses;
    }
  }
  return statuses;
}

// Takes the units by value so that tests can pass a brace list. The result is the command's index
// in the table or a negative error, and the final 0 is the speaker argument that
// CommandUnitsAreChecked varies.
int32_t Add(Decoder* d, std::vector<int32_t> units, int32_t category) {
  return DecoderAddCommand(d, units.data(), static_cast<int32_t>(units.size()), category, 0);
}

TEST_F(ToyDecoder, LevelsClampAndSelectBeamMarginAndFactor) {
  struct Case {
    int32_t level, stored, beam, factor;
  };
  // Levels are clamped to 1..20 and the setter returns the level it stored. The expected beams lie
  // on a line with 45 per level: level 5 gives 157 + 4 * 45 = 337, and level 20 gives 157 + 19 *
  // 45 = 1012.
  for (const Case& c : {Case{0, 1, 157, 3}, Case{5, 5, 337, 4}, Case{25, 20, 1012, 7}, Case{-9, 1, 157, 3}}) {
    EXPECT_EQ(DecoderSetAccuracyLevel(decoder_.get(), c.level), c.stored);
    EXPECT_EQ(decoder_->beam, c.beam) << c.level;
    EXPECT_EQ(decoder_->factor, c.factor) << c.level;
  }
  struct Rej {
    int32_t level, stored, margin;
  };
  // The margin falls by 22 per level from 68 at level 1, so it changes sign on the way: level 5
  // gives 68 - 4 * 22 = -20 and level 20 gives 68 - 19 * 22 = -350.
  for (const Rej& c : {Rej{5, 5, -20}, Rej{25, 20, -350}, Rej{0, 1, 68}}) {
    EXPECT_EQ(DecoderSetRejectionLevel(decoder_.get(), c.level), c.stored);
    EXPECT_EQ(decoder_->margin, c.margin) << c.level;
  }
  EXPECT_EQ(DecoderSetAccuracyLevel(nullptr, 5), kDecoderNoDecoder);
  EXPECT_EQ(DecoderSetRejectionLevel(nullptr, 5), kDecoderNoDecoder);
  EXPECT_EQ(DecoderIsRejectionAvailable(decoder_.get()), kDecoderNoRejection);
  EXPECT_EQ(DecoderIsRejectionAvailable(nullptr), kDecoderNoDecoder);
}

// The boundary rules as frame scripts. `result_at` is the index of the frame
// whose status is the result (every earlier one -3); -1: -3 throughout.
TEST_F(ToyDecoder, BoundaryRules) {
  // The category is a single bit: 1 stand-alone, 2 prefix, 4 suffix, 8 main word. Units are the
  // state numbers that the script's frames sit on, so a command is spoken by running through its
  // units in order.
  struct Command {
    std::vector<int32_t> units;
    int32_t category;
  };
  struct Case {
    const char* name;
    std::vector<Command> commands;
    int32_t grammar;
    Script script;
    int32_t result_at;
    int32_t result;  // word model index returned
  };
  const Command alone_a{{1, 2, 3}, 1};
  const Command alone_b{{4, 5, 6}, 1};
  const Command prefix{{1, 2}, 2};
  const Command main_word{{4, 5, 6}, 8};
  const Command suffix{{7, 8}, 4};
  // Word indices follow category order in the table, and each row lists its commands in that
  // order, so an index is also the position in the row: with prefix, suffix and main word the main
  // word is 2. When a suffix ends the utterance, the status is the suffix's index, hence 1 in the
  // last row.
  const std::vector<Case> cases = {
      // Word frames 20..43, silence from 44: the end state is entered at 44
      // (trailing 0) and holds 30 frames at 74.
      {"stand-alone, 30 trailing frames", {alone_a, alone_b}, 0, {{0, 20}, {4, 8}, {5, 8}, {6, 8}, {0, 31}}, 74, 1},
      {"stand-alone, 29 trailing frames", {alone_a, alone_b}, 0, {{0, 20}, {4, 8}, {5, 8}, {6, 8}, {0, 30}}, -1, 0},
      {"first command", {alone_a, alone_b}, 0, {{0, 20}, {1, 8}, {2, 8}, {3, 8}, {0, 31}}, 74, 0},
      // Trailing silence reaches 30 at frame 41, but nothing comes before
      // frame counter 60 (status index 59).
      {"nothing before frame 60", {alone_a}, 0, {{0, 2}, {1, 3}, {2, 3}, {3, 3}, {0, 80}}, 59, 0},
      {"a prefix alone never", {prefix, main_word}, 0, {{0, 20}, {1, 8}, {2, 8}, {0, 120}}, -1, 0},
      // Prefix then main word, no suffix category: 30 trailing frames.
      {"prefix then main word", {prefix, main_word}, 0, {{0, 20}, {1, 8}, {2, 8}, {4, 8}, {5, 8}, {6, 8}, {0, 31}},
       90, 1},
      // Without flag 16 a main word cannot start from the background.
      {"main word alone, flag 16 clear", {prefix, main_word}, 0, {{0, 20}, {4, 8}, {5, 8}, {6, 8}, {0, 120}}, -1, 0},
      {"main word alone, flag 16", {prefix, main_word}, 16, {{0, 20}, {4, 8}, {5, 8}, {6, 8}, {0, 31}}, 74, 1},
      // With suffixes in the table a main word needs 50 trailing frames.
      {"main word with suffixes, 50 trailing", {prefix, suffix, main_word}, 16,
       {{0, 20}, {4, 8}, {5, 8}, {6, 8}, {0, 51}}, 94, 2},
      {"main word with suffixes, 49 trailing", {prefix, suffix, main_word}, 16,
       {{0, 20}, {4, 8}, {5, 8}, {6, 8}, {0, 50}}, -1, 0},
      // Flag 1: a main word must be followed by a suffix.
      {"flag 1, main word alone", {prefix, suffix, main_word}, 17, {{0, 20}, {4, 8}, {5, 8}, {6, 8}, {0, 120}}, -1,
       0},
      {"flag 1, main word and suffix", {prefix, suffix, main_word}, 17,
       {{0, 20}, {4, 8}, {5, 8}, {6, 8}, {7, 8}, {8, 8}, {0, 31}}, 90, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs an empty table, since commands left from the row before would shift the
    // indices and bring in categories that change the trailing-silence rule.
    SetUp();
    for (const Command& command : c.commands) ASSERT_GE(Add(decoder_.get(), command.units, command.category), 0);
    DecoderSetGrammar(decoder_.get(), c.grammar);
    const std::vector<int32_t> statuses = RunScript(decoder_.get(), c.script);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses[0], 0);
    // Stops short of the last status, which is judged separately below because it is either the
    // result or one more kDecoderContinue.
    for (size_t i = 1; i + 1 < statuses.size(); ++i) ASSERT_EQ(statuses[i], kDecoderContinue) << "frame " << i;
    if (c.result_at < 0) {
      EXPECT_EQ(statuses.back(), kDecoderContinue);
    } else {
      // RunScript stops at the first status that is not kDecoderContinue, so the index of the last
      // entry is the frame at which the decoder decided. A result that came early or late fails
      // here even if the word is right.
      EXPECT_EQ(static_cast<int32_t>(statuses.size()) - 1, c.result_at);
      EXPECT_EQ(statuses.back(), c.result);
    }
  }
}

TEST_F(ToyDecoder, ResultTripleOfPrefixMainAndSuffix) {
  Add(decoder_.get(), {1, 2}, 2);
  Add(decoder_.get(), {7, 8}, 4);
  Add(decoder_.get(), {4, 5, 6}, 8);
  // Flag 1 alone: flag 16 is not needed because the main word follows a prefix here instead of
  // starting from the background.
  DecoderSetGrammar(decoder_.get(), 1);
  const std::vector<int32_t> statuses =
      RunScript(decoder_.get(), {{0, 20}, {1, 8}, {2, 8}, {4, 8}, {5, 8}, {6, 8}, {7, 8}, {8, 8}, {0, 31}});
  // The status names the last word spoken, the suffix at index 1, while the main word at index 2
  // is available only through DecoderGetResult or the N-best path.
  ASSERT_EQ(statuses.back(), 1);
  int32_t main = 0, prefix = 0, suffix = 0;
  EXPECT_EQ(DecoderGetResult(decoder_.get(), &main, &prefix, &suffix), 1);
  EXPECT_EQ(main, 2);
  EXPECT_EQ(prefix, 0);
  EXPECT_EQ(suffix, 1);
  int32_t p, m, s, score;
  ASSERT_EQ(DecoderGetNBestPath(decoder_.get(), 0, &p, &m, &s, &score), 0);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(p, 0);
  EXPECT_EQ(s, 1);
}

TEST_F(ToyDecoder, ErrorStatuses) {
  const std::vector<int32_t> f = Frame(0);
  EXPECT_EQ(DecoderStart(nullptr, f.data()), kDecoderNoDecoder);
  EXPECT_EQ(DecoderProcessFrame(nullptr, f.data()), kDecoderNoDecoder);
  // With a valid decoder but an empty table, both calls report the missing words; for
  // DecoderProcessFrame this shows that the word check comes before the check for a started
  // utterance.
  EXPECT_EQ(DecoderStart(decoder_.get(), f.data()), kDecoderNoWords);
  EXPECT_EQ(DecoderProcessFrame(decoder_.get(), f.data()), kDecoderNoWords);
  Add(decoder_.get(), {1, 2}, 1);
  // A command now exists, but DecoderStart has not succeeded yet, so there are no tokens to
  // advance.
  EXPECT_EQ(DecoderProcessFrame(decoder_.get(), f.data()), kDecoderNoTokens);
  EXPECT_EQ(DecoderAddCommand(nullptr, f.data(), 1, 1, 0), kDecoderNoModel);
  std::vector<uint8_t> broken = block_;
  // One changed byte at the start of the block is enough for DecoderInit to refuse the model and
  // return null.
  broken[0] = 'X';
  EXPECT_EQ(DecoderInit(ModelBlock(broken.data(), broken.size()), nullptr, 36), nullptr);
}

TEST_F(ToyDecoder, LongUtterancesEnd) {
  // Background throughout: -50 as soon as the counter passes 63000.
  Add(decoder_.get(), {1, 2, 3}, 1);
  // Status index i belongs to frame counter i + 1, so a limit passed at counter 63001 gives 63001
  // statuses. The script is longer than the limit, so it is the decoder that ends the run.
  std::vector<int32_t> statuses = RunScript(decoder_.get(), {{0, 63100}});
  EXPECT_EQ(statuses.size(), 63001u);  // frame counter 63001
  EXPECT_EQ(statuses.back(), kDecoderTooLong);
  // A one-unit word held for ever beats the background every frame (its end
  // never gets 30 trailing frames): -50 only past 65000.
  SetUp();
  Add(decoder_.get(), {1}, 1);
  statuses = RunScript(decoder_.get(), {{0, 5}, {1, 65100}});
  EXPECT_EQ(statuses.size(), 65001u);
  EXPECT_EQ(statuses.back(), kDecoderTooLong);
}

TEST_F(ToyDecoder, VoiceStartNeedsTwelveOfFifteen) {
  Add(decoder_.get(), {1, 2}, 1);
  struct Case {
    Script script;
    int32_t started;
  };
  // The window counts filler frames, not a consecutive run. Runs of 6, 3 and 6 frames span 15 and
  // hold 12 fillers, which is enough; with a gap of 4 they span 16, and a window of 15 sees at
  // most 11.
  const std::vector<Case> cases = {
      {{{0, 5}, {kFiller, 11}}, 0},
      {{{0, 5}, {kFiller, 12}}, 1},
      // 12 filler frames, but never 12 within a window of 15.
      {{{0, 5}, {kFiller, 6}, {0, 4}, {kFiller, 6}}, 0},
      {{{0, 5}, {kFiller, 6}, {0, 3}, {kFiller, 6}}, 1},
  };
  for (const Case& c : cases) {
    // The rows share one decoder, so the third row's expected 0 after the second row's 1 also
    // checks that DecoderStart clears the flag and the window.
    RunScript(decoder_.get(), c.script, false);
    EXPECT_EQ(DecoderIsVoiceStarted(decoder_.get()), c.started);
  }
  DecoderResetVoiceStart(decoder_.get());
  EXPECT_EQ(DecoderIsVoiceStarted(decoder_.get()), 0);
}

TEST_F(ToyDecoder, VerySlowSilenceNeverWrapsIntoACheapCost) {
  // Saturation: sums stay at the dead cost instead of wrapping.
  EXPECT_EQ(SaturateCost(-5000000000LL), -kDecoderDead);
  EXPECT_EQ(SaturateCost(40000), kDecoderDead);
  EXPECT_EQ(AddCost(29990, 255), kDecoderDead);
  EXPECT_EQ(AddCost(-29990, -255), -kDecoderDead);
  EXPECT_EQ(AddCost(100, -20), 80);
}

TEST_F(ToyDecoder, NBestInsertion) {
  Decoder* d = decoder_.get();
  // Builds a path with the given score and words, leaving the other fields as DecoderInitPath sets
  // them. Prefix and suffix default to none, so two such paths are the same triple exactly when
  // their mains match.
  auto path = [](int32_t score, int32_t main, int32_t prefix = kDecoderNone, int32_t suffix = kDecoderNone) {
    DecoderPath p;
    DecoderInitPath(&p);
    p.score = score;
    p.main = static_cast<uint16_t>(main);
    p.prefix = static_cast<uint16_t>(prefix);
    p.suffix = static_cast<uint16_t>(suffix);
    return p;
  };
  auto mains = [d]() {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < d->nbest_count; ++i) out.push_back(d->nbest[i].main);
    return out;
  };
  struct Case {
    const char* name;
    std::vector<DecoderPath> before;
    DecoderPath added;
    std::vector<int32_t> expected;
  };
  std::vector<DecoderPath> full;
  // Fills all 16 slots with scores 0, 10, ... 150 for mains 0 to 15. A score of 151 is then worse
  // than the last entry, and 35 belongs between mains 3 and 4.
  for (int i = 0; i < 16; ++i) full.push_back(path(10 * i, i));
  std::vector<int32_t> full_mains;
  for (int i = 0; i < 16; ++i) full_mains.push_back(i);
  std::vector<int32_t> full_better = {0, 1, 2, 3, 99, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  // Lower scores are better and the list stays in ascending order. A triple appears once: scoring
  // 7 against an existing 5 changes nothing, while scoring 0 against an existing 9 takes the old
  // entry out and inserts the new one at the front.
  const std::vector<Case> cases = {
      {"empty", {}, path(5, 1), {1}},
      {"full and worse", full, path(151, 99), full_mains},
      {"full and better: the last falls off", full, path(35, 99), full_better},
      {"append", {path(1, 1), path(2, 2)}, path(9, 3), {1, 2, 3}},
      // Equal score: the binary search stops at the middle of [0, 4] first.
      {"equal score", {path(1, 1), path(2, 2), path(2, 3), path(2, 4), path(2, 5)}, path(2, 9), {1, 2, 9, 3, 4, 5}},
      {"equal score at the end", {path(1, 1), path(3, 2)}, path(3, 9), {1, 9, 2}},
      {"identical triple, higher score ignored", {path(1, 1), path(5, 2), path(9, 3)}, path(7, 2), {1, 2, 3}},
      {"identical triple, lower score moves up", {path(1, 1), path(5, 2), path(9, 3)}, path(0, 3), {3, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Writes the list directly rather than through DecoderAddNBestPath, so each row starts from
    // exactly the given order, ties included, and only the one insertion is under test.
    d->nbest_count = static_cast<int32_t>(c.before.size());
    for (size_t i = 0; i < c.before.size(); ++i) d->nbest[i] = c.before[i];
    DecoderAddNBestPath(d, c.added);
    EXPECT_EQ(mains(), c.expected);
    for (int32_t i = 1; i < d->nbest_count; ++i) EXPECT_LE(d->nbest[i - 1].score, d->nbest[i].score);
  }
}

TEST_F(ToyDecoder, CommandTableShiftsAndRestores) {
  Decoder* d = decoder_.get();
  Add(d, {1, 2}, 1);
  Add(d, {3}, 2);
  Add(d, {4, 5, 6}, 4);
  Add(d, {7, 8}, 8);
  // Flattens the table into one vector, so that a single comparison covers the counts, the
  // category fields and the units of each command.
  auto snapshot = [d]() {
    std::vector<int32_t> s = {d->num_words, d->b2, d->b4, d->b8, d->total_positions};
    for (int32_t i = 0; i < d->num_words; ++i) {
      std::vector<int32_t> units(64);
      const int32_t n = DecoderGetCommandUnits(d, i, units.data());
      s.insert(s.end(), units.begin(), units.begin() + n);
      // Separates the commands; without it, moving a unit from the end of one command to the start
      // of the next would give the same vector.
      s.push_back(-1);
    }
    return s;
  };
  const std::vector<int32_t> before = snapshot();
  // Entry 4 of the snapshot is total_positions, which counts one position more than the number of
  // units for each command: 2, 1, 3 and 2 units give 3 + 2 + 4 + 3 = 12.
  EXPECT_EQ(before[4], 3 + 2 + 4 + 3);
  EXPECT_EQ(Add(d, {2000005}, 1), 1);  // end of category 1: later entries move up
  EXPECT_EQ(d->b2, 2);
  EXPECT_EQ(d->b4, 3);
  EXPECT_EQ(d->b8, 4);
  int32_t start = -1, end = -1;
  // The range is half open: the table now holds five commands and the single one of category 8 is
  // at index 4, so start is 4 and end is 5.
  EXPECT_EQ(DecoderGetCategoryRange(d, 8, &start, &end), 3);
  EXPECT_EQ(start, 4);
  EXPECT_EQ(end, 5);
  // The value 3 has two category bits set and names no single range.
  EXPECT_EQ(DecoderGetCategoryRange(d, 3, &start, &end), kDecoderBadCategory);
  std::vector<int32_t> units(8);
  ASSERT_EQ(DecoderGetCommandUnits(d, 1, units.data()), 1);
  EXPECT_EQ(units[0], 2000005);  // set 2, state 5 as the manager numbers it
  EXPECT_EQ(DecoderGetCommandUnits(d, 4, units.data()), 2);
  EXPECT_EQ(units[0], 7);
  EXPECT_EQ(DecoderDeleteCommands(d, 1, 10), 1);  // clipped to the end of category 1
  // Removing the inserted command has to undo the shift completely: counts, category fields,
  // positions and units are compared with the state before the insertion.
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(DecoderDeleteCommands(d, 99, 1), 0);
  EXPECT_EQ(DecoderGetCommandUnits(d, 99, units.data()), 0);
}

TEST_F(ToyDecoder, CommandTableGrowsAndShrinks) {
  Decoder* d = decoder_.get();
  // All commands share one category, so each is appended and its index equals the loop counter,
  // also across the points where the table is enlarged.
  for (int i = 0; i < 400; ++i) ASSERT_EQ(Add(d, {1 + i % 8}, 1), i);
  EXPECT_EQ(d->capacity, 512);
  EXPECT_EQ(DecoderDeleteCommands(d, 0, 255), 255);  // 145 left: 512 - 145 > 256
  EXPECT_EQ(d->capacity, 145);
  // The 5 commands left in 145 slots leave 140 spare, well below the 256 that the first deletion
  // exceeded, so the capacity stays as it is.
  EXPECT_EQ(DecoderDeleteCommands(d, 0, 140), 140);  // at least 128 kept
  EXPECT_EQ(d->capacity, 145);
  EXPECT_EQ(DecoderGetNumCommand(d), 5);
}

TEST_F(ToyDecoder, CommandUnitsAreChecked) {
  Decoder* d = decoder_.get();
  std::vector<int32_t> five(5, 1), six(6, 1), thirty_six(36, 1), thirty_seven(37, 1);
  struct Case {
    const char* name;
    std::vector<int32_t> units;
    int32_t category, speaker, expected;
  };
  // The rows run on one decoder, so their order matters: accepted commands get indices 0, 1 and 2,
  // which also shows that refused ones take no slot. A nonzero speaker argument limits the length
  // to 6..36 units. The set 6 rows match a packing of set * 10000 + index into 16 bits: 65535 fits
  // and 65536 does not.
  const std::vector<Case> cases = {
      {"SD of 5 units", five, 1, 1, kDecoderBadLength},
      {"SD of 6 units", six, 1, 1, 0},
      {"SD of 36 units", thirty_six, 1, 1, 1},
      {"SD of 37 units", thirty_seven, 1, 1, kDecoderBadLength},
      {"bad category bit", six, 3, 0, kDecoderBadCategory},
      {"category 16", six, 16, 0, kDecoderBadCategory},
      {"no units", {}, 1, 0, kDecoderBadUnit},
      {"index 10000 aliases the next set", {10000}, 1, 0, kDecoderBadUnit},
      {"set 6 index 5536 does not fit", {6005536}, 1, 0, kDecoderBadUnit},
      {"set 6 index 5535 fits", {6005535}, 1, 0, 2},
      {"negative unit", {-1}, 1, 0, kDecoderBadUnit},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecoderAddCommand(d, c.units.data(), static_cast<int32_t>(c.units.size()), c.category, c.speaker),
              c.expected)
        << c.name;
  }
}

TEST_F(ToyDecoder, HomonymsAndWordDistance) {
  Decoder* d = decoder_.get();
  Add(d, {1, 2}, 1);     // 0
  Add(d, {1, 3, 2}, 1);  // 1
  Add(d, {1, 2}, 1);     // 2: same units as 0
  Add(d, {4}, 1);        // 3
  // Mean bytes read back as 20 on the state's own dimension, 0 elsewhere:
  // distinct states are 40 apart.
  int8_t means[36];
  // Each state has its 20 in a different dimension, so two distinct states differ by 20 in two
  // dimensions, which is where the distance of 40 comes from.
  ASSERT_GE(ModelMgrGetGaussianMean(d->manager, 3, 0, means), 0);
  EXPECT_EQ(means[3], 20);
  EXPECT_EQ(means[2], 0);
  EXPECT_EQ(DecoderWordDistance(d, 0, 0), 0);
  // A = (1, 2), B = (1, 3, 2): the warp 1-1, 1-3 (40), 2-2 reaches 40; / (2 + 3 - 1).
  EXPECT_EQ(DecoderWordDistance(d, 0, 1), 10);
  EXPECT_EQ(DecoderWordDistance(d, 1, 0), 10);
  // A = (1, 2), B = (4): 40 + 40 over 2 + 1 - 1.
  EXPECT_EQ(DecoderWordDistance(d, 0, 3), 40);
  EXPECT_EQ(DecoderWordDistance(d, 0, 2), 0);

  // Speak command 2's units: the result is 0 (equal scores, lower index) and
  // both 0 and 2 are homonyms of it.
  const std::vector<int32_t> statuses = RunScript(d, {{0, 20}, {1, 8}, {2, 8}, {0, 31}});
  ASSERT_EQ(statuses.back(), 0);
  const uint16_t* mains = nullptr;
  // Returns the number of homonyms and points mains at a list that the test only reads and does
  // not free. The spoken command itself is in the list, so a word without doubles would be
  // expected to count as one.
  EXPECT_EQ(DecoderGetHomonymList(d, &mains), 2);
  EXPECT_EQ(mains[0], 0);
  EXPECT_EQ(mains[1], 2);
  EXPECT_EQ(DecoderGetCategoryNBest(d, 0, 1), 0);
  EXPECT_EQ(DecoderGetCategoryNBestScore(d, 0, 1), 0);
}

TEST_F(ToyDecoder, QueriesWithoutAResult) {
  Decoder* d = decoder_.get();
  Add(d, {1, 2}, 2);
  Add(d, {3, 4}, 8);
  int32_t p, m, s, score;
  EXPECT_EQ(DecoderGetNBestPath(d, 0, &p, &m, &s, &score), kDecoderNoPath);
  // The failed query still sets its outputs: the main word reads as none instead of staying
  // uninitialised.
  EXPECT_EQ(m, kDecoderNone);
  EXPECT_EQ(DecoderGetCategoryNBestScore(d, 0, 1), kDecoderNoScore);
  EXPECT_EQ(DecoderGetCategoryNBest(d, 0, 8), -1);
  EXPECT_EQ(DecoderGetCategoryNBest(d, 0, 5), kDecoderBadCategory);
  EXPECT_EQ(DecoderGetResultCPScore(d), kDecoderNone);
  // No utterance has been started, and this is reported even though all the output pointers are
  // null.
  EXPECT_EQ(DecoderGetResultHomonym(d, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), kDecoderNoTokens);
  // A prefix result reads as none and is cleared.
  d->result = 0;
  int32_t main = 0, prefix = 0, suffix = 0;
  EXPECT_EQ(DecoderGetResult(d, &main, &prefix, &suffix), kDecoderNone);
  EXPECT_EQ(main, kDecoderNone);
  EXPECT_EQ(d->result, kDecoderNone);
}

TEST_F(ToyDecoder, NBestPathSkipsRejectedMains) {
  Decoder* d = decoder_.get();
  // The paths are made by hand and their word numbers need not exist in the table, which is empty
  // in this test. The best one has only a prefix, the second has a rejected main word, and the
  // third has a valid main word with a rejected prefix.
  DecoderPath a, b, bare;
  DecoderInitPath(&a);
  DecoderInitPath(&b);
  DecoderInitPath(&bare);
  bare.score = 1;
  bare.prefix = 4;
  a.score = 2;
  a.main = 7;
  a.reject_main = 1;
  b.score = 3;
  b.main = 8;
  b.prefix = 4;
  b.reject_prefix = 1;
  DecoderAddNBestPath(d, bare);
  DecoderAddNBestPath(d, a);
  DecoderAddNBestPath(d, b);
  int32_t p, m, s, score;
  // Asking for path 0 passes over the two better entries and returns the third. Its rejected
  // prefix is reported as none, while the main word and the score stay.
  ASSERT_EQ(DecoderGetNBestPath(d, 0, &p, &m, &s, &score), 0);
  EXPECT_EQ(m, 8);
  EXPECT_EQ(p, kDecoderNone);
  EXPECT_EQ(score, 3);
  EXPECT_EQ(DecoderGetNBestPath(d, 3, &p, &m, &s, &score), kDecoderNoPath);
}

TEST_F(ToyDecoder, RepeatedAndAbortedUtterancesDecodeAlike) {
  Decoder* d = decoder_.get();
  Add(d, {1, 2, 3}, 1);
  Add(d, {4, 5, 6}, 1);
  Add(d, {1, 5, 3}, 1);
  // The word ends after 20 + 7 + 9 + 6 = 42 frames, so 40 frames of silence are more than the 30
  // trailing frames a stand-alone command needs. The uneven runs make the script differ from the
  // regular 8-frame ones.
  const Script script = {{0, 20}, {4, 7}, {5, 9}, {6, 6}, {0, 40}};
  auto snapshot = [d]() {
    std::vector<int32_t> s;
    int32_t main, prefix, suffix;
    s.push_back(DecoderGetResult(d, &main, &prefix, &suffix));
    s.insert(s.end(), {main, prefix, suffix, DecoderGetResultCPScore(d)});
    // Collects paths until the query fails, so the length of the N-best list is compared along
    // with its contents.
    for (int32_t i = 0;; ++i) {
      int32_t p, m, x, score;
      if (DecoderGetNBestPath(d, i, &p, &m, &x, &score) != 0) break;
      s.insert(s.end(), {p, m, x, score});
    }
    return s;
  };
  const std::vector<int32_t> first = RunScript(d, script);
  const std::vector<int32_t> first_result = snapshot();
  ASSERT_EQ(first.back(), 1);
  // The same decoder is used without a new SetUp, so DecoderStart has to clear everything the
  // previous utterance left; any remainder would show in a status, a score or the path list.
  EXPECT_EQ(RunScript(d, script), first);
  EXPECT_EQ(snapshot(), first_result);
  // Leaves an utterance in the middle of a word, after 20 frames, too early for any result. The
  // abort must not let its tokens or paths leak into the next run.
  RunScript(d, {{0, 10}, {1, 10}}, false);
  DecoderAbort(d);
  EXPECT_EQ(RunScript(d, script), first);
  EXPECT_EQ(snapshot(), first_result);
}

}  // namespace
}  // namespace vocrel
