#include "fido/flow_line.h"

#include <gtest/gtest.h>

namespace zelt {
namespace {

// The marks binkd reads at the start of a flow file's line.
TEST(FlowLineTest, TheMarkTellsWhatBecomesOfTheFile) {
  struct Case {
    const char* line;
    FlowMark mark;
    const char* path;
  };
  const Case cases[] = {
      {"^/var/spool/ftn/boxes/a.zip", FlowMark::kDelete, "/var/spool/ftn/boxes/a.zip"},
      {"-/var/spool/ftn/boxes/a.zip", FlowMark::kDelete, "/var/spool/ftn/boxes/a.zip"},
      {"#/var/spool/ftn/out/0000ffff.mo0", FlowMark::kTruncate, "/var/spool/ftn/out/0000ffff.mo0"},
      {"~/var/spool/ftn/boxes/a.zip", FlowMark::kSent, "/var/spool/ftn/boxes/a.zip"},
      // What binkd leaves of a plain line it sent: its "/" overwritten by the mark.
      {"~srv/files/b.zip", FlowMark::kSent, "srv/files/b.zip"},
      {"/srv/files/Fido Docs/a b.zip", FlowMark::kKeep, "/srv/files/Fido Docs/a b.zip"},
      {"", FlowMark::kKeep, ""},
  };
  for (const Case& c : cases) {
    const FlowLine line = ParseFlowLine(c.line);
    EXPECT_EQ(line.mark, c.mark) << c.line;
    EXPECT_EQ(line.path, c.path) << c.line;
  }
  EXPECT_EQ(FormatFlowLine(FlowMark::kDelete, "/x/a.zip"), "^/x/a.zip");
  EXPECT_EQ(FormatFlowLine(FlowMark::kKeep, "/x/a.zip"), "/x/a.zip");
}

}  // namespace
}  // namespace zelt
