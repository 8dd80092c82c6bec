/*
 * Checks the paths for normal, hold and own boxes against literal results. The lists are expected
 * inside the boxes, so the layout tested is the one without flow files. A node table is written
 * first, as the choice between an own box and one under FILEBOXES comes from it.
 */
#include "store/node_paths.h"

#include <gtest/gtest.h>

#include <string>

#include "fido/box_name.h"
#include "node_tree.h"
#include "run/node_lookup.h"

namespace zelt {
namespace {

TEST(BoxPathsTest, NormalHoldAndOwnBoxes) {
  NodeTree tree;
  // The first row names no directory, so that node falls back to FILEBOXES; the second gives
  // D:\OWN as the node's own box.
  tree.WriteConfig("NODE 2:5020/1 -F5\r\nNODE 2:5020/2 D:\\OWN\r\n");
  auto ctx = tree.Context();
  FidoAddress plain{2, 5020, 1, 0};
  FidoAddress own{2, 5020, 2, 0};
  const std::string name = BoxName(own);

  BoxPaths normal = NodeBoxPaths(*ctx, plain, false);
  EXPECT_EQ(normal.box, "C:\\FIDO\\BOXES\\024SS001.00");
  EXPECT_EQ(normal.list, "C:\\FIDO\\BOXES\\024SS001.00\\tobesent.$$$");
  EXPECT_EQ(normal.packet, "C:\\FIDO\\BOXES\\024SS001.00\\58zelt58.pkt");
  EXPECT_EQ(normal.work, "C:\\FIDO\\BOXES\\024SS001.00\\ZELT");
  EXPECT_FALSE(normal.ownBox);
  EXPECT_EQ(NodeBoxPaths(*ctx, plain, true).box, "C:\\FIDO\\BOXES\\024SS001.00H");
  EXPECT_EQ(NodeBoxPaths(*ctx, plain, true).list, "C:\\FIDO\\BOXES\\024SS001.00H\\tobesent.$$$");

  // Hold must make no difference to an own box: both rounds expect the same paths.
  for (bool hold : {false, true}) {
    BoxPaths mine = NodeBoxPaths(*ctx, own, hold);
    EXPECT_EQ(mine.box, "D:\\OWN");
    EXPECT_EQ(mine.list, "D:\\OWN\\tobesent.$$$");
    EXPECT_EQ(mine.packet, "D:\\OWN\\58zelt58.pkt");
    EXPECT_EQ(mine.work, "D:\\OWN");
    EXPECT_TRUE(mine.ownBox);
  }
  // -DEL, -MOVE and -TOUCH always take the boxes under FILEBOXES.
  EXPECT_EQ(FileBoxPaths(*ctx, own, true).box, "C:\\FIDO\\BOXES\\" + name + "H");
  // The lookup keeps the trailing backslash that the box path drops; the empty result for the
  // other node is what sends it to FILEBOXES.
  EXPECT_EQ(OwnBoxDirectory(*ctx, own), "D:\\OWN\\");
  EXPECT_EQ(OwnBoxDirectory(*ctx, plain), "");

  EXPECT_EQ(BaseFilePath(*ctx, own, false), "C:\\FIDO\\BASE\\" + name);
  EXPECT_EQ(BaseFilePath(*ctx, own, true), "C:\\FIDO\\BASE\\" + name + "H");
}

// Every box knows its node's base file, an own box as well; -TOUCH takes box and base by
// the one name they share.
TEST(BoxPathsTest, TheBaseFileGoesWithTheBox) {
  NodeTree tree;
  tree.WriteConfig("NODE 2:5020/2 D:\\OWN\r\n");
  auto ctx = tree.Context();
  EXPECT_EQ(NodeBoxPaths(*ctx, FidoAddress{2, 5020, 1, 0}, false).base,
            "C:\\FIDO\\BASE\\024SS001.00");
  EXPECT_EQ(NodeBoxPaths(*ctx, FidoAddress{2, 5020, 1, 0}, true).base,
            "C:\\FIDO\\BASE\\024SS001.00H");
  // The own box has no hold variant, yet its base file still gets the "H".
  EXPECT_EQ(NodeBoxPaths(*ctx, FidoAddress{2, 5020, 2, 0}, true).base,
            "C:\\FIDO\\BASE\\024SS002.00H");
  EXPECT_EQ(BoxPathsAt(*ctx, "D:\\OWN").base, "");

  // The "H" is already part of the name given, so box and base carry it without a hold argument.
  const BoxPaths touched = BoxPathsOfBase(*ctx, "024SS001.00H");
  EXPECT_EQ(touched.list, "C:\\FIDO\\BOXES\\024SS001.00H\\tobesent.$$$");
  EXPECT_EQ(touched.base, "C:\\FIDO\\BASE\\024SS001.00H");
}

}  // namespace
}  // namespace zelt
