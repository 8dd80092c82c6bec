/*
 * These tests pin the edges of both helpers: directories that are empty, missing or unsearchable,
 * and paths too short or without a letter to name a drive.
 */
#include "platform/host_paths.h"

#include <gtest/gtest.h>

#include "node_tree.h"

namespace zelt {
namespace {

TEST(DirectoryTest, PathExists) {
  NodeTree tree;
  tree.MakeDir("C:\\EMPTY\\");
  tree.Write("C:\\FULL\\A.TXT", "a");
  EXPECT_TRUE(PathExists(tree.host, "C:\\EMPTY\\"));
  EXPECT_TRUE(PathExists(tree.host, "C:\\FULL\\"));
  EXPECT_TRUE(PathExists(tree.host, "c:\\full\\"));
  EXPECT_FALSE(PathExists(tree.host, "C:\\MISSING\\"));
  EXPECT_FALSE(PathExists(tree.host, "Q:\\"));  // a drive that is not mapped
  // The directory still exists, but error 5 is not among the accepted statuses, so a refused
  // search counts as no path.
  tree.host.Fail(HostOp::kFindFirst, dos_error::kAccessDenied, "FULL");
  EXPECT_FALSE(PathExists(tree.host, "C:\\FULL\\"));
}

TEST(DirectoryTest, DriveOfPath) {
  NodeTree tree;
  EXPECT_EQ(DriveOfPath(tree.host, "C:\\FIDO\\NEW\\"), 3);
  EXPECT_EQ(DriveOfPath(tree.host, "a:\\"), 1);
  EXPECT_EQ(DriveOfPath(tree.host, "Z:X"), 26);
  // Two characters are too few, so the letter is ignored.
  EXPECT_EQ(DriveOfPath(tree.host, "C:"), tree.host.CurrentDrive());
  EXPECT_EQ(DriveOfPath(tree.host, "\\FIDO\\NEW\\"), tree.host.CurrentDrive());
  EXPECT_EQ(DriveOfPath(tree.host, "FIDO\\NEW\\"), tree.host.CurrentDrive());
}

}  // namespace
}  // namespace zelt
