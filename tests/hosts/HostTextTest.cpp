// The host box's text rule on its own: an inserted text is cut at its
// first line break and no control character stays.
#include <gtest/gtest.h>

#include "hosts/HostText.h"
#include "log/QtPrinters.h"

namespace halvex {
namespace {

TEST(HostText, LineBreaksAndControlsAreKnown) {
  for (const char16_t c : {u'\n', u'\r', u'\v', u'\f', u'\u0085', u'\u2028', u'\u2029'}) {
    EXPECT_TRUE(IsLineBreak(QChar(c))) << int(c);
    EXPECT_TRUE(IsHostControl(QChar(c))) << int(c);
  }
  for (const char16_t c : {u'\0', u'\t', u'\x1b', u'\x7f', u'\u009b'})
    EXPECT_TRUE(IsHostControl(QChar(c))) << int(c);
  for (const char16_t c : {u' ', u'a', u'.', u'\u00a0', u'\u00f6', u'\u4f8b'}) {
    EXPECT_FALSE(IsHostControl(QChar(c))) << int(c);
    EXPECT_FALSE(IsLineBreak(QChar(c))) << int(c);
  }
}

struct EditCase {
  const char* before;
  const char* after;
  int cursor;
  const char* text;
  int newCursor;
};

TEST(HostText, CleanEditKeepsTheInsertedTextUpToItsFirstLineBreak) {
  const EditCase cases[] = {
      {"", "127.0.0.1\nLast Halvex", 22, "127.0.0.1", 9},
      {"", "a\r\nb", 4, "a", 1},
      {"ab", "aX\nYb", 4, "aXb", 2},     // pasted between a and b
      {"ab", "ab\033c", 4, "abc", 3},    // no line break: controls dropped
      {"aa", "aa\naa", 5, "aa", 2},      // repeated text, cut where the paste was
      {"x", "\x1b", 1, "", 0},           // the whole text replaced by a control
      {"host", "h\tost", 2, "host", 1},  // a tab typed or set in the middle
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.after);
    const HostBoxEdit edit = CleanHostBoxEdit(c.before, c.after, c.cursor);
    EXPECT_EQ(edit.text, QString::fromUtf8(c.text));
    EXPECT_EQ(edit.cursor, c.newCursor);
  }
}

}  // namespace
}  // namespace halvex
