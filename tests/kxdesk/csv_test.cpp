// The CSV codec: what a file means (NULL against "", line breaks, blanks, quotes), errors that
// name their line, and byte-exact round trips of what the writer produces.
#include "tools/kxdesk/csv.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tools/kxdesk/desk.h"

namespace {

using kxdesk::CsvReader;
using kxdesk::CsvRecord;
using kxdesk::CsvWriter;

// Calls Next until it answers false, reusing one record object and pushing a copy of each record
// it fills.
std::vector<CsvRecord> ReadAll(const std::string& text) {
  std::istringstream in(text);
  CsvReader reader(in);
  std::vector<CsvRecord> records;
  CsvRecord record;
  while (reader.Next(record)) records.push_back(record);
  return records;
}

// Writes each record in order and answers everything written as one string.
std::string WriteAll(const std::vector<CsvRecord>& records) {
  std::ostringstream out;
  CsvWriter writer(out);
  for (const auto& r : records) writer.Write(r);
  return out.str();
}

// A NULL field, which the reader and writer keep apart from an empty text.
const std::optional<std::string> kNull = std::nullopt;

struct ReadCase {
  const char* what;
  std::string input;
  std::vector<CsvRecord> expected;
};

// Each input is read whole and must equal its expected records; `what` names the case on a
// failure. The byte-order mark is dropped only at the start of the input: inside a field it stays
// as data.
TEST(CsvReaderTest, ReadsWhatTheFileMeans) {
  const ReadCase cases[] = {
      {"empty unquoted is NULL, quoted empty is text", "a,b,c\n,\"\",x\n", {{"a", "b", "c"}, {kNull, "", "x"}}},
      {"quotes doubled inside, separators and breaks kept",
       "\"he said \"\"hi\"\"\",\"1,2\",\"line1\nline2\"\n",
       {{"he said \"hi\"", "1,2", "line1\nline2"}}},
      {"CRLF ends a record like LF", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
      {"the last record needs no line break", "a\n1", {{"a"}, {"1"}}},
      {"blanks around unquoted fields are kept", " a , b \n", {{" a ", " b "}}},
      {"UTF-8 passes unchanged", "名前,Çelik\n", {{"名前", "Çelik"}}},
      {"an empty line is one NULL field", "a\n\n1\n", {{"a"}, {kNull}, {"1"}}},
      {"an empty line in CRLF text is one NULL field", "a\r\n\r\n1\r\n", {{"a"}, {kNull}, {"1"}}},
      {"no input, no records", "", {}},
      {"a byte-order mark at the start is no part of the header", "\xEF\xBB\xBFID,N\n1,\xEF\xBB\xBF\n",
       {{"ID", "N"}, {"1", "\xEF\xBB\xBF"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadAll(c.input), c.expected) << c.what;
  }
}

TEST(CsvReaderTest, MalformedInputNamesTheLine) {
  const struct {
    const char* what;
    std::string input;
    const char* line;
  } cases[] = {
      {"unterminated quote reports the line its record starts on", "a\nb\n\"open,\nstill\nopen", "line 3"},
      {"text after a closing quote", "a\n\"x\"y\n", "line 2"},
      {"a quote inside an unquoted field", "a\nb\"c\n", "line 2"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    CsvReader reader(in);
    CsvRecord record;
    try {
      while (reader.Next(record)) {
      }
      ADD_FAILURE() << c.what << ": no error";
    } catch (const kxdesk::DeskError& e) {
      EXPECT_NE(std::string(e.what()).find(c.line), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(CsvReaderTest, LineIsWhereTheRecordBegins) {
  std::istringstream in("h\n\"two\nlines\"\nnext\n");
  CsvReader reader(in);
  CsvRecord record;
  ASSERT_TRUE(reader.Next(record));
  EXPECT_EQ(reader.Line(), 1u);
  ASSERT_TRUE(reader.Next(record));
  EXPECT_EQ(reader.Line(), 2u);
  ASSERT_TRUE(reader.Next(record));
  EXPECT_EQ(reader.Line(), 4u);
  EXPECT_EQ(record, CsvRecord{"next"});
}

// Only a field with a separator, a quote, a leading or trailing blank, or a line break is quoted.
// A NULL field is written as nothing and an empty text as "". Non-ASCII text stays bare, and each
// record ends with LF.
TEST(CsvWriterTest, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(WriteAll({{"plain", kNull, "", "a,b", "q\"q", " lead", "trail ", "cr\rlf\n", "ü"}}),
            "plain,,\"\",\"a,b\",\"q\"\"q\",\" lead\",\"trail \",\"cr\rlf\n\",ü\n");
}

// Reading the writer's text must give the same records, and writing those again must give the same
// bytes. This covers NULLs, empty text, quotes, line breaks, tabs and UTF-8.
TEST(CsvWriterTest, WrittenRecordsReadBackAndWriteTheSameBytes) {
  const std::vector<CsvRecord> records = {
      {"ID", "TEXT", "NOTE"},
      {"1", "comma, quote \" and\nnewline", kNull},
      {"2", "", " both ends "},
      {"3", "東京", "tab\tinside"},
      {kNull, kNull, kNull},
  };
  const std::string text = WriteAll(records);
  EXPECT_EQ(ReadAll(text), records);
  EXPECT_EQ(WriteAll(ReadAll(text)), text);
}

// A one-field NULL record is written as an empty line, which the reader takes as one NULL field.
// The empty text is written as "", so the two rows stay apart.
TEST(CsvWriterTest, AOneColumnNullRowSurvives) {
  const std::vector<CsvRecord> records = {{"ONLY"}, {kNull}, {""}, {"x"}};
  EXPECT_EQ(ReadAll(WriteAll(records)), records);
}

}  // namespace
