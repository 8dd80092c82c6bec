/*
 * Runs two lookups under DEBUG and compares the whole log file, so a missing or extra line fails.
 */
#include "run/node_lookup.h"

#include <gtest/gtest.h>

#include "node_tree.h"

namespace zelt {
namespace {

TEST(NodeLookupTest, DebugLogsEveryLookup) {
  NodeTree tree;
  tree.WriteConfig("DEBUG\r\nNODE 1 -F1\r\n");
  auto ctx = tree.Context();
  NodeLookup(*ctx, kLookupRow, {2, 5020, 1, 0});
  // Node 7 has no NODE line, yet its lookup is logged too.
  NodeLookup(*ctx, 9, {2, 5020, 7, 0});
  EXPECT_EQ(tree.Read(kLogFile), "Getting node parameters\r\nGetting node parameters\r\n");
}

}  // namespace
}  // namespace zelt
