// The sample node of examples/ run through the demo script, as `make demo` runs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host_file.h"

namespace {

namespace fs = std::filesystem;

TEST(Demo, SampleNodeRunsThroughScanViewAndKill) {
  const fs::path demo = fs::path(ZELT_BINARY_DIR) / "demo-test";
  const fs::path output = fs::path(ZELT_BINARY_DIR) / "demo-test.txt";
  const std::string command = std::string("bash '") + ZELT_SOURCE_DIR + "/examples/demo.sh' '" +
                              ZELT_BINARY_DIR + "/zelt' '" + demo.string() + "' > '" +
                              output.string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << zelt::ReadHostFile(output);
  const std::string shown = zelt::ReadHostFile(output);
  const fs::path fido = demo / "c" / "FIDO";

  // The downlink with a NODE line got its bundle, its file-echo file and its TIC in its box.
  const fs::path box = fido / "BOXES" / "024SS034.00";
  for (const char* file : {"0000FFB0.TU0", "NODELIST.ZIP", "AB120001.TIC"}) {
    EXPECT_TRUE(fs::exists(box / "ZELT" / file)) << file;
  }
  EXPECT_EQ(zelt::ReadHostFile(box / "tobesent.$$$"),
            "^C:\\FIDO\\BOXES\\024SS034.00\\ZELT\\0000FFB0.TU0\r\n"
            "^C:\\FIDO\\BOXES\\024SS034.00\\ZELT\\NODELIST.ZIP\r\n"
            "^C:\\FIDO\\BOXES\\024SS034.00\\ZELT\\AB120001.TIC\r\n");
  EXPECT_EQ(fs::file_size(fido / "BASE" / "024SS034.00"), 3 * 160u);

  // The other downlink: the letter's packet heads its list; the hold attach waits in the hold box.
  const fs::path other = fido / "BOXES" / "024SS068.00";
  EXPECT_EQ(zelt::ReadHostFile(other / "tobesent.$$$"),
            "^C:\\FIDO\\BOXES\\024SS068.00\\58ZELT58.PKT\r\n"
            "C:\\FIDO\\NEW\\NODELIST.ZIP\r\n"
            "C:\\FIDO\\FILES\\README.TXT\r\n");
  EXPECT_TRUE(fs::exists(other / "58zelt58.pkt"));
  EXPECT_EQ(zelt::ReadHostFile(fido / "BOXES" / "024SS068.00H" / "tobesent.$$$"),
            "C:\\FIDO\\FILES\\BIGFILE.ARJ\r\n");

  // Special netmail went into its packet, the robot answered, the attach messages are gone.
  EXPECT_TRUE(fs::exists(fido / "SPECIAL" / "netmails.pkt"));
  for (int number : {1, 2, 3, 4, 5, 7}) {
    EXPECT_FALSE(fs::exists(fido / "NETMAIL" / (std::to_string(number) + ".MSG"))) << number;
  }
  // The reply took the first number free after the walk, its request still standing.
  const std::string reply = zelt::ReadHostFile(fido / "NETMAIL" / "8.msg");
  EXPECT_EQ(reply.substr(0, 5), std::string("Zelt\0", 5));
  EXPECT_NE(reply.find("Welcome to ZELT-robot help!"), std::string::npos);

  // -KILL kept what attaches name and deleted the stray file in NEW.
  EXPECT_TRUE(fs::exists(fido / "NEW" / "NODELIST.ZIP"));
  EXPECT_FALSE(fs::exists(fido / "NEW" / "OLDFILE.ZIP"));
  EXPECT_NE(shown.find("Delete not attached file OLDFILE.ZIP"), std::string::npos);
  EXPECT_NE(shown.find("Total files for node:3   Size:4.6K"), std::string::npos);
  EXPECT_NE(shown.find("== FIDO/LOG/ZELT.LOG"), std::string::npos);

  fs::remove_all(demo);
  fs::remove(output);
}

}  // namespace
