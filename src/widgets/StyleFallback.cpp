#include "widgets/StyleFallback.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <algorithm>
#include <cstdlib>

namespace halvex {
namespace {

// Paints a button face of the control's size with its palette and tells
// whether its middle shows the palette's hue: a style that keeps its own
// grey shows none.
bool PaintsButtonFill(const QPushButton& button) {
  QStyleOptionButton option;
  option.initFrom(&button);
  option.state |= QStyle::State_Raised;
  option.rect = QRect(QPoint(0, 0), button.size());
  QImage face(button.size(), QImage::Format_RGB32);
  face.fill(Qt::black);
  {
    QPainter painter(&face);
    button.style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, &button);
  }
  const QColor wanted = button.palette().color(QPalette::Button);
  const QColor seen = face.pixelColor(face.rect().center());
  if (wanted.hsvSaturation() < 32) return true;  // a grey is any style's grey
  const int hueGap = std::abs(seen.hsvHue() - wanted.hsvHue());
  return seen.hsvSaturation() >= 32 && std::min(hueGap, 360 - hueGap) <= 20;
}

}  // namespace

bool StyleDrawsAsFormed(const QWidget& control) {
  if (qobject_cast<const QComboBox*>(&control) || qobject_cast<const QLineEdit*>(&control))
    return control.sizeHint().height() <= control.height();
  if (auto* button = qobject_cast<const QPushButton*>(&control))
    return button->autoFillBackground() || button->testAttribute(Qt::WA_SetPalette)
               ? PaintsButtonFill(*button)
               : true;
  return true;
}

void DrawAsFormed(QWidget& control) {
  if (!StyleDrawsAsFormed(control)) DrawByFusion(control);
}

void DrawByFusion(QWidget& control) {
  if (control.style()->name().compare(u"fusion", Qt::CaseInsensitive) == 0) return;
  QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
  if (!fusion) return;
  fusion->setParent(&control);  // the widget does not own its style
  control.setStyle(fusion);
}

}  // namespace halvex
