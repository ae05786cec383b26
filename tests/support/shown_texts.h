#pragma once
// Probes of what widgets show, for the tests of the interface languages: CJK characters, whether a
// caption fits its widget at the widget's font, and the change-address caption's gap.

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace rv {
class frmMain;
}

namespace rv::test {

// A Chinese, Japanese or Korean character (ideographs, kana, hangul, CJK and full-width punctuation).
bool hasCjk(const QString& text);

// A caption against its widget: the pixels its text takes at the widget's font, and the pixels the
// widget gives it (labels, buttons, check boxes, group-box titles).
struct Fit {
    QString text;
    int needed = 0;
    int room = 0;
};
std::optional<Fit> captionFit(const QWidget* w);

// A label shown whose words run into a box or button shown beside it on its right (the words before a
// caption's blanks, where a box stands in them): what it runs into, else empty.
QString labelRunsInto(const QWidget* w);

// The texts a widget shows of its own: caption or title, tooltip, placeholder, window title, the items
// of a combo box.
QStringList ownTexts(const QWidget* w);

// The change-address caption with its boxes in the blanks: the words before the blanks must end left
// of the first box, those after must start right of it and end left of the second. Empty when so,
// else what is wrong.
QString addressGapProblem(const frmMain& w);

} // namespace rv::test
