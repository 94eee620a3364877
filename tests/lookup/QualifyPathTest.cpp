// QualifyPath on the virtual DOS machine: drive C the default drive, C:\WORK its current
// directory, D:\TMP that of drive D, A:\ that of drive A.
#include <gtest/gtest.h>

#include <string>

#include "lookup/PathNames.h"
#include "tests/lookup/LookupTestSupport.h"
#include "tests/support/VirtualDosTest.h"

namespace {

using lookuptest::Path;
using lookuptest::Text;

class QualifyPathTest : public vdos::VirtualDosTest {
 protected:
  void SetUp() override {
    machine.AddDirectory("C:\\WORK");
    machine.SetCurrentDirectory('C', "WORK");
    machine.AddDrive('D');
    machine.AddDirectory("D:\\TMP");
    machine.SetCurrentDirectory('D', "TMP");
    machine.AddDrive('A');
  }
};

TEST_F(QualifyPathTest, CompletesNamesFromTheCurrentDirectory) {
  const std::string tail(150, 'T');
  const std::string name(255, 'N');
  const struct {
    std::string name;
    std::string result;
  } cases[] = {
      {"X:\\NAME", "X:\\NAME"},
      {"D:NAME", "D:\\TMP\\NAME"},
      {"d:name", "D:\\TMP\\name"},
      {"A:NAME", "A:\\NAME"},
      {"AB:NAME", "A:\\NAME"},  // the drive comes from the first character
      {"1:NAME", "C:\\WORK\\NAME"},
      {"AB:\\NAME", "AB:\\NAME"},
      {"\\NAME", "C:\\NAME"},
      {"NAME", "C:\\WORK\\NAME"},
      {"..\\NAME", "C:\\WORK\\..\\NAME"},
      {"D:", "D:\\TMP\\"},          // a colon as the last character
      {":NAME", "C:\\WORK\\NAME"},  // nothing before the colon: the default drive
      {"NAME:X", "N:\\X"},          // no drive N: letter, colon and backslash alone
      {"B:NAME", "B:\\NAME"},
      {"\xA0:NAME", "A:\\NAME"},                         // the first character through UpperChar
      {"\x84:NAME", "C:\\WORK\\NAME"},                   // an upper case that is no drive letter
      {"D:.\\..\\\\x", "D:\\TMP\\.\\..\\\\x"},           // no normalisation
      {"C:\\D:NAME", "C:\\D:NAME"},                      // only the first colon counts
      {"D:" + tail, "D:\\TMP\\" + tail.substr(0, 100)},  // at most 100 after the colon
      {"D:" + tail.substr(0, 100), "D:\\TMP\\" + tail.substr(0, 100)},
      {"D:" + tail.substr(0, 101), "D:\\TMP\\" + tail.substr(0, 100)},
      {name, "C:\\WORK\\" + name.substr(0, 247)},  // cut to 255
      {"\\" + name, "C:\\" + name.substr(0, 252)},
      {"", "C:\\WORK\\"},  // the empty name: the default drive's directory
      // A forward slash is read as DOS reads it, as a backslash, and kept as written.
      {"/NAME", "C:/NAME"},
      {"/D/NAME", "C:/D/NAME"},
      {"/D\\NAME", "C:/D\\NAME"},
      {"\\D/NAME", "C:\\D/NAME"},
      {"X:/NAME", "X:/NAME"},
      {"d:/name", "d:/name"},
      {"AB:/NAME", "AB:/NAME"},
      {"D:NAME/X", "D:\\TMP\\NAME/X"},
      {"D/NAME", "C:\\WORK\\D/NAME"},
      {"./NAME", "C:\\WORK\\./NAME"},
      {"../NAME", "C:\\WORK\\../NAME"},
      {"/" + name, "C:/" + name.substr(0, 252)},
      // Two separators at the start: a network name, complete as it is.
      {"\\\\SERVER\\SHARE\\NAME", "\\\\SERVER\\SHARE\\NAME"},
      {"//SERVER/SHARE/NAME", "//SERVER/SHARE/NAME"},
      {"\\/SERVER", "\\/SERVER"},
      {"/\\SERVER", "/\\SERVER"},
      {"\\\\?\\C:\\NAME", "\\\\?\\C:\\NAME"},
      {"\\\\SERVER\\D:NAME", "\\\\SERVER\\D:NAME"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Text(lookup::QualifyPath(Path(c.name))), c.result) << c.name;
}

TEST_F(QualifyPathTest, UsesTheDefaultDriveAsDosReportsIt) {
  machine.SetCurrentDrive('D');
  EXPECT_EQ(Text(lookup::QualifyPath(Path("NAME"))), "D:\\TMP\\NAME");
  EXPECT_EQ(Text(lookup::QualifyPath(Path("\\NAME"))), "D:\\NAME");
  EXPECT_EQ(Text(lookup::QualifyPath(Path("C:NAME"))), "C:\\WORK\\NAME");
  EXPECT_EQ(Text(lookup::QualifyPath(Path("/NAME"))), "D:/NAME");
}

}  // namespace
