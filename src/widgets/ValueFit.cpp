#include "widgets/ValueFit.h"

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

namespace halvex {
namespace {

// QLineEdit keeps this many pixels free on either side of its text.
constexpr int kLineEditMargin = 2;

QFont Scaled(const QFont& preferred, double scale, int stretch) {
  QFont font(preferred);
  if (preferred.pixelSize() > 0)
    font.setPixelSize(std::max(1, int(preferred.pixelSize() * scale)));
  else
    font.setPointSizeF(preferred.pointSizeF() * scale);
  font.setStretch(stretch);
  return font;
}

}  // namespace

int ValueRoom(const QLineEdit& box) {
  QStyleOptionFrame option;
  option.initFrom(&box);
  option.rect = box.contentsRect();
  option.lineWidth =
      box.hasFrame() ? box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &box) : 0;
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  if (box.isReadOnly()) option.state |= QStyle::State_ReadOnly;
  const QRect contents = box.style()->subElementRect(QStyle::SE_LineEditContents, &option, &box);
  const QMargins margins = box.textMargins();
  return contents.width() - margins.left() - margins.right() - 2 * kLineEditMargin;
}

int ValueWidth(const QFont& font, const QString& text) {
  const QFontMetrics metrics(font);
  // The bearings and the cursor's pixel, as the line edit adds them.
  return std::max(0, -metrics.minLeftBearing()) + metrics.horizontalAdvance(text) + 1 +
         std::max(0, -metrics.minRightBearing());
}

void FitValueFont(QLineEdit& box) {
  const QFont preferred = box.parentWidget() ? box.parentWidget()->font() : QFont();
  const int room = ValueRoom(box);
  QFont chosen = preferred;
  bool fits = ValueWidth(preferred, box.text()) <= room;
  // The face's own width first, then narrower, then smaller down to a
  // half; past that the smallest is kept.
  for (const double scale : {1.0, 0.9, 0.8, 0.7, 0.6, 0.5}) {
    for (const int stretch :
         {int(QFont::AnyStretch), int(QFont::SemiCondensed), int(QFont::Condensed)}) {
      if (fits) break;
      chosen = Scaled(preferred, scale, stretch);
      fits = ValueWidth(chosen, box.text()) <= room;
    }
  }
  if (box.font() != chosen) box.setFont(chosen);
}

void KeepValueWhole(QLineEdit& box) {
  QObject::connect(&box, &QLineEdit::textChanged, &box, [&box] { FitValueFont(box); });
  FitValueFont(box);
}

}  // namespace halvex
