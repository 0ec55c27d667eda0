#include "app/ControlNames.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "ui_HalvexMain.h"

namespace halvex {
namespace {

// A plain QWidget is announced as a filler; the main window is a window.
QAccessibleInterface* MainWindowRole(const QString& className, QObject* object) {
  if (className == QLatin1String("halvex::HalvexMain") && object && object->isWidgetType())
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  return nullptr;
}

}  // namespace

QString NameFromLabel(const QLabel& label) {
  QString name = label.text();
  while (name.endsWith(u':') || name.endsWith(u' ')) name.chop(1);
  return name;
}

void NameFromBuddy(const QLabel& label) {
  if (QWidget* buddy = label.buddy()) buddy->setAccessibleName(NameFromLabel(label));
}

void NameMainWindowControls(QWidget& window, Ui::HalvexMain& ui) {
  static const bool installed = (QAccessible::installFactory(MainWindowRole), true);
  Q_UNUSED(installed);
  window.setAccessibleDescription(QStringLiteral("Pings one host and logs every outage"));

  const std::pair<QLabel*, QWidget*> buddies[] = {
      {ui.Label1, ui.IPList},       {ui.Label6, ui.HostIp},     {ui.Label11, ui.Bytes2Send},
      {ui.Label7, ui.TimeOut},      {ui.Label8, ui.DelayCount}, {ui.Label9, ui.GoodPing},
      {ui.Label10, ui.BadPing},     {ui.Label12, ui.PingRate},  {ui.Label2, ui.PingStatus},
      {ui.Label4, ui.MaxReplyTime}, {ui.Label15, ui.StartTime}, {ui.Label5, ui.StopTime},
  };
  for (const auto& [label, box] : buddies) {
    label->setBuddy(box);
    NameFromBuddy(*label);
  }

  // Controls without a label beside them, named by what they hold or do.
  const std::pair<QWidget*, const char*> names[] = {
      {ui.Percentage, "Failure rate"}, {ui.Data2Send, "Data byte"},
      {ui.UserName, "User name"},      {ui.SaveLogFile, "Choose log file"},
      {ui.FileSaved, "Open log file"}, {ui.Help, "About Halvex"},
      {ui.ExitButton, "Exit"},         {ui.Image1, "Halvex"},
  };
  for (const auto& [widget, name] : names) widget->setAccessibleName(QString::fromLatin1(name));
  ui.Data2Send->setAccessibleDescription(QStringLiteral("The constant byte, in hexadecimal"));
}

}  // namespace halvex
