// kj8host and roadmapgen as a person meets them with bad input: each case
// must end with its exit status, exactly one line on standard error that
// says what is wrong, and nothing on standard output. The products are
// written at test time by the POI sample writer; the bad files are made
// from them (truncated, random bytes, a road map given as a POI product)
// or are what the system has (a directory, /dev/zero, a FIFO, a sparse
// file larger than the tools read).
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tools/harness/scratch_dir.h"

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class BadInputTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string write = std::string(BAD_INPUT_WRITER) + " " + dir_.path();
    ASSERT_EQ(0, std::system(write.c_str()));
    map_ = dir_.File("andorra.map");
    poi_ = dir_.File("andorra.poi");
    const std::string bytes = ReadAll(map_);
    ASSERT_GT(bytes.size(), 200u);
    // Cut a product short: its header still says how long it was.
    truncated_size_ = bytes.size() - 100;
    std::ofstream(dir_.File("truncated.map"), std::ios::binary) << bytes.substr(0, truncated_size_);
    // Damaged past the sealed part (which ends where the directory starts):
    // the last byte changed.
    std::string damaged = bytes;
    damaged.back() = static_cast<char>(damaged.back() ^ 0x5A);
    std::ofstream(dir_.File("damaged.map"), std::ios::binary) << damaged;
    full_size_ = bytes.size();
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    std::ofstream(dir_.File("random.map"), std::ios::binary) << noise;
    // A road map where a POI product is expected.
    std::ofstream(dir_.File("lie.poi"), std::ios::binary) << bytes;
    ASSERT_EQ(0, mkdir(dir_.File("adir.map").c_str(), 0700));
    ASSERT_EQ(0, mkfifo(dir_.File("fifo.trace").c_str(), 0600));
    // Sparse: larger than the limits without the disk space.
    ASSERT_EQ(0, truncate(Create(dir_.File("huge.trace")).c_str(), 300ll << 20));
    ASSERT_EQ(0, truncate(Create(dir_.File("huge.map")).c_str(), 5ll << 30));
  }

  static std::string Create(const std::string& path) {
    std::ofstream(path, std::ios::binary).flush();
    return path;
  }

  Outcome Run(const std::string& tool, const std::string& arguments) {
    Outcome outcome;
    const std::string out = dir_.File("stdout"), err = dir_.File("stderr");
    const std::string command = tool + " " + arguments + " >" + out + " 2>" + err;
    const int raw = std::system(command.c_str());
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.out = ReadAll(out);
    outcome.err = ReadAll(err);
    return outcome;
  }

  harness::ScratchDir dir_{"bad_input_"};
  std::string map_;
  std::string poi_;
  size_t truncated_size_ = 0;
  size_t full_size_ = 0;
};

struct Case {
  const char* tool;       // "kj8host" or "roadmapgen"
  std::string arguments;  // with @ for the scratch folder, MAP and POI for the sample products
  int status;
  std::string message;    // a part of the one line on standard error
};

