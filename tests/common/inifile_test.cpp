/*
 * Puts exact bytes into a file in a temporary directory, works on it through IniFile and compares
 * the values read, or the file's bytes after a write. Writes are judged by the returned bool, by
 * the bytes, by the directory listing, which would show a leftover temporary file, and by reading
 * again through the same object or a fresh one. Tables of cases carry the syntax rules; single
 * tests cover limits, file rights, names, links and a forced failure of the final replace.
 */
#include "inifile.h"
#include "inifile_testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "processguard.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace {

using namespace testsupport;

class IniFileTest : public ::testing::Test {
 protected:
  // The bytes are on disk before the IniFile is made, so it finds them whether it reads at once or
  // later. Tests reopen path_ with a fresh IniFile to see what really reached the disk.
  IniFile Make(const std::string& bytes) {
    WriteBytes(path_, bytes);
    return IniFile(path_);
  }
  // The failure switch is set by a free function, not on one IniFile, so it would stay on after a
  // test that stops early. The guard is handed the step that turns it off.
  IniFileTest() { guard_.Resets([] { SetIniReplaceFailsForTesting(false); }); }

  // Declaration order matters here: path_ is built from dir_, so dir_ has to come before it.
  // guard_ comes first and is therefore destroyed last, after the temporary directory.
  ProcessGuard guard_;
  TempDir dir_;
  std::string path_ = dir_.File("test.ini");
};

// ---- Reading strings ----

struct StringCase {
  // Becomes the test's name suffix through the lambda at the end of the table, so it has to be
  // unique there and made of letters, digits and underscores.
  const char* name;
  std::string file;
  const char* section;
  const char* key;
  std::string expected;  // read with the default "<def>"
};

// Shown in test output by its name, not as raw bytes.
void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds GetParam alone. TestWithParam would bring a second ::testing::Test base
// beside the one from IniFileTest.
class ReadStringTest : public IniFileTest, public ::testing::WithParamInterface<StringCase> {};

TEST_P(ReadStringTest, GivesValueOrDefault) {
  const StringCase& c = GetParam();
  // No row has the default as a value in its file, so a missing key cannot be mistaken for a key
  // with an empty value.
  EXPECT_EQ(Make(c.file).ReadString(c.section, c.key, "<def>"), c.expected);
}

