/*
 * Runs OriginFor over a table of nodes and written-to addresses, each case in a fresh tree with
 * its own configuration. The cases cover the exact match, the zone match and the fallback to the
 * main address.
 */
#include "run/origin.h"

#include <gtest/gtest.h>

#include "node_tree.h"

namespace zelt {
namespace {

TEST(OriginTest, TheAddressWrittenToThenTheNodesZoneThenTheMainAddress) {
  // Two of the three share zone 2, so the point AKA can win by zone only when the main address
  // lies elsewhere.
  const FidoAddress main{2, 5030, 777, 0}, other{21, 4, 177, 0}, point{2, 5020, 1234, 77};
  struct Case {
    const char* what;
    // A second ADDRESS line takes the place of the first: in the last case it moves the main
    // address to zone 1.
    const char* extra;  // configuration lines after ADDRESS 2:5030/777
    FidoAddress node;
    std::optional<FidoAddress> writtenTo;
    FidoAddress origin;
  } cases[] = {
      {"the AKA in the other zone", "", {21, 4, 200, 0}, other, other},
      {"the point AKA", "", {2, 5020, 1234, 0}, point, point},
      {"the main address", "", {21, 4, 200, 0}, main, main},
      {"the point's boss is not ours", "", {2, 5020, 1, 0}, FidoAddress{2, 5020, 1234, 0}, main},
      {"not ours: the node's zone", "", {21, 4, 200, 0}, FidoAddress{2, 5020, 99, 0}, other},
      {"no address written to", "", {21, 4, 200, 0}, std::nullopt, other},
      {"ADDRESS comes before the AKAs of its zone", "", {2, 5020, 1, 3}, std::nullopt, main},
      {"no own address in the node's zone", "", {3, 50, 60, 0}, std::nullopt, main},
      {"the AKAs in their order", "ADDRESS 1:1/1\r\n", {2, 1, 1, 0}, std::nullopt, point},
  };
  for (const Case& c : cases) {
    NodeTree tree;
    tree.WriteConfig(std::string("ADDRESS 2:5030/777\r\nAKA 21:4/177 2:5020/1234.77\r\n") +
                     c.extra);
    auto ctx = tree.Context();
    EXPECT_EQ(OriginFor(*ctx, c.node, c.writtenTo), c.origin) << c.what;
  }
}

}  // namespace
}  // namespace zelt