TEST_F(BadInputTest, OneLineOnStandardErrorAndTheExitStatus) {
  const std::string truncated = "truncated: ends at byte " + std::to_string(truncated_size_) + " of " +
                                std::to_string(full_size_);
  const Case cases[] = {
      // Traces and products that are no regular file, or too large.
      {"kj8host", "--match MAP @/adir.map", 2, "adir.map: is a directory, not a file"},
      {"kj8host", "--match MAP /dev/zero", 2, "/dev/zero: is a device, not a file"},
      {"kj8host", "--match MAP @/fifo.trace", 2, "fifo.trace: is a pipe (FIFO), not a file"},
      {"kj8host", "--match MAP @/huge.trace", 2, "huge.trace: is 300.0 MB, larger than the 256.0 MB"},
      {"kj8host", "--inspect @/adir.map", 2, "adir.map: is a directory, not a file"},
      {"kj8host", "--inspect /dev/zero", 2, "/dev/zero: is a device, not a file"},
      {"kj8host", "--inspect @/huge.map", 2, "huge.map: is 5120.0 MB, larger than the 4096.0 MB"},
      // Products that are not what the command reads.
      {"kj8host", "--inspect @/random.map", 2, "random.map: not a product (no product header)"},
      {"kj8host", "--search @/truncated.map rua", 2, "truncated.map: " + truncated},
      {"kj8host", "--inspect POI", 2, "andorra.poi: not a road-map product (a 'poi' product)"},
      {"kj8host", "--route @/damaged.map 42.5 1.5 42.5 1.6", 2, "damaged.map: damaged: its bytes do not match its checksum"},
      {"kj8host", "--poi @/lie.poi 42.5075 1.5218", 2, "lie.poi: not a POI product (a 'map' product)"},
      {"kj8host", "--route @/random.map 42.5 1.5 42.5 1.6", 2, "random.map: not a product (no product header)"},
      {"kj8host", "--search @/missing.map rua", 2, "missing.map: does not exist"},
      // Coordinates and categories out of range: the option is named.
      {"kj8host", "--poi POI 95 1.5", 2, "--poi: latitude 95 is outside -90..90"},
      {"kj8host", "--poi POI 47.14 -200", 2, "--poi: longitude -200 is outside -180..180"},
      {"kj8host", "--reverse MAP 95 1.5", 2, "--reverse: latitude 95 is outside -90..90"},
      {"kj8host", "--simulate MAP 95 1.5 42.5 1.5", 2, "--simulate: latitude 95 is outside -90..90"},
      {"kj8host", "--route MAP 42.5 1.5 42.5 x", 2, "--route: longitude 'x' is not a number of degrees"},
      {"kj8host", "--reroute MAP 42.5 1.5 42.5 1.6 --from 91 1.5", 2, "--from: latitude 91 is outside -90..90"},
      {"kj8host", "--simulate MAP 42.5 1.5 42.5 1.6 --interval 0", 2, "--interval: the count must be at least 1"},
      {"kj8host", "--poi POI 42.5 1.5 nightclubs", 2, "unknown category 'nightclubs'; an id or one of: "},
      {"kj8host", "--no-such-option", 2, "unknown option or extra argument: --no-such-option"},
      {"kj8host", "--speed 2 --route MAP 42.5 1.5 42.5 1.6", 2, "--speed requires --simulate"},
      {"kj8host", "--port 0 --demo", 2, "--port requires --serve"},
      {"kj8host", "--serve --port 70000", 2, "--port"},
      {"kj8host", "", 2, "no command given"},
      {"kj8host", "--inspect MAP --search MAP rua", 2, "give one command at a time"},
      {"kj8host", "--inspect MAP --log @/missing/engine.log", 2, "--log: " },
      // roadmapgen's are in its own tests (tool_files_test.cpp).
  };
  for (const Case& c : cases) {
    std::string arguments = c.arguments;
    for (size_t at; (at = arguments.find('@')) != std::string::npos;) arguments.replace(at, 1, dir_.path());
    for (size_t at; (at = arguments.find("MAP")) != std::string::npos;) arguments.replace(at, 3, map_);
    for (size_t at; (at = arguments.find("POI")) != std::string::npos;) arguments.replace(at, 3, poi_);
    SCOPED_TRACE(std::string(c.tool) + " " + arguments);
    const Outcome outcome = Run(std::string(c.tool) == "kj8host" ? KJ8HOST_TOOL : ROADMAPGEN_TOOL, arguments);
    EXPECT_EQ(c.status, outcome.status);
    EXPECT_EQ("", outcome.out);
    ASSERT_FALSE(outcome.err.empty());
    EXPECT_EQ(outcome.err.size() - 1, outcome.err.find('\n')) << outcome.err;  // one line
    EXPECT_NE(std::string::npos, outcome.err.find(c.message)) << outcome.err;
    EXPECT_EQ(std::string::npos, outcome.err.find("D/qeld")) << outcome.err;
  }
}

