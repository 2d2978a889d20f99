#include "tools/kxdesk/csv.h"

#include <csv.h>

#include <istream>
#include <ostream>

#include "tools/kxdesk/desk.h"

namespace kxdesk {

namespace {

// libcsv trims blanks around unquoted fields unless told that nothing is a blank; the bytes
// must pass unchanged.
int NoSpace(unsigned char) { return 0; }

void FieldCallback(void* Data, std::size_t Length, void* Reader) {
  static_cast<CsvReader*>(Reader)->OnField(static_cast<const char*>(Data), Length);
}

void RecordCallback(int Terminator, void* Reader) { static_cast<CsvReader*>(Reader)->OnRecordEnd(Terminator); }

}  // namespace

CsvReader::CsvReader(std::istream& In) : in_(In), parser_(std::make_unique<csv_parser>()) {
  // Strict: stray quotes are errors, and so is a quote still open at the end. Every line break
  // is reported, so that an empty line is a record rather than nothing. Empty unquoted fields
  // come as null pointers, which tells NULL from "".
  if (csv_init(parser_.get(), CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL | CSV_EMPTY_IS_NULL) != 0) {
    throw DeskError("cannot start the CSV parser");
  }
  csv_set_space_func(parser_.get(), NoSpace);
}

CsvReader::~CsvReader() { csv_free(parser_.get()); }

void CsvReader::OnField(const char* Data, std::size_t Length) {
  fieldSeen_ = true;
  if (Data == nullptr) {
    current_.emplace_back(std::nullopt);
  } else {
    current_.emplace_back(std::string(Data, Length));
  }
}

void CsvReader::OnRecordEnd(int Terminator) {
  const int previous = lastTerminator_;
  lastTerminator_ = Terminator;
  if (!fieldSeen_) {
    // The LF of a CRLF pair ends nothing; any other lone break is an empty line: one NULL.
    if (Terminator == '\n' && previous == '\r') {
      startLine_ = line_ + 1;
      lastTerminator_ = 0;
      return;
    }
    if (Terminator == -1) return;  // end of input right after a line break
    current_.emplace_back(std::nullopt);
  }
  ready_.push_back(Parsed{std::move(current_), startLine_});
  current_.clear();
  fieldSeen_ = false;
  startLine_ = Terminator == '\n' ? line_ + 1 : line_;
}

void CsvReader::Malformed(std::size_t Line) {
  throw DeskError("malformed CSV on line " + std::to_string(Line) + ": " + csv_strerror(csv_error(parser_.get())));
}

// Feeds the parser one physical line (with its line break), or finishes it at the end.
void CsvReader::Feed() {
  std::string line;
  if (std::getline(in_, line)) {
    ++line_;
    // Spreadsheet programs start UTF-8 files with a byte-order mark; it is no part of the
    // first column's name.
    if (line_ == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    if (!in_.eof()) line.push_back('\n');
    if (csv_parse(parser_.get(), line.data(), line.size(), FieldCallback, RecordCallback, this) != line.size()) {
      Malformed(line_);
    }
    if (!in_.eof()) return;
  }
  if (in_.bad()) throw DeskError("cannot read the CSV input");
  if (csv_fini(parser_.get(), FieldCallback, RecordCallback, this) != 0) Malformed(startLine_);
  finished_ = true;
}

bool CsvReader::Next(CsvRecord& Fields) {
  while (ready_.empty() && !finished_) Feed();
  if (ready_.empty()) return false;
  Fields = std::move(ready_.front().Fields);
  recordLine_ = ready_.front().Line;
  ready_.pop_front();
  return true;
}

std::string CsvField(const std::optional<std::string>& Value) {
  if (!Value) return std::string();
  const std::string& text = *Value;
  const bool quote = text.empty() || text.front() == ' ' || text.back() == ' ' || text.front() == '\t' ||
                     text.back() == '\t' || text.find_first_of(",\"\r\n") != std::string::npos;
  if (!quote) return text;
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

CsvWriter::CsvWriter(std::ostream& Out) : out_(Out) {}

void CsvWriter::Write(const CsvRecord& Fields) {
  std::string line;
  for (std::size_t i = 0; i < Fields.size(); ++i) {
    if (i > 0) line.push_back(',');
    line += CsvField(Fields[i]);
  }
  line.push_back('\n');
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  if (!out_) throw DeskError("cannot write the CSV output");
}

}  // namespace kxdesk
