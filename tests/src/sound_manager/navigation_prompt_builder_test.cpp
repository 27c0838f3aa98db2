/*
 * Turns a brace-delimited state text into spoken navigation prompts and checks the words that come
 * out. The fixture holds prompt tables in memory, a test may add its own, and OpenPackage writes
 * them to a package and opens it, so tables have to be in place before that call. From there
 * ParseState updates the fields, BuildPrompt decides whether a prompt is due, and prompt() holds
 * its text. The builder keeps values and announcement levels from one state to the next, so the
 * order of calls within a test matters.
 */
#include "src/sound_manager/navigation_prompt_builder.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/formats/epa_writer.h"
#include "tools/testkit/app/prompt_table_writer.h"
#include "tools/harness/scratch_dir.h"

namespace kj8 {
namespace sound_manager {
namespace {

using testkit::PromptTableWriter;

TEST(NavigationDataModelTest, ParsesKeysAndReportsTheirBits) {
  NavigationDataModel model;
  // The result is the OR of one bit for each of the two keys, so a caller can tell which fields a
  // text carried. -1 is kept for text that does not parse.
  EXPECT_EQ(0x2000 | 0x20000, model.Parse("{speed:12.5,route_instruction:\"TurnRight\"}"));
  EXPECT_FLOAT_EQ(12.5f, model.speed);
  EXPECT_EQ("TurnRight", model.route_instruction);
  EXPECT_EQ(-1, model.Parse("{speed:12.5,route_instruction:\"Turn\nRight\"}"));
  EXPECT_EQ(12.5f, model.speed);  // parsed before the fault, kept

  struct Case {
    const char* text;
    int32_t bits;
  };
  // Text that does not begin with a brace yields 0, not -1. An unknown key is skipped with its
  // value and adds no bit, which is why the third case reports only 0x10 and 0x40. Numbers have to
  // be complete and fit the field: 99999999999 is beyond 32 bits and 1.5 is no integer, so both
  // give -1.
  const Case cases[] = {
      {"no brace", 0},
      {"\n{speed:1}", 0},
      {"{turn_number:-3,unknown:\"x\",exit_number:\"2\"}", 0x10 | 0x40},
      {"{next_direction:\"N\",direction:\"S\"}", 0x100},
      {"{speed:1.2.3}", -1},
      {"{speed:}", -1},
      {"{turn_number:1.5}", -1},
      {"{turn_number:99999999999}", -1},
      {"{towards:\"unterminated}", -1},
      {"{alert_instruction:\"Camera\",speed_camera_distance:300,instruction_visibility_count:2}",
       0x800000 | 0x400000 | 0x200000},
  };
  for (const Case& c : cases) {
    NavigationDataModel m;
    EXPECT_EQ(c.bits, m.Parse(c.text)) << c.text;
  }
  NavigationDataModel m;
  // The times are derived after parsing: 45 m at 10 m/s is 4.5 s. The negative camera distance
  // gives 3600 s instead of a negative time. The key direction must also not be confused with
  // next_direction, whose name ends in it.
  m.Parse("{next_direction:\"N\",direction:\"S\",speed:10,distance_to_instruction:45,speed_camera_distance:-2}");
  EXPECT_EQ("S", m.direction);
  EXPECT_FLOAT_EQ(4.5f, m.seconds_to_instruction);
  EXPECT_FLOAT_EQ(3600, m.seconds_to_camera);
  // However the entries end, a parse that succeeded brings the times up to date.
  for (const char* text : {"{speed:10,distance_to_instruction:40,}", "{speed:10,distance_to_instruction:40,\n",
                           "{speed:10,distance_to_instruction:40,speed_camera_distance:120"}) {
    NavigationDataModel fresh;
    // Zeroed first, so that the 4 expected below (40 m at 10 m/s) can only come from this parse.
    fresh.seconds_to_instruction = 0;
    EXPECT_NE(-1, fresh.Parse(text)) << text;
    EXPECT_FLOAT_EQ(4, fresh.seconds_to_instruction) << text;
  }
}

class PromptBuilderTest : public libqeld::memory::testing::MemoryManagerFixture {
 protected:
  void SetUp() override {
    MemoryManagerFixture::SetUp();
    // Made and destroyed while the fixture's memory manager is up.
    owned_builder_.reset(new NavigationPromptBuilder());
    // Table keys select a variant of the text. Key 3 is the word found when the package opens, and
    // key 2 is the one chosen once hands-free is on.
    tables_["Chaining"] = PromptTableWriter().Add(3, "then").Add(2, "and_then").Build();
    tables_["D400"] = PromptTableWriter().Add(5, "in_400_m").Add(7, "in_quarter_mile").Build();
    tables_["D200"] = PromptTableWriter().Add(5, "in_200_m").Build();
    tables_["D2000"] = PromptTableWriter().Add(5, "in_2_km").Build();
    tables_["S50"] = PromptTableWriter().Add(5, "fifty").Build();
    // 0x20 marks a text that needs the destination street, which replaces $2. The entry with 1
    // instead of 3 is the written form that the roadbook test reads, hence its capital letter.
    tables_["TurnRight"] = PromptTableWriter()
                               .Add(3, "turn_right")
                               .Add(3 | 0x20, "turn_right into $2")
                               .Add(1 | 0x20, "Turn right into $2")
                               .Build();
    tables_["Straight"] = PromptTableWriter().Add(3, "go_straight").Build();
    // The 0x1000 entry is the one used when driving too fast. There is no space after $9 because
    // the inserted speed text brings its own.
    tables_["Camera"] = PromptTableWriter().Add(3, "camera").Add(3 | 0x1000, "camera $9slow_down").Build();
  }
  void TearDown() override {
    owned_builder_.reset();
    MemoryManagerFixture::TearDown();
  }