// A road map of one street (east-west at 42.5 N, 1.50 to 1.52 E), made by
// roadmapgen from an OSM file the test writes.
class OneStreetTest : public BadInputTest {
 protected:
  void SetUp() override {
    BadInputTest::SetUp();
    std::ofstream(dir_.File("one.osm"))
        << "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n"
           "<node id='1' version='1' lat='42.5' lon='1.50'/>\n<node id='2' version='1' lat='42.5' lon='1.51'/>\n"
           "<node id='3' version='1' lat='42.5' lon='1.52'/>\n<way id='10' version='1'><nd ref='1'/><nd ref='2'/>"
           "<nd ref='3'/><tag k='highway' v='residential'/><tag k='name' v='Carrer de Prova'/></way>\n</osm>\n";
    street_ = dir_.File("one.map");
    const Outcome made = Run(ROADMAPGEN_TOOL, "--country AND " + dir_.File("one.osm") + " " + street_);
    ASSERT_EQ(0, made.status) << made.err;
    ASSERT_EQ(0, mkdir(dir_.File("tmp").c_str(), 0700));
  }

  // kj8host with the temporary folder the test's own.
  Outcome Host(const std::string& arguments) {
    return Run("TMPDIR=" + dir_.File("tmp") + " " + KJ8HOST_TOOL, arguments);
  }

  std::string street_;
};

// Without a route: one sentence on standard error with the reason, the
// engine's error and the exit status, and no "no route" on standard output.
TEST_F(OneStreetTest, NoRouteIsOneSentenceOnStandardError) {
  const struct {
    std::string points;
    std::string options;
    std::string sentence;
  } cases[] = {
      {"42.5 1.505 43.5 1.515", "",
       "kj8host: no route: no road the profile may travel within 1000 m of the destination "
       "(kErrRoutingInvalidEndPoint); exit 1\n"},
      {"43.5 1.505 42.5 1.515", "",
       "kj8host: no route: no road the profile may travel within 1000 m of the start "
       "(kErrRoutingInvalidStartPoint); exit 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    const Outcome outcome = Host("--route " + street_ + " " + c.points + c.options);
    EXPECT_EQ(1, outcome.status);
    EXPECT_EQ(c.sentence, outcome.err);
    EXPECT_EQ(std::string::npos, outcome.out.find("no route")) << outcome.out;
  }
}

// The snap searches by the map's scaled distance, which reaches farther
// than 1000 m on the ground here: a start snapped from farther than the
// limit --help gives is said, and one within it is not.
TEST_F(OneStreetTest, ASnapBeyondTheLimitIsSaid) {
  // 1100 m and 900 m north of the street.
  const Outcome far = Host("--route " + street_ + " 42.509893 1.505 42.5 1.515");
  EXPECT_EQ(0, far.status) << far.err;
  EXPECT_EQ(0u, far.err.find("kj8host: the start is 1101 m from the road it snapped to, beyond the 1000 m")) << far.err;
  EXPECT_EQ(far.err.size() - 1, far.err.find('\n')) << far.err;
  const Outcome near = Host("--route " + street_ + " 42.508094 1.505 42.5 1.515");
  EXPECT_EQ(0, near.status) << near.err;
  EXPECT_EQ("", near.err);
}

// The engine's log goes where the user asks for it (--log FILE), and a
// failed command leaves no log file of its own anywhere.
TEST_F(OneStreetTest, LogFilesOnlyWhereAsked) {
  const std::string route = "--route " + street_ + " 42.5 1.505 43.5 1.515";
  EXPECT_EQ(1, Host(route).status);
  const std::string log = dir_.File("engine.log");
  EXPECT_EQ(1, Host(route + " --log " + log).status);
  EXPECT_NE(std::string::npos, ReadAll(log).find("Error [")) << ReadAll(log);
  // Nothing in the temporary folder, nothing new beside the products.
  DIR* tmp = opendir(dir_.File("tmp").c_str());
  ASSERT_NE(nullptr, tmp);
  std::vector<std::string> left;
  while (dirent* entry = readdir(tmp)) {
    if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") left.push_back(entry->d_name);
  }
  closedir(tmp);
  EXPECT_TRUE(left.empty()) << left.front();
  EXPECT_NE(0, access(dir_.File("kj8host.log").c_str(), F_OK));
}

// With the engine's port taken (by this test, or by another program when
// bind fails), --serve says so in one line.
TEST_F(BadInputTest, ServeWithItsPortTakenSaysSo) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // Connections the serve test closed a moment ago linger in TIME_WAIT on
  // this port; without SO_REUSEADDR they would make the bind fail as if a
  // listener held it, while kj8host (which sets it) found the port free.
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(42000);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ours = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(fd, 1) == 0;
  if (!ours) std::printf("port 42000 is held by another program; the refusal is checked against it\n");
  ASSERT_TRUE(ours || errno == EADDRINUSE);
  const Outcome outcome = Run(KJ8HOST_TOOL, "--serve </dev/null");
  close(fd);
  EXPECT_EQ(1, outcome.status);
  EXPECT_EQ("", outcome.out);
  EXPECT_EQ("kj8host: port 42000 is in use; the engine's message port needs it\n", outcome.err);
}

