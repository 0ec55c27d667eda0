#pragma once
// The form is laid out in pixels for a narrow 11-pixel font. Where that face
// is missing, the window takes the nearest font in which every caption still
// fits its control, rather than cutting "Ping TimeOut in ms" and its kin.

#include <QFont>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

namespace halvex {

// The narrow face the form asks for; a test may name a face that is missing.
QString FormFontFamily();
void SetFormFontFamily(const QString& family);

// The width a caption has inside its control (label, check box, option
// button or push button), and the width it needs in the control's font.
int CaptionRoom(const QWidget& control);
int CaptionWidth(const QWidget& control, const QString& caption);

// Every caption of `window`'s controls, plus `more` (captions that a control
// shows at other times).
QList<QPair<const QWidget*, QString>> Captions(
    const QWidget& window, const QList<QPair<const QWidget*, QString>>& more = {});

// The form's font: the narrow face at 11 pixels.
QFont FormFont();

// Sets on `window` the first font in which every caption fits: `preferred`,
// then condensed, then smaller ones.
void FitFormFont(QWidget& window, const QFont& preferred,
                 const QList<QPair<const QWidget*, QString>>& more = {});

}  // namespace halvex
