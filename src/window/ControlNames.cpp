#include "window/ControlNames.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

#include "ui_HalvexMain.h"
#include "widgets/NamedComboBox.h"

namespace halvex {
namespace {

const char* const kGroupProperty = "halvexGroup";

// A plain QWidget is announced as a filler; the main window is a window,
// and a group of option buttons a grouping.
QAccessibleInterface* MainWindowRole(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  if (className == QLatin1String("halvex::HalvexMain"))
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  if (className == QLatin1String("QWidget") && object->property(kGroupProperty).toBool())
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
  return nullptr;
}

// Puts `members` into one invisible group that `label` names: a screen
// reader then hears the label's text as the group of the option buttons.
// The members keep their place on the window, their order and their look.
void GroupUnderLabel(QLabel& label, const QList<QWidget*>& members, QWidget* above) {
  QWidget& window = *members.first()->parentWidget();
  QRect area;
  for (QWidget* member : members) area |= member->geometry();
  auto* group = new QWidget(&window);
  group->setObjectName(label.objectName() + QStringLiteral("Group"));
  group->setProperty(kGroupProperty, true);
  group->setGeometry(area);
  QWidget* before = members.first()->previousInFocusChain();
  QWidget* after = members.last()->nextInFocusChain();
  for (QWidget* member : members) {
    const QPoint place = member->pos() - area.topLeft();
    member->setParent(group);
    member->move(place);
    member->show();
  }
  // Where the group reaches under a neighbour, the neighbour stays on top.
  if (above) group->stackUnder(above);
  group->show();
  QWidget::setTabOrder(before, members.first());
  for (qsizetype i = 1; i < members.size(); ++i) QWidget::setTabOrder(members[i - 1], members[i]);
  QWidget::setTabOrder(members.last(), after);
  label.setBuddy(group);
  NameFromBuddy(label);
}

}  // namespace

QString NameFromLabel(const QLabel& label) {
  QString name = label.text();
  while (name.endsWith(u':') || name.endsWith(u' ')) name.chop(1);
  return name;
}

void NameFromBuddy(const QLabel& label) {
  QWidget* buddy = label.buddy();
  if (!buddy) return;
  buddy->setAccessibleName(NameFromLabel(label));
  // The text field inside an editable combo box is what takes the typing.
  if (auto* box = qobject_cast<QComboBox*>(buddy); box && box->lineEdit())
    box->lineEdit()->setAccessibleName(NameFromLabel(label));
}

void NameMainWindowControls(QWidget& window, Ui::HalvexMain& ui) {
  static const bool installed = (QAccessible::installFactory(MainWindowRole), true);
  Q_UNUSED(installed);
  UseNamedComboBoxes();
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

  GroupUnderLabel(*ui.Label14, {ui.DataType0, ui.DataType1}, ui.Data2Send);
}

}  // namespace halvex