  void OpenPackage() {
    formats::EpaWriter archive;
    archive.SetName("voice");
    archive.AddProperty("audio_format", "wav");
    for (const auto& table : tables_) archive.AddEntry(table.first, table.second);
    const std::string path = dir_.File("voice.epa");
    ASSERT_TRUE(archive.WriteFile(path));
    ASSERT_TRUE(builder().OpenVoice(path.c_str()));
  }

  NavigationPromptBuilder& builder() { return *owned_builder_; }
  std::unique_ptr<NavigationPromptBuilder> owned_builder_;

  harness::ScratchDir dir_{"kj8_prompts_"};
  std::map<std::string, std::vector<uint8_t>> tables_;
};

TEST_F(PromptBuilderTest, DistanceAnnouncementsGoDownTheLevels) {
  OpenPackage();
  EXPECT_EQ("then", builder().chaining_word());
  // Speed 20 m/s: window 2 is 410 to 450 m.
  builder().ParseState("{route_instruction:\"TurnRight\",speed:20,distance_to_instruction:430}");
  ASSERT_TRUE(builder().BuildPrompt(false));
  // The level is recorded when the prompt is built. It is what keeps the next state, 230 m,
  // silent.
  EXPECT_EQ(2, builder().distance_level());
  EXPECT_EQ("in_400_m turn_right", builder().prompt());
  // Window 1 (210 to 250 m) is the same level: nothing new.
  builder().ParseState("{distance_to_instruction:230}");
  EXPECT_FALSE(builder().BuildPrompt(false));
  // Four seconds ahead: "now", without a distance.
  builder().ParseState("{distance_to_instruction:80}");
  ASSERT_TRUE(builder().BuildPrompt(false));
  EXPECT_EQ(1, builder().distance_level());
  EXPECT_EQ("turn_right", builder().prompt());
  EXPECT_FALSE(builder().BuildPrompt(false));
  // The same instruction again resets the level (the package has its table).
  builder().ParseState("{route_instruction:\"TurnRight\",distance_to_instruction:2030}");
  // The reset is done by ParseState, before a build. Speed is not repeated in this state: the 20
  // m/s from the first one still applies.
  EXPECT_EQ(5, builder().distance_level());
  ASSERT_TRUE(builder().BuildPrompt(false));
  EXPECT_EQ("in_2_km turn_right", builder().prompt());
  EXPECT_EQ(3, builder().distance_level());
}

// The state supplies a street and a towards text, so the first key tried is 0x823. Without the
// step-by-step clearing no entry would match, although a text for the street alone exists.
TEST_F(PromptBuilderTest, KeyLookupClearsPlaceholderBitsOneByOne) {
  OpenPackage();
  builder().ParseState(
      "{route_instruction:\"TurnRight\",destination_street_name:\"Rua Augusta\",towards:\"Baixa\",speed:20,"
      "distance_to_instruction:80}");
  ASSERT_TRUE(builder().BuildPrompt(false));
  // 3 | 0x20 | 0x800 is not in the table; 3 | 0x20 is found once 0x800 is cleared.
  EXPECT_EQ("turn_right into Rua Augusta", builder().prompt());
}

TEST_F(PromptBuilderTest, ExpansionTable) {
  // The key joins 3 with the bits of the values in the state, so this entry matches at once. The
  // bars make empty expansions visible: $4 and $9 have no value here, $15 and the overlong number
  // name no placeholder, and $x and the final lone $ vanish. Numbers such as next_distance are
  // printed with six decimals.
  tables_["Expand"] = PromptTableWriter()
                          .Add(3 | 0x10 | 0x20 | 0x40 | 0x100 | 0x400 | 0x800,
                               "$1|$2|$3|$4|$5|$6|$7|$8|$9|$10|$11|$12|$13|$14|$15|$99999999999999999999|$x|end$")
                          .Build();
  OpenPackage();
  builder().ParseState(
      "{route_instruction:\"Expand\",turn_number:2,destination_street_name:\"D\",exit_number:\"E\","
      "next_direction:\"N\",next_distance:1.5,current_street_name:\"C\",towards:\"T\",speed:20,"
      "legal_speed_limit:13.25,distance_to_instruction:80,time_to_instruction:4}");
  ASSERT_TRUE(builder().BuildPrompt(false));
  EXPECT_EQ("2|D|E||N|1.500000|C|T||20.000000|13.250000|80.000000|4.000000|Expand||||end", builder().prompt());
}

TEST_F(PromptBuilderTest, LongValuesStopTheExpansion) {
  tables_["Long"] = PromptTableWriter().Add(3 | 0x20, "a $2 $2 b").Build();
  OpenPackage();
  // The first $2 brings the text to 3003 characters with its space. A second would make 6003,
  // which does not fit, so expansion ends there: the value is left out whole, the trailing " b" is
  // lost as well, and the build still succeeds.
  const std::string street(3000, 's');
  builder().ParseState(("{route_instruction:\"Long\",destination_street_name:\"" + street +
                       "\",distance_to_instruction:10,speed:20}")
                          .c_str());
  ASSERT_TRUE(builder().BuildPrompt(false));
  EXPECT_EQ("a " + street + " ", builder().prompt());
}

TEST_F(PromptBuilderTest, ChainsTheFollowingInstruction) {
  OpenPackage();
  struct Case {
    const char* state;
    const char* prompt;
  };
  // The first case is the only one that chains. The others each change one condition: the
  // visibility count is 1, the next instruction is 250 m away, it is a roundabout exit, or the
  // package has no table for it.
  const Case cases[] = {
      {"instruction_1:\"Straight\",instruction_visibility_count:2,instruction_distance_1:100",
       "turn_right then go_straight"},
      {"instruction_1:\"Straight\",instruction_visibility_count:1,instruction_distance_1:100", "turn_right"},
      {"instruction_1:\"Straight\",instruction_visibility_count:2,instruction_distance_1:250", "turn_right"},
      {"instruction_1:\"ExitRRoundabout\",instruction_visibility_count:2,instruction_distance_1:10", "turn_right"},
      {"instruction_1:\"NoSuchTable\",instruction_visibility_count:2,instruction_distance_1:10", "turn_right"},
  };
  for (const Case& c : cases) {
    // Naming route_instruction again in each state resets the level. Without that the second round
    // would stay silent, as the first has already used up the "now" announcement.
    builder().ParseState(
        (std::string("{route_instruction:\"TurnRight\",speed:20,distance_to_instruction:80,") + c.state + "}")
            .c_str());
    ASSERT_TRUE(builder().BuildPrompt(false)) << c.state;
    EXPECT_EQ(c.prompt, builder().prompt()) << c.state;
  }
  builder().SetHandsFree(true);
  // The word changes with the mode alone; the package is not opened again.
  EXPECT_EQ("and_then", builder().chaining_word());
}

TEST_F(PromptBuilderTest, SpeedingAlertUsesTheSpeedPrompt) {
  OpenPackage();
  // 50 km/h camera, driving 20 m/s (72 km/h), 300 m ahead.
  builder().ParseState(
      "{alert_instruction:\"Camera\",speed_camera_restriction:13.8889,speed:20,speed_camera_distance:300}");
  ASSERT_TRUE(builder().BuildPrompt(false));
  // 13.8889 m/s times 3.6 is 50, which selects table S50 and puts "fifty" in place of $9. The
  // plain "camera" text would be chosen if the speed were below the limit.
  EXPECT_EQ("camera fifty slow_down", builder().prompt());
  EXPECT_EQ(1, builder().alert_level());
  EXPECT_FALSE(builder().BuildPrompt(false));
  // Below the limit: the plain alert. Metric window 490 to 520 m, imperial none.
  NavigationPromptBuilder& b = builder();
  b.ParseState("{alert_instruction:\"Camera\",speed:10,speed_camera_distance:505}");
  // Naming the alert again raises its level from 1 back to 2 before a build, so the plain alert
  // can be spoken. The restriction from the first state remains, and 10 m/s lies below it.
  EXPECT_EQ(2, b.alert_level());
  ASSERT_TRUE(b.BuildPrompt(false));
  EXPECT_EQ("camera", b.prompt());
  b.SetImperial(true);
  // The alert is named once more to renew its level, so that the silence comes from the imperial
  // windows and not from a level already used.
  b.ParseState("{alert_instruction:\"Camera\",speed:10,speed_camera_distance:505}");
  EXPECT_FALSE(b.BuildPrompt(false));
}

TEST_F(PromptBuilderTest, HostileTablesGiveNoPrompt) {
  // Each table is damaged in one way: an entry count far larger than the data, a text offset
  // beyond the end, a text without its final zero byte, and two bytes that are too short for a
  // count.
  std::vector<uint8_t> count_too_big = PromptTableWriter().Add(3, "x").Build();
  count_too_big[0] = 0xFF;
  count_too_big[3] = 0x1F;
  std::vector<uint8_t> offset_outside = PromptTableWriter().Add(3, "x").Build();
  offset_outside[8] = 0xF0;
  std::vector<uint8_t> no_terminator = PromptTableWriter().Add(3, "xyz").Build();
  no_terminator.pop_back();
  tables_["A"] = count_too_big;
  tables_["B"] = offset_outside;
  tables_["C"] = no_terminator;
  tables_["Dshort"] = {1, 0};
  OpenPackage();
  for (const char* name : {"A", "B", "C", "Dshort", "Missing"}) {
    // 10 m at 20 m/s is half a second, so a "now" prompt is due. A true result therefore means
    // only that an announcement was due: with a damaged table the text is empty.
    builder().ParseState((std::string("{route_instruction:\"") + name + "\",distance_to_instruction:10,speed:20}")
                            .c_str());
    // A missing table does not reset the level that the previous "now" set.
    EXPECT_EQ(std::string(name) != "Missing", builder().BuildPrompt(false)) << name;
    EXPECT_EQ("", builder().prompt()) << name;
  }
}

TEST_F(PromptBuilderTest, RendersRoadbookEntries) {
  OpenPackage();
  EXPECT_EQ("Turn right into Avenida", builder().RenderRoadbookEntry(
                                           "{route_instruction:\"TurnRight\",destination_street_name:\"Avenida\"}"));
  // Straight has no entry of the written form, so the name of the instruction itself is returned.
  EXPECT_EQ("Straight", builder().RenderRoadbookEntry("{route_instruction:\"Straight\"}"));
  builder().ParseState("{route_instruction:\"TurnRight\",destination_street_name:\"Rua\",speed:20}");
  EXPECT_EQ("Turn right into Rua", builder().RenderCurrentNotification());
  // Rendering the notification reads the current state and leaves its values in place.
  EXPECT_FLOAT_EQ(20, builder().speed);
}

}  // namespace
}  // namespace sound_manager
}  // namespace kj8