// Blanks around a value go first, then one pair of matching quotes. So ' x ' keeps its inner
// blanks, and ""x"" loses just the outer pair and gives "x", quotes included. Sections of the same
// name are searched as one, in file order, and the first match counts. Case folding stops at
// ASCII: the bytes C4 and E4 are the capital and small form of one letter in Latin-1, yet remain
// different keys.
INSTANTIATE_TEST_SUITE_P(
    Syntax, ReadStringTest,
    ::testing::Values(
        StringCase{"KeyAndSectionCaseBlind", "[ip]\npassword=abc\n", "IP", "Password", "abc"},
        StringCase{"FirstOccurrenceCounts", "[IP]\nPassword=one\nPASSWORD=two\n", "IP",
                   "Password", "one"},
        StringCase{"RepeatedSectionIsOneSection", "[IP]\nPORT=1\n[MOTOR]\nRun=5\n[ip]\nPassword=late\n",
                   "IP", "Password", "late"},
        StringCase{"RepeatedSectionFirstOccurrenceCounts",
                   "[IP]\nPassword=first\n[MOTOR]\n[IP]\nPassword=second\n", "IP", "Password",
                   "first"},
        StringCase{"HeaderWithoutClosingBracket", "[IP\nPassword=x\n", "IP", "Password", "x"},
        StringCase{"HeaderWithTrailingComment", "[IP] ; network\nPassword=x\n", "IP", "Password",
                   "x"},
        StringCase{"CommentLineIsNoKey", "[IP]\n;Password=x\n", "IP", "Password", "<def>"},
        StringCase{"EmptyValueIsNotTheDefault", "[IP]\nPassword=\n", "IP", "Password", ""},
        StringCase{"BlanksOnlyValueIsEmpty", "[IP]\nPassword=   \n", "IP", "Password", ""},
        StringCase{"MissingKey", "[IP]\nPORT=1\n", "IP", "Password", "<def>"},
        StringCase{"MissingSection", "[MOTOR]\nPassword=x\n", "IP", "Password", "<def>"},
        StringCase{"EmptyFile", "", "IP", "Password", "<def>"},
        StringCase{"LinesBeforeAnySectionAreNotRead", "Password=x\n[IP]\n", "IP", "Password",
                   "<def>"},
        StringCase{"KeyPrefixIsNotTheKey", "[IP]\nPasswords=x\n", "IP", "Password", "<def>"},
        StringCase{"BlanksAroundKeyAndValue", "[ IP ]\n \tPassword  =  a b \t\n", "IP",
                   "Password", "a b"},
        StringCase{"DoubleQuotesRemoved", "[IP]\nPassword= \"a b\" \n", "IP", "Password", "a b"},
        StringCase{"SingleQuotesKeepInnerBlanks", "[IP]\nPassword=' x '\n", "IP", "Password",
                   " x "},
        StringCase{"OnlyOnePairOfQuotes", "[IP]\nPassword=\"\"x\"\"\n", "IP", "Password",
                   "\"x\""},
        StringCase{"MismatchedQuotesKept", "[IP]\nPassword=\"x'\n", "IP", "Password", "\"x'"},
        StringCase{"LoneQuoteKept", "[IP]\nPassword=\"\n", "IP", "Password", "\""},
        StringCase{"ValueMayHoldEquals", "[IP]\nPassword=a=b\n", "IP", "Password", "a=b"},
        StringCase{"CrlfLineEnd", "[IP]\r\nPassword=abc\r\nPORT=1\r\n", "IP", "Password", "abc"},
        StringCase{"NoFinalNewline", "[IP]\nPassword=abc", "IP", "Password", "abc"},
        StringCase{"LoneCrStaysInValue", "[IP]\nPassword=a\rb\n", "IP", "Password", "a\rb"},
        StringCase{"EightBitBytesKept", "[IP]\nName=90\xB0\n", "IP", "Name", "90\xB0"},
        StringCase{"FoldingIsAsciiOnly", "[IP]\n\xC4=x\n", "IP", "\xE4", "<def>"}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit counts the value without its quotes. Line B holds a quote, 3000 characters and a
// quote; cutting before the quotes come off would leave an opening quote and 2046 characters
// instead of the 2047 expected. C is exactly at the limit and loses nothing.
TEST_F(IniFileTest, ValueIsCutAt2047Characters) {
  const std::string longValue(3000, 'a');
  IniFile ini = Make("[IP]\nA=" + longValue + "\nB=\"" + longValue + "\"\nC=" +
                     std::string(2047, 'c') + "\n");
  EXPECT_EQ(ini.ReadString("IP", "A", ""), std::string(2047, 'a'));
  EXPECT_EQ(ini.ReadString("IP", "B", ""), std::string(2047, 'a'));
  EXPECT_EQ(ini.ReadString("IP", "C", ""), std::string(2047, 'c'));

  // The longest values a write takes read back whole, quoted or not.
  const std::string quoted = " " + std::string(2046, 'q');
  ASSERT_TRUE(ini.WriteString("IP", "D", std::string(2047, 'd')));
  // The leading blank makes quotes necessary, so the line carries 2049 characters after its "=".
  // The write still goes through, since the limit applies to the 2047 inside.
  ASSERT_TRUE(ini.WriteString("IP", "E", quoted));
  EXPECT_EQ(IniFile(path_).ReadString("IP", "D", ""), std::string(2047, 'd'));
  EXPECT_EQ(IniFile(path_).ReadString("IP", "E", ""), quoted);
}

// Existing and being readable are separate questions: the missing file and the directory differ in
// Exists, but both reads give the caller's default.
TEST_F(IniFileTest, MissingOrUnreadableFileGivesDefaults) {
  IniFile missing(dir_.File("none.ini"));
  EXPECT_FALSE(missing.Exists());
  EXPECT_EQ(missing.ReadInteger("IP", "PORT", 1025), 1025);

  IniFile directory(dir_.path().string());  // exists, but is not a readable file
  EXPECT_TRUE(directory.Exists());
  EXPECT_EQ(directory.ReadString("IP", "Password", "*"), "*");
}

// The relative name is neither made absolute nor changed in its separators, and asking for it
// needs no file.
TEST_F(IniFileTest, PathIsTheNameAsGiven) {
  EXPECT_EQ(IniFile(path_).Path(), path_);
  EXPECT_EQ(IniFile("relative/a.ini").Path(), "relative/a.ini");
}

// ReadString with a default of "" gives the same answer for an empty value and a missing key;
// HasKey tells them apart.
TEST_F(IniFileTest, HasKeySeesEmptyValues) {
  IniFile ini = Make("[SIM]\nSpeed=\n");
  EXPECT_TRUE(ini.HasKey("sim", "speed"));
  EXPECT_FALSE(ini.HasKey("SIM", "StartAngle"));
}

// ---- Reading integers, bytes and booleans ----

struct NumberCase {
  const char* name;
  const char* line;  // under [MOTOR]
  // 77 and 99 are the value of no row, so seeing them means that the text was refused. Integer and
  // byte fall back together.
  std::int32_t integer;  // ReadInteger with default 77
  int byte;              // ReadByte with default 99
};

// Shown in test output by its name, not as raw bytes.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class ReadNumberTest : public IniFileTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(ReadNumberTest, IntegerAndByte) {
  const NumberCase& c = GetParam();
  IniFile ini = Make(std::string("[MOTOR]\n") + c.line + "\n");
  EXPECT_EQ(ini.ReadInteger("MOTOR", "K", 77), c.integer);
  EXPECT_EQ(ini.ReadByte("MOTOR", "K", 99), c.byte);
}

// A byte is the low 8 bits of the integer: 300 - 256 = 44, and -1 gives 255. Hex digits are taken
// as a 32-bit pattern, so $FFFFFFFF is -1 and a ninth digit is too many, while decimals must fit
// the signed range. Quotes stay on here, unlike in ReadString, so "20" in quotes is no number. The
// lowest value is spelled -2147483647 - 1 because C++ has no negative literals, and 2147483648
// alone does not fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Syntax, ReadNumberTest,
    ::testing::Values(NumberCase{"Decimal", "K=10", 10, 10},
                      NumberCase{"HexZeroX", "K=0x0A", 10, 10},
                      NumberCase{"HexDollarLowerCase", "K=$0a", 10, 10},
                      NumberCase{"HexX", "K=x0A", 10, 10},
                      NumberCase{"BlanksAround", "k =  20  ", 20, 20},
                      NumberCase{"ByteKeepsLowBits", "K=300", 300, 44},
                      NumberCase{"MinusOneIsByte255", "K=-1", -1, 255},
                      NumberCase{"HexAllOnesIsMinusOne", "K=$FFFFFFFF", -1, 255},
                      NumberCase{"Plus", "K=+5", 5, 5},
                      NumberCase{"SignBeforeHexMark", "K=-0x10", 77, 99},
                      NumberCase{"TrailingLetters", "K=50ms", 77, 99},
                      NumberCase{"BlankInside", "K=2 0", 77, 99},
                      NumberCase{"QuotedNumber", "K=\"20\"", 77, 99},
                      NumberCase{"Empty", "K=", 77, 99},
                      NumberCase{"AboveRange", "K=2147483648", 77, 99},
                      NumberCase{"TopOfRange", "K=2147483647", 2147483647, 255},
                      NumberCase{"BottomOfRange", "K=-2147483648", -2147483647 - 1, 0},
                      NumberCase{"NineHexDigits", "K=$100000000", 77, 99},
                      NumberCase{"Missing", "Other=1", 77, 99}),
    [](const auto& info) { return std::string(info.param.name); });

