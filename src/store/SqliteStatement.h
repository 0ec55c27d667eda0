#pragma once
// One prepared SQLite statement that finalizes itself, with the few calls
// the history needs. Errors are the SQLite result codes; the text is the
// connection's sqlite3_errmsg.

#include <sqlite3.h>

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace halvex {

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, const char* sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool Prepared() const { return statement_ != nullptr; }
  int PrepareCode() const { return prepareCode_; }

  // Binding by 1-based index; an absent optional binds NULL.
  void Bind(int index, std::int64_t value);
  void Bind(int index, const QString& text);
  void Bind(int index, std::optional<std::int64_t> value);
  void BindBlob(int index, const QByteArray& bytes);
  // A REAL; one that is not finite (SQLite would keep NaN as NULL) binds 0.
  void BindReal(int index, double value);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  // Steps to the end; SQLITE_DONE or the error. Resets for the next use.
  int Run();
  void Reset();

  std::int64_t Int(int column) const;
  std::optional<std::int64_t> OptionalInt(int column) const;
  bool IsNull(int column) const;
  QString Text(int column) const;
  double Real(int column) const;
  // The column's bytes, valid until the next step; nullptr when it holds no
  // BLOB (or an empty one).
  const void* Blob(int column, int* size) const;

 private:
  sqlite3_stmt* statement_ = nullptr;
  int prepareCode_ = SQLITE_OK;
};

// Runs SQL that returns no rows (one or more statements); the SQLite code.
int ExecuteSql(sqlite3* db, const char* sql);

// The connection's last error as a text.
QString SqliteError(sqlite3* db);

// The first column of the first row of a one-value query, or nothing.
std::optional<std::int64_t> QueryInt(sqlite3* db, const char* sql, int* code = nullptr);

}  // namespace halvex
