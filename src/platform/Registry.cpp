/*
 * Answers registry queries from two sources: a nested hash that callers fill, and a search for an
 * installed tool made at query time. The table folds the case of key and value names both when
 * storing and when looking up, so the two agree. The tool search keeps no result, so an answer can
 * change while the program runs. Both sources refuse data longer than the caller's buffer instead
 * of cutting it short.
 */
#include "platform/Registry.h"

#include <QStandardPaths>

#include "platform/FileServices.h"

namespace halvex {

QString TableRegistry::KeyName(const QString& root, const QString& keyPath) {
  return (root + QLatin1Char('\\') + keyPath).toCaseFolded();
}

void TableRegistry::SetValue(const QString& root, const QString& keyPath, const QString& valueName,
                             RegistryValue value) {
  // The lookup itself creates the key's entry, so an empty value name still leaves a key that
  // HasKey finds. A value already stored under the same name is replaced.
  auto& key = keys_[KeyName(root, keyPath)];
  if (!valueName.isEmpty()) key.insert(valueName.toCaseFolded(), std::move(value));
}

void TableRegistry::SetString(const QString& root, const QString& keyPath,
                              const QString& valueName, const QString& text) {
  QByteArray data = To8Bit(text);
  data.append('\0');
  SetValue(root, keyPath, valueName, {RegistryType::String, data});
}

bool TableRegistry::HasKey(const QString& root, const QString& keyPath) const {
  return keys_.contains(KeyName(root, keyPath));
}

std::optional<RegistryValue> TableRegistry::QueryValue(const QString& root,
                                                       const QString& keyPath,
                                                       const QString& valueName,
                                                       qsizetype bufferSize) const {
  // Looking up with constFind keeps a query for a missing key from adding it to the table.
  const auto key = keys_.constFind(KeyName(root, keyPath));
  if (key == keys_.constEnd()) return std::nullopt;
  const auto value = key->constFind(valueName.toCaseFolded());
  if (value == key->constEnd() || value->data.size() > bufferSize) return std::nullopt;
  return *value;
}

QStringList SystemRegistry::DefaultTools() {
  return {QStringLiteral("hardinfo"), QStringLiteral("kinfocenter"),
          QStringLiteral("gnome-system-monitor")};
}

SystemRegistry::SystemRegistry(QStringList tools, QStringList searchPaths)
    : tools_(std::move(tools)), searchPaths_(std::move(searchPaths)) {}

QString SystemRegistry::FindTool() const {
  for (const QString& tool : tools_) {
    // The list order is the preference: the first tool found wins even when later ones are
    // installed too.
    const QString path = QStandardPaths::findExecutable(tool, searchPaths_);
    if (!path.isEmpty()) return path;
  }
  return QString();
}

namespace {
bool IsToolKey(const QString& root, const QString& keyPath) {
  return root.compare(kLocalMachine, Qt::CaseInsensitive) == 0 &&
         keyPath.compare(kSystemInfoPathKey, Qt::CaseInsensitive) == 0;
}
}  // namespace

bool SystemRegistry::HasKey(const QString& root, const QString& keyPath) const {
  return IsToolKey(root, keyPath) && !FindTool().isEmpty();
}

std::optional<RegistryValue> SystemRegistry::QueryValue(const QString& root,
                                                        const QString& keyPath,
                                                        const QString& valueName,
                                                        qsizetype bufferSize) const {
  if (!IsToolKey(root, keyPath) ||
      valueName.compare(kSystemInfoPathValue, Qt::CaseInsensitive) != 0)
    return std::nullopt;
  const QString tool = FindTool();
  if (tool.isEmpty()) return std::nullopt;
  // Stored like a Windows string value: 8-bit text and a terminating NUL.
  QByteArray data = To8Bit(tool);
  data.append('\0');
  // The terminating NUL counts towards the size, so a path of 17 bytes needs a bufferSize of at
  // least 18.
  if (data.size() > bufferSize) return std::nullopt;
  return RegistryValue{RegistryType::String, data};
}

}  // namespace halvex
