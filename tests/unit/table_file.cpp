// Reading a table of tests/data: its rows, fields, escapes and lists.
#include "table_file.h"

#include "named_rows.h"

#include <cctype>
#include <fstream>

#ifndef CLIPTEE_TEST_DATA
#error "CLIPTEE_TEST_DATA must name the directory of the shared tables"
#endif

namespace cliptee::test {
namespace {

// Splits at every separator and keeps empty parts: "a||b" gives "a", "", "b", and an empty text
// gives one empty part.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = text.find(separator, from);
    if (at == std::string::npos) {
      parts.push_back(text.substr(from));
      return parts;
    }
    parts.push_back(text.substr(from, at - from));
    from = at + 1;
  }
}

// Gives the value of one hex digit in either case, or -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

TableFile::TableFile(const std::string& name, std::size_t columns) : name_(name) {
  // Opened in binary so that a CR before a line's end stays in its last field, where a row can see
  // it.
  std::ifstream in(std::string(CLIPTEE_TEST_DATA) + "/" + name, std::ios::binary);
  if (!in) {
    error_ = name + ": cannot be read from " CLIPTEE_TEST_DATA;
    return;
  }
  std::string text;
  // Counts every line, the skipped ones included, so that messages name the line as it stands in
  // the file.
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    if (text.empty() || text[0] == '#') continue;
    TableRow row{.line = number, .fields = SplitAt(text, '\t')};
    // A row with the wrong count is recorded as the fault and left out of rows_, and reading goes
    // on.
    if (row.fields.size() != columns) {
      Fail(row, std::to_string(row.fields.size()) + " fields instead of " +
                    std::to_string(columns));
      continue;
    }
    rows_.push_back(std::move(row));
  }
}

void TableFile::Fail(const TableRow& row, const std::string& reason) {
  // Only the first fault is kept; later ones are dropped.
  if (!error_.empty()) return;
  error_ = name_ + ":" + std::to_string(row.line) + ": " + reason;
}

bool TableFile::Unescape(const TableRow& row, const std::string& text, std::string& bytes) {
  bytes.clear();
  // The count from a \{N} applies to the next byte only, then drops back to 1: "\{3}a" gives
  // "aaa", and "\{3}\x41" gives "AAA".
  std::size_t repeat = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char byte = text[i];
    if (byte == '\\') {
      if (++i == text.size()) {
        Fail(row, "a backslash ends the field");
        return false;
      }
      switch (text[i]) {
        case '\\': byte = '\\'; break;
        case 't': byte = '\t'; break;
        case 'n': byte = '\n'; break;
        case 'r': byte = '\r'; break;
        case '0': byte = '\0'; break;
        case 'x': {
          // Both digits must lie inside the field: with i on the 'x', "\x4" at the end fails.
          int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
          int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
          if (low < 0) {
            Fail(row, "\\x needs two hex digits");
            return false;
          }
          byte = static_cast<char>(high * 16 + low);
          i += 2;
          break;
        }
        case '{': {
          std::size_t close = text.find('}', i);
          std::string digits = close == std::string::npos ? "" : text.substr(i + 1, close - i - 1);
          // Fewer than nine digits keep the count below 100,000,000.
          bool number = !digits.empty() && digits.size() < 9;
          for (char d : digits) number = number && std::isdigit(static_cast<unsigned char>(d));
          // A count must have a byte after it, so a field that ends at the '}' fails.
          if (!number || close + 1 == text.size()) {
            Fail(row, "\\{N} needs a count and a byte after it");
            return false;
          }
          repeat = std::stoul(digits);
          i = close;
          // Skips the append, so that the count carries over to the byte that follows.
          continue;
        }
        default:
          Fail(row, std::string("no escape \\") + text[i]);
          return false;
      }
    }
    bytes.append(repeat, byte);
    repeat = 1;
  }
  return true;
}

std::string TableFile::Bytes(const TableRow& row, std::size_t column) {
  std::string bytes;
  // A bad escape yields an empty string, and error() names it.
  if (!Unescape(row, row.fields.at(column), bytes)) return "";
  return bytes;
}

std::vector<std::string> TableFile::List(const TableRow& row, std::size_t column) {
  std::vector<std::string> items;
  // An empty field gives no items; "|" gives two empty ones.
  if (row.fields.at(column).empty()) return items;
  for (const std::string& text : SplitAt(row.fields[column], '|')) {
    std::string bytes;
    // One bad item empties the whole list.
    if (!Unescape(row, text, bytes)) return {};
    items.push_back(bytes);
  }
  return items;
}

std::string TableFile::Name(const TableRow& row, std::size_t column) {
  std::string name = TestNameOf(row.fields.at(column));
  if (name.empty()) Fail(row, "a row needs a name");
  // The set's insert reports whether the name has been seen before.
  if (!names_.insert(name).second) Fail(row, "a second row named " + name);
  return name;
}

}  // namespace cliptee::test