// Help for every command and option, and the one exit-status rule, on
// standard output, exit 0.
TEST_F(BadInputTest, HelpListsEveryCommandAndOption) {
  const Outcome host = Run(KJ8HOST_TOOL, "--help");
  EXPECT_EQ(0, host.status);
  EXPECT_EQ("", host.err);
  for (const char* option : {"--demo", "--serve", "--inspect", "--search", "--match", "--simulate", "--poi",
                             "--reverse", "--house-number", "--route", "--reroute", "--output", "--map", "--profile",
                             "--avoid", "--instructions", "--kml", "--from", "--heading", "--speed", "--interval",
                             "--detour", "--record", "--log", "--verbose", "--port"}) {
    EXPECT_NE(std::string::npos, host.out.find(std::string(option) + " ")) << option;
  }
  std::string help = host.out;
  for (size_t at; (at = help.find("\n")) != std::string::npos;) help.replace(at, 1, " ");
  for (size_t at; (at = help.find("  ")) != std::string::npos;) help.erase(at, 1);
  EXPECT_NE(std::string::npos,
            help.find("Exit 0 when the command did its job; 1 when it ran and found no answer (no route, nothing "
                      "found) or a step of it failed, said in one sentence on standard error; 2 for a wrong command "
                      "line or an input file that is not what the command reads"))
      << host.out;
  const Outcome generator = Run(ROADMAPGEN_TOOL, "--help");
  EXPECT_EQ(0, generator.status);
  EXPECT_EQ("", generator.err);
  for (const char* option : {"--country", "--seed", "--leaf-nodes", "--hierarchy", "--poi", "--apt", "INPUT", "OUTPUT"}) {
    EXPECT_NE(std::string::npos, generator.out.find(option)) << option;
  }
}

// roadmapgen on a terminal (a pseudo-terminal made by util-linux's script)
// shows its phases with percentages on one updating line; piped, the same
// run prints the plain report alone, and with the progress line's
// sequences taken out the terminal's text is that report.
TEST_F(BadInputTest, RoadmapgenShowsProgressOnATerminalOnly) {
  const Outcome piped = Run(ROADMAPGEN_TOOL, "--hierarchy synthetic:300 " + dir_.File("piped.map"));
  ASSERT_EQ(0, piped.status) << piped.err;
  EXPECT_EQ(std::string::npos, piped.out.find('\r'));
  const Outcome terminal = Run("script", "-qec '" + std::string(ROADMAPGEN_TOOL) + " --hierarchy synthetic:300 " +
                                             dir_.File("piped.map") + "' /dev/null");
  ASSERT_EQ(0, terminal.status) << terminal.err;
  for (const char* phase : {"assembly 0%", "hierarchy 0%", "hierarchy 66%", "writing 100%"}) {
    EXPECT_NE(std::string::npos, terminal.out.find(std::string("\r\033[Kroadmapgen: ") + phase)) << phase;
  }
  // The terminal's text without the progress line: carriage returns and
  // line clears, then each shown phase up to the next clear.
  std::string text = terminal.out;
  for (size_t at; (at = text.find("\r\033[K")) != std::string::npos;) {
    size_t end = text.find("\r\033[K", at + 4);
    const bool progress = text.compare(at + 4, 12, "roadmapgen: ") == 0;
    text.erase(at, progress ? (end == std::string::npos ? text.size() : end) - at : 4);
  }
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  EXPECT_EQ(piped.out, text);
}

}  // namespace
