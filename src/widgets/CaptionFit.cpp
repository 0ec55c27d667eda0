#include "widgets/CaptionFit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace halvex {
namespace {

QString& Family() {
  static QString family = QStringLiteral("Liberation Sans Narrow");
  return family;
}

QString WithoutMnemonic(QString text) {
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(u'&');
  text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  return text;
}

}  // namespace

QString FormFontFamily() { return Family(); }
void SetFormFontFamily(const QString& family) { Family() = family; }

int CaptionRoom(const QWidget& control) {
  if (auto* label = qobject_cast<const QLabel*>(&control)) return label->contentsRect().width();
  QStyle* style = control.style();
  if (qobject_cast<const QCheckBox*>(&control) || qobject_cast<const QRadioButton*>(&control)) {
    QStyleOptionButton option;
    option.initFrom(&control);
    const bool check = qobject_cast<const QCheckBox*>(&control) != nullptr;
    return style
        ->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents,
                         &option, &control)
        .width();
  }
  if (qobject_cast<const QPushButton*>(&control))
    return control.width() - 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &control) -
           2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &control);
  return control.width();
}

int CaptionWidth(const QWidget& control, const QString& caption) {
  return QFontMetrics(control.font()).horizontalAdvance(WithoutMnemonic(caption));
}

QList<QPair<const QWidget*, QString>> Captions(const QWidget& window,
                                               const QList<QPair<const QWidget*, QString>>& more) {
  QList<QPair<const QWidget*, QString>> captions;
  QList<QWidget*> controls = window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  // A plain widget groups controls (option buttons under their label).
  for (qsizetype i = 0; i < controls.size(); ++i)
    if (controls[i]->metaObject() == &QWidget::staticMetaObject)
      controls += controls[i]->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (const QWidget* control : controls) {
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(control))
      text = label->text();
    else if (auto* button = qobject_cast<const QAbstractButton*>(control))
      text = button->text();
    if (!text.isEmpty()) captions.append({control, text});
  }
  return captions + more;
}

QFont FormFont() {
  QFont font(FormFontFamily());
  font.setPixelSize(11);
  return font;
}

void FitFormFont(QWidget& window, const QFont& preferred,
                 const QList<QPair<const QWidget*, QString>>& more) {
  const auto fits = [&] {
    for (const auto& [control, caption] : Captions(window, more))
      if (CaptionWidth(*control, caption) > CaptionRoom(*control)) return false;
    return true;
  };
  for (const double scale : {1.0, 0.9, 0.8, 0.7}) {
    // The face's own width first: asking for 100 would widen a narrow face.
    for (const int stretch :
         {int(QFont::AnyStretch), int(QFont::SemiCondensed), int(QFont::Condensed)}) {
      QFont font(preferred);
      if (preferred.pixelSize() > 0)
        font.setPixelSize(std::max(1, qRound(preferred.pixelSize() * scale)));
      else
        font.setPointSizeF(preferred.pointSizeF() * scale);
      font.setStretch(stretch);
      window.setFont(font);
      if (fits()) return;
    }
  }
}

}  // namespace halvex
