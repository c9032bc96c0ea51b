// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "SimOptions.h"

namespace {

// Tests the simulator as a user meets it, by running the built command through the shell and
// reading its exit code, output and error text. RunSim gathers these into one result, and
// CountLines counts the output lines of one kind by how they begin. The last test calls the option
// parser directly instead. Because the checks compare printed text, a change to the simulator's
// wording or column spacing must be made here too.
struct SimRun {
  int Exit = -1;
  std::string Out;
  std::string Err;
};

// Runs the real command; arguments are fixed strings of this test, quoted for the shell.
SimRun RunSim(const std::string &Arguments) {
  // An array and not a pointer to a literal, because mkstemp writes the chosen name over the X's.
  char ErrPath[] = "/tmp/tarnvale-sim-stderr-XXXXXX";
  const int ErrFd = mkstemp(ErrPath);
  EXPECT_GE(ErrFd, 0);
  // Only the name is needed from here on: the shell opens the file itself for the redirection.
  close(ErrFd);
  const std::string Command = std::string("'") + TARNVALE_SIM_PATH + "' " + Arguments + " 2>'" + ErrPath + "'";
  SimRun R;
  FILE *Pipe = popen(Command.c_str(), "r");
  char Buffer[4096];
  size_t Got = 0;
  // Reads to the end before pclose, so a long output cannot fill the pipe and leave the command
  // waiting.
  while ((Got = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0) {
    R.Out.append(Buffer, Got);
  }
  const int Status = pclose(Pipe);
  // A command ended by a signal has no exit code; -1 matches none of the codes the tests expect.
  R.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  // Read only after pclose has waited for the command, when its error text is complete.
  std::ifstream Err(ErrPath);
  std::stringstream ErrText;
  ErrText << Err.rdbuf();
  R.Err = ErrText.str();
  std::remove(ErrPath);
  return R;
}

// Counts the lines that start with Prefix; rfind with position 0 can match only at the start.
// Leading blanks matter: "  check" finds indented lines, while "smi " skips a line that mentions
// an SMI further along.
size_t CountLines(const std::string &Text, const std::string &Prefix) {
  size_t Count = 0;
  std::istringstream Lines(Text);
  for (std::string Line; std::getline(Lines, Line);) {
    Count += Line.rfind(Prefix, 0) == 0;
  }
  return Count;
}

TEST(TarnvaleSim, DefaultRunIsAnS3ResumeInDebugModeTwo) {
  const SimRun R = RunSim("");
  ASSERT_EQ(R.Exit, 0) << R.Err;
  // The simulator prints the newline as a backslash and an n, so the text stays on one line and is
  // searched for in that form.
  EXPECT_NE(R.Out.find("  text   \"TarnvaleInit: Register EndOfPei Notify for Nonce restoration\\n\""),
            std::string::npos);
  EXPECT_NE(R.Out.find("  text   \"[TN] (PEI) Generating SW SMI for Nonce restoration\\n\""), std::string::npos);
  EXPECT_EQ(CountLines(R.Out, "port "), 17u);
  EXPECT_EQ(CountLines(R.Out, "service  NotifyPpi("), 1u);
  EXPECT_EQ(CountLines(R.Out, "port     out  0xB2 <- 0xFB"), 1u);
  EXPECT_EQ(CountLines(R.Out, "smi      software SMI raised, command 0xFB"), 1u);
  EXPECT_EQ(CountLines(R.Out, "  check  passed"), 2u);
  EXPECT_NE(R.Out.find("TarnvaleInit returned EFI_SUCCESS, 1 registration,"), std::string::npos);
  EXPECT_NE(R.Out.find(", 17 port accesses, 0 unexpected service calls\n"), std::string::npos);
  // The SMI follows the callback's message.
  EXPECT_LT(R.Out.find("Generating SW SMI"), R.Out.find("smi      software SMI"));
}

TEST(TarnvaleSim, ScenarioOptions) {
  // Summary is a part of the closing line. The blank at the end of "1 status code " keeps it from
  // matching the plural. In the last case the service answers that it is not available yet, and
  // the entry point still succeeds with both status codes counted.
  struct Case {
    const char *Arguments;
    const char *Summary;
    size_t Smis;
  } const Cases[] = {
      {"--boot-mode full", "TarnvaleInit returned EFI_SUCCESS, 0 registrations", 0},
      {"--boot-mode 0x20", "TarnvaleInit returned EFI_SUCCESS, 0 registrations", 0},
      {"--notify-status EFI_OUT_OF_RESOURCES", "TarnvaleInit returned EFI_OUT_OF_RESOURCES, 0 registrations", 0},
      {"--notify-status 0x80000003", "TarnvaleInit returned EFI_UNSUPPORTED, 0 registrations", 0},
      {"--debug-mode 0", "1 registration, 0 status codes", 1},
      {"--debug-mode 9 --debug-mask 0x80000000", "1 registration, 1 status code ", 1},
      {"--report-status 0xA0000002", "TarnvaleInit returned EFI_SUCCESS, 1 registration, 2 status codes", 1},
  };
  for (const Case &C : Cases) {
    const SimRun R = RunSim(C.Arguments);
    ASSERT_EQ(R.Exit, 0) << C.Arguments << ": " << R.Err;
    EXPECT_NE(R.Out.find(C.Summary), std::string::npos) << C.Arguments << "\n" << R.Out;
    EXPECT_EQ(CountLines(R.Out, "smi "), C.Smis) << C.Arguments;
  }
}

TEST(TarnvaleSim, EveryBootModeThroughTheCommand) {
  for (int Mode = 0; Mode <= 255; ++Mode) {
    const SimRun R = RunSim("--debug-mode 0 --boot-mode " + std::to_string(Mode));
    // Stops at the first failing mode, since each of the 256 rounds starts a process of its own.
    ASSERT_EQ(R.Exit, 0) << Mode;
    const bool S3 = Mode == 0x11;
    // The comma belongs to the search text, so the singular "1 registration," cannot match a
    // plural count.
    ASSERT_NE(R.Out.find(S3 ? "EFI_SUCCESS, 1 registration," : "EFI_SUCCESS, 0 registrations,"), std::string::npos)
        << "boot mode " << Mode;
    ASSERT_EQ(CountLines(R.Out, "smi "), S3 ? 1u : 0u) << "boot mode " << Mode;
  }
}

TEST(TarnvaleSim, BadOptionsExitTwoWithOneLineNamingTheOption) {
  // The values fail in different ways: 0x100000000 is one more than 32 bits hold, 256 and 300
  // exceed a byte, 1x has a stray letter, and --report-status comes without its value.
  struct Case {
    const char *Arguments;
    const char *Named;
  } const Cases[] = {
      {"--boot-mode resume", "--boot-mode"},  {"--boot-mode 0x100000000", "--boot-mode"},
      {"--debug-mode 256", "--debug-mode"},   {"--debug-mode -1", "--debug-mode"},
      {"--debug-mask 1x", "--debug-mask"},    {"--notify-status EFI_BOGUS", "--notify-status"},
      {"--report-status", "--report-status"}, {"--cmos-index 300", "--cmos-index"},
      {"--frobnicate", "--frobnicate"},
  };
  for (const Case &C : Cases) {
    const SimRun R = RunSim(C.Arguments);
    EXPECT_EQ(R.Exit, 2) << C.Arguments;
    // Nothing on standard output means the options are refused before any simulation is printed.
    EXPECT_TRUE(R.Out.empty()) << C.Arguments;
    EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1) << R.Err;
    EXPECT_EQ(R.Err.rfind("tarnvale-sim: ", 0), 0u) << R.Err;
    EXPECT_NE(R.Err.find(C.Named), std::string::npos) << R.Err;
  }
  const SimRun Help = RunSim("--help");
  EXPECT_EQ(Help.Exit, 0);
  EXPECT_NE(Help.Out.find("--boot-mode"), std::string::npos);
}

// Options take the 32-bit status values of IA-32, and the parser must turn them into this build's
// own constants: 0xA0000002 has to equal EFI_NOT_AVAILABLE_YET here, whatever the width of
// EFI_STATUS.
TEST(SimOptions, StatusesAreGivenAsOnIa32) {
  EFI_STATUS Status = 0;
  ASSERT_TRUE(tarnvale::sim::ParseStatus("0xA0000002", &Status));
  EXPECT_EQ(Status, EFI_NOT_AVAILABLE_YET);
  ASSERT_TRUE(tarnvale::sim::ParseStatus("0x80000009", &Status));
  EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
  ASSERT_TRUE(tarnvale::sim::ParseStatus("0", &Status));
  EXPECT_EQ(Status, EFI_SUCCESS);
  EXPECT_FALSE(tarnvale::sim::ParseStatus("", &Status));
  EXPECT_EQ(tarnvale::sim::StatusName(EFI_UNSUPPORTED), "EFI_UNSUPPORTED");
}

}  // namespace
