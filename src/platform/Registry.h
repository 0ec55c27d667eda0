#pragma once
// A read-only registry of settings: keys named by a root and a path, each
// holding typed values. Windows has the real one; elsewhere SystemRegistry
// answers the few settings the program asks for from what the machine has.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace halvex {

inline const QString kLocalMachine = QStringLiteral("HKEY_LOCAL_MACHINE");

// The type codes match the Windows ones (REG_SZ 1, REG_DWORD 4).
enum class RegistryType { String = 1, DWord = 4, Other };

struct RegistryValue {
  RegistryType type = RegistryType::Other;
  QByteArray data;  // as stored: a String keeps its terminating NUL if it has one
};

class Registry {
 public:
  virtual ~Registry() = default;

  // True when the key exists and can be opened for reading.
  virtual bool HasKey(const QString& root, const QString& keyPath) const = 0;

  // The value's type and data, or nothing when the key or the value is
  // missing or the data is longer than bufferSize bytes.
  virtual std::optional<RegistryValue> QueryValue(const QString& root, const QString& keyPath,
                                                  const QString& valueName,
                                                  qsizetype bufferSize) const = 0;
};

// A registry held in a table. Names are not case-sensitive, as on Windows.
class TableRegistry : public Registry {
 public:
  // Creates the key when needed; an empty value name only creates the key.
  void SetValue(const QString& root, const QString& keyPath, const QString& valueName,
                RegistryValue value);
  // Stores text in the 8-bit code page with a terminating NUL, as Windows does.
  void SetString(const QString& root, const QString& keyPath, const QString& valueName,
                 const QString& text);

  bool HasKey(const QString& root, const QString& keyPath) const override;
  std::optional<RegistryValue> QueryValue(const QString& root, const QString& keyPath,
                                          const QString& valueName,
                                          qsizetype bufferSize) const override;

 private:
  static QString KeyName(const QString& root, const QString& keyPath);
  QHash<QString, QHash<QString, RegistryValue>> keys_;
};

// The settings that locate the system information tool.
inline const QString kSystemInfoPathKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
inline const QString kSystemInfoPathValue = QStringLiteral("PATH");
inline const QString kSystemInfoFolderKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");
inline const QString kSystemInfoFolderValue = QStringLiteral("MSINFO");

// On a machine without a registry this answers exactly one setting: the
// system information tool's full path (HKEY_LOCAL_MACHINE, key
// kSystemInfoPathKey, value "PATH") is the first of the tools found on the
// search path. With none found the key is missing. Everything else is missing.
class SystemRegistry : public Registry {
 public:
  static QStringList DefaultTools();

  // Empty searchPaths means the PATH of the environment at each query.
  explicit SystemRegistry(QStringList tools = DefaultTools(), QStringList searchPaths = {});

  bool HasKey(const QString& root, const QString& keyPath) const override;
  std::optional<RegistryValue> QueryValue(const QString& root, const QString& keyPath,
                                          const QString& valueName,
                                          qsizetype bufferSize) const override;

 private:
  QString FindTool() const;
  QStringList tools_;
  QStringList searchPaths_;
};

}  // namespace halvex
