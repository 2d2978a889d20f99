// The CSV codec of kxdesk (RFC 4180, parsed with libcsv).
//
// Meaning of a file: the first record is the header (column names); the separator is ','; a
// record ends with "\n" when written ("\r\n" and "\r" are accepted when read). A field is
// quoted when it holds , " CR or LF, begins or ends with a blank, or is the empty string; quotes
// inside are doubled. An empty unquoted field is NULL (std::nullopt), a quoted empty field ""
// is the empty string. Bytes pass unchanged (UTF-8 text stays as it is), blanks around
// unquoted fields included. A file written by CsvWriter reads back as the same fields, and
// writing them again gives the same bytes.
//
// An empty line is a record of one NULL field: a one-column table's NULL row is written that
// way. A UTF-8 byte-order mark at the start of the input is skipped.
#pragma once

#include <cstddef>
#include <deque>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct csv_parser;

namespace kxdesk {

using CsvRecord = std::vector<std::optional<std::string>>;

class CsvReader {
 public:
  explicit CsvReader(std::istream& In);
  ~CsvReader();
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // The next record into Fields; false at the end of the input. Malformed input (an
  // unterminated quote, text after a closing quote, a stray quote in an unquoted field)
  // raises DeskError naming the line.
  bool Next(CsvRecord& Fields);
  // The line (from 1) on which the record last returned by Next begins.
  std::size_t Line() const { return recordLine_; }

  // Parser callbacks (libcsv calls them with this reader).
  void OnField(const char* Data, std::size_t Length);
  void OnRecordEnd(int Terminator);

 private:
  void Feed();
  [[noreturn]] void Malformed(std::size_t Line);

  struct Parsed {
    CsvRecord Fields;
    std::size_t Line;
  };

  std::istream& in_;
  std::unique_ptr<csv_parser> parser_;
  bool finished_ = false;
  std::size_t line_ = 0;         // physical line being fed
  std::size_t startLine_ = 1;    // line on which the record being parsed begins
  std::size_t recordLine_ = 0;   // line of the record Next returned last
  bool fieldSeen_ = false;       // the record being parsed has a field
  int lastTerminator_ = 0;       // terminator that ended the previous record (CR or LF)
  CsvRecord current_;
  std::deque<Parsed> ready_;
};

class CsvWriter {
 public:
  explicit CsvWriter(std::ostream& Out);
  void Write(const CsvRecord& Fields);

 private:
  std::ostream& out_;
};

// The field as CsvWriter writes it (quoted when needed); NULL is nothing.
std::string CsvField(const std::optional<std::string>& Value);

}  // namespace kxdesk
