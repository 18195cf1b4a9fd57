// The tables in tests/data, which the unit tests and the end-to-end suites both read.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace cliptee::test {

// One row, each field as written.
struct TableRow {
  int line = 0;  // in the file, for messages
  std::vector<std::string> fields;
};

// tests/data/NAME: rows of exactly `columns` fields separated by tabs; lines
// that begin with # and empty lines are left out. Within a field \\ \t \n \r
// \0 and \xHH stand for those bytes, and \{N} before a byte (escaped or not)
// repeats it N times. A list field holds its items separated by | (a | in an
// item is \x7c); an empty one holds none. The first fault met (a missing
// file, a short row, a bad escape, a name given twice) is kept in error(),
// and what the bad field gave is empty.
class TableFile {
 public:
  TableFile(const std::string& name, std::size_t columns);

  const std::vector<TableRow>& rows() const { return rows_; }
  std::string Bytes(const TableRow& row, std::size_t column);
  std::vector<std::string> List(const TableRow& row, std::size_t column);
  // The row's name in column as a test name (TestNameOf), which no other
  // row may share.
  std::string Name(const TableRow& row, std::size_t column);
  // Records a fault of the row's own, such as a word that means nothing.
  void Fail(const TableRow& row, const std::string& reason);

  const std::string& error() const { return error_; }

 private:
  bool Unescape(const TableRow& row, const std::string& text, std::string& bytes);

  std::string name_;
  std::vector<TableRow> rows_;
  std::set<std::string> names_;
  std::string error_;
};

}  // namespace cliptee::test
