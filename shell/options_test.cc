/*
 * Checks readOptions through a table of argument lists, each with the port and direct mode
 * expected, and through one call that gives only a program name. The table covers both letter
 * cases, repeated and conflicting options, and near misses that must leave the defaults alone.
 */
#include "shell/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Options, EachArgumentComparedWhole) {
  struct Case {
    const char* legend;
    std::vector<const char*> args;  // after the program's name
    int16_t portIndex;
    bool directMode;
  } cases[] = {
      {"nothing: COM1 through the receiver", {}, 0, false},
      {"/d", {"/d"}, 0, true},
      {"/D is /d", {"/D"}, 0, true},
      {"/1", {"/1"}, 0, false},
      {"/2", {"/2"}, 1, false},
      {"last port wins: /2 /1", {"/2", "/1"}, 0, false},
      {"last port wins: /1 /2", {"/1", "/2"}, 1, false},
      {"/d with /2", {"/d", "/2"}, 1, true},
      {"/d wherever it stands", {"/2", "/D"}, 1, true},
      {"hyphen is no option", {"-d"}, 0, false},
      {"hyphen 2 is no option", {"-2"}, 0, false},
      {"only begins with /d", {"/dx"}, 0, false},
      {"only begins with /2", {"/2x"}, 0, false},
      {"slash alone", {"/"}, 0, false},
      {"empty argument", {""}, 0, false},
      {"other words", {"hello", "2", "d", "/x", "//d"}, 0, false},
      {"/d twice", {"/d", "/d"}, 0, true},
      {"/3 ignored, /2 kept", {"/2", "/3"}, 1, false},
  };
  for (const Case& c : cases) {
    // Parsing starts at index 1, so a name must fill slot 0 or the first argument under test would
    // be skipped.
    std::vector<const char*> argv{"vantrel"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Options o = readOptions(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(o.portIndex, c.portIndex) << c.legend;
    EXPECT_EQ(o.directMode, c.directMode) << c.legend;
  }
}

TEST(Options, ProgramNameIsNotAnOption) {
  // With argc 1 the loop never runs, so "/2" in slot 0 leaves the port at 0.
  const char* argv[] = {"/2"};
  EXPECT_EQ(readOptions(1, argv).portIndex, 0);
}

}  // namespace
