#include "store/SqliteStatement.h"

#include <cmath>

namespace halvex {

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) {
  prepareCode_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
  if (prepareCode_ != SQLITE_OK) {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
  }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

void SqliteStatement::Bind(int index, std::int64_t value) {
  sqlite3_bind_int64(statement_, index, value);
}

void SqliteStatement::Bind(int index, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  sqlite3_bind_text(statement_, index, utf8.constData(), static_cast<int>(utf8.size()),
                    SQLITE_TRANSIENT);
}

void SqliteStatement::Bind(int index, std::optional<std::int64_t> value) {
  if (value)
    sqlite3_bind_int64(statement_, index, *value);
  else
    sqlite3_bind_null(statement_, index);
}

void SqliteStatement::BindBlob(int index, const QByteArray& bytes) {
  sqlite3_bind_blob(statement_, index, bytes.constData(), static_cast<int>(bytes.size()),
                    SQLITE_TRANSIENT);
}

void SqliteStatement::BindReal(int index, double value) {
  sqlite3_bind_double(statement_, index, std::isfinite(value) ? value : 0.0);
}

int SqliteStatement::Step() {
  if (!statement_) return prepareCode_;
  return sqlite3_step(statement_);
}

int SqliteStatement::Run() {
  if (!statement_) return prepareCode_;
  int code;
  do code = sqlite3_step(statement_);
  while (code == SQLITE_ROW);
  Reset();
  return code;
}

void SqliteStatement::Reset() {
  if (!statement_) return;
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

std::int64_t SqliteStatement::Int(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::optional<std::int64_t> SqliteStatement::OptionalInt(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(statement_, column);
}

bool SqliteStatement::IsNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

QString SqliteStatement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement_, column)) : QString();
}

double SqliteStatement::Real(int column) const {
  return sqlite3_column_double(statement_, column);
}

const void* SqliteStatement::Blob(int column, int* size) const {
  *size = 0;
  // Nothing else is turned into bytes: a number or a text there is no BLOB.
  if (sqlite3_column_type(statement_, column) != SQLITE_BLOB) return nullptr;
  // The bytes first, then their count, as SQLite asks.
  const void* bytes = sqlite3_column_blob(statement_, column);
  *size = sqlite3_column_bytes(statement_, column);
  return bytes;
}

int ExecuteSql(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

QString SqliteError(sqlite3* db) {
  return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

std::optional<std::int64_t> QueryInt(sqlite3* db, const char* sql, int* code) {
  SqliteStatement statement(db, sql);
  const int step = statement.Step();
  if (code) *code = step == SQLITE_ROW || step == SQLITE_DONE ? SQLITE_OK : step;
  if (step != SQLITE_ROW) return std::nullopt;
  return statement.OptionalInt(0);
}

}  // namespace halvex