struct BoolCase {
  const char* name;
  const char* value;
  // Equal results in both fields mean that the value was understood; results that follow the two
  // defaults mean that it was not.
  bool withDefaultTrue;
  bool withDefaultFalse;
};

// Shown in test output by its name, not as raw bytes.
void PrintTo(const BoolCase& c, std::ostream* os) { *os << c.name; }

class ReadBoolTest : public IniFileTest, public ::testing::WithParamInterface<BoolCase> {};

TEST_P(ReadBoolTest, IntegerOrDefault) {
  const BoolCase& c = GetParam();
  // The file spells the key checkLimits and the reads ask for checklimits, so each row also relies
  // on keys being case-blind.
  IniFile ini = Make(std::string("[MOTOR]\ncheckLimits=") + c.value + "\n");
  EXPECT_EQ(ini.ReadBool("MOTOR", "checklimits", true), c.withDefaultTrue);
  EXPECT_EQ(ini.ReadBool("MOTOR", "checklimits", false), c.withDefaultFalse);
}

// Any integer but zero is true, as 2 and -1 show, and the hex mark works too. Words are not
// integers: "yes" and "true" give the default, even when that is false.
INSTANTIATE_TEST_SUITE_P(Syntax, ReadBoolTest,
                         ::testing::Values(BoolCase{"Zero", "0", false, false},
                                           BoolCase{"One", "1", true, true},
                                           BoolCase{"Two", "2", true, true},
                                           BoolCase{"MinusOne", "-1", true, true},
                                           BoolCase{"HexZero", "$0", false, false},
                                           BoolCase{"Yes", "yes", true, false},
                                           BoolCase{"True", "true", true, false},
                                           BoolCase{"Empty", "", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniFileTest, BinaryGarbageReadsWithoutHarm) {
  // The standard fixes the sequence of mt19937 for a given seed, so each run and platform gets the
  // same garbage and a failure can be repeated.
  std::mt19937 random(12345);
  std::string garbage;
  for (int i = 0; i < 65536; ++i) garbage += static_cast<char>(random() & 0xFF);
  // The explicit length is needed because the text begins with a NUL: built from the pointer
  // alone, the string would be empty. The 13 bytes hold broken headers, a line without a key name
  // and a doubled CR.
  garbage += std::string("\0[=]\r\r\n=\n[\n]\n", 13);
  IniFile ini = Make(garbage + "\n[IP]\nPORT=7\n" + garbage);
  EXPECT_EQ(ini.ReadInteger("IP", "PORT", 1025), 7);
  EXPECT_EQ(ini.ReadString("MOTOR", "Run", "def"), "def");

  // Just the one digit may change. Line ends, NULs and broken lines on both sides have to come
  // through byte for byte, so the writer must not rebuild the file from what it parsed.
  ASSERT_TRUE(ini.WriteString("IP", "PORT", "8"));
  EXPECT_EQ(ReadBytes(path_), garbage + "\n[IP]\nPORT=8\n" + garbage);
}

// ---- Writing ----

struct WriteCase {
  const char* name;
  std::string before;  // empty with `missing` for no file at all
  const char* section;
  const char* key;
  const char* value;
  std::string after;
  // Rows leave this out unless the file is to be absent. An empty before alone gives an existing
  // file of no bytes, which is a case of its own.
  bool missing = false;
};

// Shown in test output by its name, not as raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteTest : public IniFileTest, public ::testing::WithParamInterface<WriteCase> {};

// A key that exists is changed in place at its first occurrence: the spelling of the key, the
// blanks around "=" and the line end stay, while the old value goes together with its quotes and
// trailing blanks. The whole file is compared, so a change elsewhere fails the row.
TEST_P(WriteTest, ChangesOnlyTheKey) {
  const WriteCase& c = GetParam();
  if (!c.missing) WriteBytes(path_, c.before);
  IniFile ini(path_);
  ASSERT_TRUE(ini.WriteString(c.section, c.key, c.value));
  EXPECT_EQ(ReadBytes(path_), c.after);
  // The same object and a fresh reader both see the new value.
  EXPECT_EQ(ini.ReadString(c.section, c.key, "<def>"), c.value);
  EXPECT_EQ(IniFile(path_).ReadString(c.section, c.key, "<def>"), c.value);
}

// A new key goes behind the last key of its section, or behind the header if there is none, so a
// comment and blank line before the next header stay with that header. It takes the file's line
// ending. If the last line had no newline, the added key has none either: "Run=5" becomes
// "Run=5\nInvertDir=1". A new section at the end does finish with one. Quoting costs one pair that
// reading removes again: "a" with its quotes is stored as ""a"", while a lone or mismatched quote
// is left bare, since reading does not touch it.
INSTANTIATE_TEST_SUITE_P(
    Syntax, WriteTest,
    ::testing::Values(
        WriteCase{"InPlaceKeepsKeySpellingAndCrlf",
                  "; comment \r\n[MOTOR]\r\ninvertADC = 0\r\nRun=50\r\n", "MOTOR", "InvertADC", "1",
                  "; comment \r\n[MOTOR]\r\ninvertADC = 1\r\nRun=50\r\n"},
        WriteCase{"InPlaceOnlyFirstOccurrence", "[MOTOR]\nInvertDir=1\ninvertdir=1\n", "MOTOR",
                  "InvertDir", "0", "[MOTOR]\nInvertDir=0\ninvertdir=1\n"},
        WriteCase{"InPlaceReplacesTrailingBlanksAndQuotes", "[IP]\nPassword = \"old\"  \n", "IP",
                  "Password", "new", "[IP]\nPassword = new\n"},
        WriteCase{"InPlaceEmptyValueLastLineWithoutNewline", "[MOTOR]\nInvertADC=", "MOTOR",
                  "InvertADC", "1", "[MOTOR]\nInvertADC=1"},
        WriteCase{"InPlaceInRepeatedSection", "[MOTOR]\nRun=5\n[IP]\n[motor]\nInvertADC=0\n",
                  "MOTOR", "InvertADC", "1", "[MOTOR]\nRun=5\n[IP]\n[motor]\nInvertADC=1\n"},
        WriteCase{"AddedAfterLastKeyOfSection",
                  "[IP]\nPORT=1\n; about MOTOR\n\n[MOTOR]\nRun=5\n", "IP", "PasswordDigest", "d",
                  "[IP]\nPORT=1\nPasswordDigest=d\n; about MOTOR\n\n[MOTOR]\nRun=5\n"},
        WriteCase{"AddedToSectionWithoutKeys", "[IP]\n\n[MOTOR]\n", "ip", "K", "v",
                  "[IP]\nK=v\n\n[MOTOR]\n"},
        WriteCase{"AddedWithFileLineEnding", "[MOTOR]\r\nRun=5\r\n[IP]\r\n", "MOTOR", "InvertDir",
                  "1", "[MOTOR]\r\nRun=5\r\nInvertDir=1\r\n[IP]\r\n"},
        WriteCase{"AddedAfterLastLineWithoutNewline", "[MOTOR]\nRun=5", "MOTOR", "InvertDir", "1",
                  "[MOTOR]\nRun=5\nInvertDir=1"},
        WriteCase{"MissingSectionAtEnd", "[IP]\r\nPORT=1\r\n", "MOTOR", "InvertDir", "0",
                  "[IP]\r\nPORT=1\r\n[MOTOR]\r\nInvertDir=0\r\n"},
        WriteCase{"MissingSectionAfterLastLineWithoutNewline", "[IP]\nPORT=1", "MOTOR",
                  "InvertDir", "0", "[IP]\nPORT=1\n[MOTOR]\nInvertDir=0\n"},
        WriteCase{"EmptyFile", "", "MOTOR", "InvertADC", "1", "[MOTOR]\nInvertADC=1\n"},
        WriteCase{"MissingFileCreated", "", "MOTOR", "InvertADC", "1", "[MOTOR]\nInvertADC=1\n",
                  true},
        WriteCase{"EightBitValue", "[X]\n", "X", "Name", "90\xB0", "[X]\nName=90\xB0\n"},
        // A last line ending in a lone CR keeps it: an LF alone would make it a CRLF.
        WriteCase{"AddedAfterLastLineEndingInLoneCr", "[MOTOR]\nB=1\r", "MOTOR", "A", "2",
                  "[MOTOR]\nB=1\r\r\nA=2"},
        WriteCase{"MissingSectionAfterLastLineEndingInLoneCr", "[IP]\nB=1\r", "MOTOR", "A", "2",
                  "[IP]\nB=1\r\r\n[MOTOR]\nA=2\n"},
        WriteCase{"AddedAfterHeaderEndingInLoneCr", "[MOTOR]\r", "MOTOR", "A", "2",
                  "[MOTOR]\r\r\nA=2"},
        // Names lose their blanks, as when read.
        WriteCase{"NamesWithBlanksFindTheKey", "[IP]\nPORT=1\n", " IP\t", " PORT ", "2",
                  "[IP]\nPORT=2\n"},
        WriteCase{"NamesWithBlanksAddTrimmed", "", " IP ", " PORT ", "2", "[IP]\nPORT=2\n"},
        // Values that reading would change are quoted, so that they read back.
        WriteCase{"ValueWithBlanksQuoted", "[IP]\n", "IP", "K", " a ", "[IP]\nK=\" a \"\n"},
        WriteCase{"ValueInDoubleQuotesQuoted", "[IP]\n", "IP", "K", "\"a\"", "[IP]\nK=\"\"a\"\"\n"},
        WriteCase{"ValueInSingleQuotesQuoted", "[IP]\nK=x\n", "IP", "K", "'a'",
                  "[IP]\nK=\"'a'\"\n"},
        WriteCase{"MismatchedQuotesNotQuoted", "[IP]\n", "IP", "K", "\"a'", "[IP]\nK=\"a'\n"},
        WriteCase{"LoneQuoteNotQuoted", "[IP]\n", "IP", "K", "\"", "[IP]\nK=\"\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The B line is read before and after the write with its CR.
TEST_F(IniFileTest, AppendingKeepsTheValueOfALastLineEndingInLoneCr) {
  // Adding a bare LF behind "B=1\r" would turn the CR into part of a CRLF, and B would then read
  // as "1" instead of "1\r".
  IniFile ini = Make("[MOTOR]\nB=1\r");
  EXPECT_EQ(ini.ReadString("MOTOR", "B", ""), "1\r");
  ASSERT_TRUE(ini.WriteString("MOTOR", "A", "2"));
  EXPECT_EQ(IniFile(path_).ReadString("MOTOR", "B", ""), "1\r");
  EXPECT_EQ(IniFile(path_).ReadString("MOTOR", "A", ""), "2");
}

TEST_F(IniFileTest, NamesAreReadWithoutTheirBlanks) {
  IniFile ini = Make("[IP]\nPORT=7\n");
  EXPECT_EQ(ini.ReadInteger(" IP ", "\tPORT ", 0), 7);
  EXPECT_TRUE(ini.HasKey("IP ", " port"));
  // The write trims its names as well, so the key joins the existing [IP] section as "Password"
  // and is found with or without blanks.
  ASSERT_TRUE(WriteInteger(ini, " ip", "Password ", 5));
  EXPECT_EQ(ini.ReadInteger("IP", "Password", 0), 5);
  EXPECT_EQ(ini.ReadInteger(" IP", " Password", 0), 5);
}

// One index entry per key: many keys, repeated sections and keys, all read as the
// first occurrence, whatever their case.
TEST_F(IniFileTest, ManyKeysReadTheirFirstOccurrence) {
  // Both blocks hold the same 4 sections of 5000 keys, 40000 key lines in all, with headers in
  // different case. The digit before the point names the block, so a value starting with "1."
  // would come from a later occurrence.
  std::string bytes;
  for (int block = 0; block < 2; ++block) {
    for (int section = 0; section < 4; ++section) {
      bytes += (block == 0 ? "[Sec" : "[sEC") + std::to_string(section) + "]\r\n";
      // The number behind the point is unique to a section and key, because key stays below
      // 100000: section 2 with key 7 gives "0.200007" in the first block. Odd and even keys differ
      // in case.
      for (int key = 0; key < 5000; ++key)
        bytes += (key % 2 ? "Key" : "kEY") + std::to_string(key) + "=" + std::to_string(block) +
                 "." + std::to_string(section * 100000 + key) + "\r\n";
    }
  }
  IniFile ini = Make(bytes);
  // Steps of 7 keep the test short and still meet odd and even keys, thus both spellings. ASSERT
  // ends the test at the first wrong value instead of reporting thousands.
  for (int section = 0; section < 4; ++section)
    for (int key = 0; key < 5000; key += 7)
      ASSERT_EQ(ini.ReadString("SEC" + std::to_string(section), "key" + std::to_string(key), ""),
                "0." + std::to_string(section * 100000 + key));
  // Section 4 and key 5000 lie just past the last ones written, so they must not match a neighbour
  // or a shorter name.
  EXPECT_EQ(ini.ReadString("Sec4", "Key1", "<def>"), "<def>");
  EXPECT_EQ(ini.ReadString("Sec0", "Key5000", "<def>"), "<def>");
}

TEST_F(IniFileTest, WriteKeepsChangesMadeOnDiskSinceReading) {
  IniFile ini = Make("[MOTOR]\nInvertADC=0\n");
  WriteBytes(path_, "[MOTOR]\nInvertADC=0\nRun=20\n");  // edited by hand meanwhile
  // The write has to start from the file as it is now. Putting back the text known from Make, with
  // one value changed, would lose the Run line.
  ASSERT_TRUE(ini.WriteBool("MOTOR", "InvertADC", true));
  EXPECT_EQ(ReadBytes(path_), "[MOTOR]\nInvertADC=1\nRun=20\n");
  // Run was not in the file when Make built the object. Reading 20 and not the default 50 shows
  // that the object took over the new content with the write.
  EXPECT_EQ(ini.ReadInteger("MOTOR", "Run", 50), 20);
}

TEST_F(IniFileTest, WriteIntegerAndBoolForms) {
  // The first write creates the section in the empty file; the second has to find it and add its
  // key below PORT instead of opening another [IP].
  IniFile ini = Make("");
  ASSERT_TRUE(WriteInteger(ini, "IP", "PORT", -12));
  ASSERT_TRUE(ini.WriteBool("IP", "SendChanges", false));
  EXPECT_EQ(ReadBytes(path_), "[IP]\nPORT=-12\nSendChanges=0\n");
}

TEST_F(IniFileTest, RefusesWhatCannotBeOneLine) {
  const std::string before = "[IP]\nPORT=1\n";
  IniFile ini = Make(before);
  // Written as it stands, this value would end the PORT line and open a [MOTOR] section.
  EXPECT_FALSE(ini.WriteString("IP", "PORT", "1\n[MOTOR]\nRun=1"));
  // Followed by the line's LF, the CR would count as part of the line end, and the value would
  // read back as "1".
  EXPECT_FALSE(ini.WriteString("IP", "PORT", "1\r"));
  // The length 2 keeps the NUL in the string; from the pointer alone it would be a plain "1" and
  // be accepted.
  EXPECT_FALSE(ini.WriteString("IP", "PORT", std::string("1\0", 2)));
  // A line is split at its first "=", so this would read back as key A with the value "B=1".
  EXPECT_FALSE(ini.WriteString("IP", "A=B", "1"));
  EXPECT_FALSE(ini.WriteString("I]P", "A", "1"));
  // Names are trimmed before they are checked, so a blank key is an empty one.
  EXPECT_FALSE(ini.WriteString("IP", " ", "1"));
  EXPECT_FALSE(ini.WriteString("", "A", "1"));
  // A key beginning with "[" would write a header line.
  EXPECT_FALSE(ini.WriteString("IP", "[MOTOR]", "1"));
  // The blank in front is no way round the rule, as trimming leaves "[x".
  EXPECT_FALSE(ini.WriteString("IP", " [x", "1"));
  // A value longer than is read would not read back.
  EXPECT_FALSE(ini.WriteString("IP", "PORT", std::string(2048, '1')));
  // One check at the end covers the refusals above: had one of them written anything, the bytes
  // would differ.
  EXPECT_EQ(ReadBytes(path_), before);
  EXPECT_EQ(ini.ReadInteger("IP", "PORT", 0), 1);
}

// A read-only file is refused even for a superuser or an administrator, who could write
// it anyway: POSIX permission bits, the read-only attribute on Windows.
TEST_F(IniFileTest, ReadOnlyFileIsLeftUntouched) {
  const std::string before = "[MOTOR]\r\ninvertDir=0\r\n";
  IniFile ini = Make(before);
  // This has to follow Make, which writes the file itself.
  MakeReadOnly(path_);
  EXPECT_FALSE(ini.WriteBool("MOTOR", "InvertDir", true));
  EXPECT_EQ(ReadBytes(path_), before);
  EXPECT_TRUE(IsReadOnly(path_));
  // The listing gives each name followed by a blank. A refused write must not leave a temporary
  // file beside the original.
  EXPECT_EQ(DirectoryListing(dir_.path()), "test.ini ");
  EXPECT_FALSE(ini.ReadBool("MOTOR", "InvertDir", true));  // the object did not change either
}

// POSIX: a directory without write permission is refused. Windows: a folder's read-only
// attribute does not forbid writing into it (Explorer sets it on folders for its own
// use), so the write goes through there.
TEST_F(IniFileTest, ReadOnlyDirectory) {
  const std::string before = "[MOTOR]\ninvertDir=0\n";
  IniFile ini = Make(before);
  // Lies in the same directory but does not exist, so that creating a file is tried as well as
  // replacing one.
  IniFile missing(dir_.File("new.ini"));
  MakeReadOnly(dir_.path());
  const bool written = ini.WriteBool("MOTOR", "InvertDir", true);
  const bool created = missing.WriteBool("MOTOR", "InvertDir", true);
  // Both results are kept and the directory is writable again before anything is checked. On POSIX
  // its entries could not be removed otherwise.
  MakeWritable(dir_.path());
#ifdef _WIN32
  EXPECT_TRUE(written);
  EXPECT_TRUE(created);
  EXPECT_EQ(ReadBytes(path_), "[MOTOR]\ninvertDir=1\n");
  EXPECT_EQ(DirectoryListing(dir_.path()), "new.ini test.ini ");
#else
  EXPECT_FALSE(written);
  EXPECT_FALSE(created);
  EXPECT_EQ(ReadBytes(path_), before);
  EXPECT_EQ(DirectoryListing(dir_.path()), "test.ini ");
#endif
}

// Another program holds the file open. On Windows its handle (not shared for deletion)
// forbids replacing the file: the write is refused with the file whole. On POSIX the new
// file takes the name and the holder goes on reading the old one, whole.
TEST_F(IniFileTest, FileHeldOpenByAnotherHandle) {
  const std::string before = "[MOTOR]\ninvertDir=0\n";
  IniFile ini = Make(before);
  // Opened before the write and alive to the end of the test, so the handle spans the replace. If
  // it did not open, the expectations below would mean nothing, hence the ASSERT.
  HeldOpen other(path_);
  ASSERT_TRUE(other.ok());
  const bool written = ini.WriteBool("MOTOR", "InvertDir", true);
#ifdef _WIN32
  EXPECT_FALSE(written);
  EXPECT_EQ(ReadBytes(path_), before);
  EXPECT_FALSE(ini.ReadBool("MOTOR", "InvertDir", true));
#else
  EXPECT_TRUE(written);
  EXPECT_EQ(ReadBytes(path_), "[MOTOR]\ninvertDir=1\n");
#endif
  // A writer that overwrote the file in place would fail here on POSIX, because the handle would
  // then show the new bytes.
  EXPECT_EQ(other.ReadAll(), before);
  EXPECT_EQ(DirectoryListing(dir_.path()), "test.ini ");
}

// A user folder such as C:\Users\Jürgen: names beyond ASCII, and beyond any one code page,
// in the directory and the file.
TEST_F(IniFileTest, NamesBeyondAsciiAreReadAndWritten) {
  const fs::path dir = dir_.path() / Utf8Name("J\xC3\xBCrgen \xCE\xA9");  // Jürgen Ω
  fs::create_directory(dir);
  const fs::path file = dir / Utf8Name("tarvex-\xC3\xB6.ini");         // tarvex-ö.ini
  WriteBytes(file, "[IP]\nPORT=7\n");

  // The name goes in as a path and not as a narrow string, which Windows would convert through the
  // ANSI code page and so lose characters outside it.
  IniFile ini(file);
  EXPECT_TRUE(ini.Exists());
  EXPECT_EQ(ini.ReadInteger("IP", "PORT", 1025), 7);
  ASSERT_TRUE(WriteInteger(ini, "IP", "PORT", 8));
  EXPECT_EQ(ReadBytes(file), "[IP]\nPORT=8\n");

  IniFile created(dir / Utf8Name("neu-\xC3\x9F.ini"));  // neu-ß.ini
  EXPECT_FALSE(created.Exists());
  ASSERT_TRUE(created.WriteBool("MOTOR", "InvertDir", true));
  // Read through a newly built path, so the file must have been created under exactly this name.
  // The default false cannot be mistaken for the value written.
  EXPECT_TRUE(IniFile(dir / Utf8Name("neu-\xC3\x9F.ini")).ReadBool("MOTOR", "InvertDir", false));
  // The listing is in UTF-8 on both platforms and also shows that no temporary file stayed behind
  // under these names.
  EXPECT_EQ(DirectoryListing(dir), "neu-\xC3\x9F.ini tarvex-\xC3\xB6.ini ");
}

// Windows takes both separators, also mixed; on POSIX only "/" separates and a backslash
// is a character of the name.
TEST_F(IniFileTest, ForwardAndBackwardSlashes) {
  fs::create_directory(dir_.path() / "sub");
  const std::string base = dir_.path().string();
  IniFile forward(base + "/sub/a.ini");
  ASSERT_TRUE(WriteInteger(forward, "IP", "PORT", 5));
  EXPECT_EQ(ReadBytes(dir_.path() / "sub" / "a.ini"), "[IP]\nPORT=5\n");
#ifdef _WIN32
  // The three spellings name the file just written, so each has to find its 5; a failure prints
  // the spelling concerned.
  for (const char* tail : {"\\sub\\a.ini", "/sub\\a.ini", "\\sub/a.ini"})
    EXPECT_EQ(IniFile(base + tail).ReadInteger("IP", "PORT", 0), 5) << tail;
  IniFile backward(base + "\\sub\\a.ini");
  ASSERT_TRUE(WriteInteger(backward, "IP", "PORT", 6));
  EXPECT_EQ(ReadBytes(dir_.path() / "sub" / "a.ini"), "[IP]\nPORT=6\n");
  EXPECT_EQ(DirectoryListing(dir_.path() / "sub"), "a.ini ");
#else
  // The doubled backslash is one character in the name, so this file lies in the temporary
  // directory and not in "sub". It does not exist yet, hence the default 0 below.
  IniFile other(base + "/sub\\a.ini");  // a file of its own beside "sub"
  EXPECT_EQ(other.ReadInteger("IP", "PORT", 0), 0);
  ASSERT_TRUE(WriteInteger(other, "IP", "PORT", 6));
  EXPECT_EQ(DirectoryListing(dir_.path()), "sub sub\\a.ini ");
  // The 6 went to the other file; the one inside "sub" keeps its 5.
  EXPECT_EQ(ReadBytes(dir_.path() / "sub" / "a.ini"), "[IP]\nPORT=5\n");
#endif
}

#ifndef _WIN32
// (Symbolic links need a privilege on Windows, and permission bits are POSIX.)
TEST_F(IniFileTest, WriteKeepsModeAndReplacesTheLinkTarget) {
  IniFile direct = Make("[IP]\n");
  // Owner-only rights are narrower than what a new file usually gets, so a replacement that did
  // not copy the mode would show.
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(direct.WriteString("IP", "K", "1"));
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write);

  const std::string link = dir_.File("link.ini");
  fs::create_symlink(path_, link);
  IniFile viaLink(link);
  ASSERT_TRUE(viaLink.WriteString("IP", "K", "2"));
  // Renaming a new file onto the link's own name would turn the link into a plain file and leave
  // the target at 1. The write therefore has to find the target first and replace that.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(path_), "[IP]\nK=2\n");
}
#endif

// A write that fails at its last step (the rename) leaves the old file whole and no
// temporary file behind.
TEST_F(IniFileTest, FailedReplaceKeepsOldFile) {
  const std::string before = "[MOTOR]\ninvertADC=1\nRun=50\n";
  IniFile ini = Make(before);
  SetIniReplaceFailsForTesting(true);
  EXPECT_FALSE(ini.WriteBool("MOTOR", "InvertADC", false));
  // With no file before, a failed write must leave none: the listing below shows neither new.ini
  // nor a temporary file.
  EXPECT_FALSE(IniFile(dir_.File("new.ini")).WriteBool("MOTOR", "InvertADC", false));
  EXPECT_EQ(ReadBytes(path_), before);
  EXPECT_EQ(DirectoryListing(dir_.path()), "test.ini ");
  // The object still holds the old 1. The default is false, so a true result can come from the
  // value alone.
  EXPECT_TRUE(ini.ReadBool("MOTOR", "InvertADC", false));

  SetIniReplaceFailsForTesting(false);
  // The same object writes again once the failure is off, so a failed attempt leaves nothing in it
  // that blocks a later one.
  EXPECT_TRUE(ini.WriteBool("MOTOR", "InvertADC", false));
  EXPECT_EQ(ReadBytes(path_), "[MOTOR]\ninvertADC=0\nRun=50\n");
}

}  // namespace
