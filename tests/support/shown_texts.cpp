/*
 * Measures captions in pixels against the space their widgets give them and gathers the texts a
 * widget shows, so that a test can find a text that is cut off or runs into a neighbour. Label
 * widths go through one helper that repeats the blank substitution of DesignLabel, so they match
 * what is painted. The probes only read the widgets and keep nothing between calls; an empty
 * optional, string or list means there is nothing to report.
 */
#include "support/shown_texts.h"

#include "app/frmMain.h"
#include "app/layout.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

namespace rv::test {

bool hasCjk(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Both ends of each range count. U+2002, which drawn() puts in for blanks, falls between
        // 0x11FF and 0x2E80 and so is not taken for CJK.
        if ((u >= 0x1100 && u <= 0x11FF) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7AF) ||
            (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

namespace {

// A caption as DesignLabel draws it: each blank half a CJK character wide.
QString drawn(const QLabel* l) {
    QString text = l->text();
    // A plain QLabel keeps its ordinary spaces. One character replaces one, so an index into the
    // result also fits the label's own text.
    if (dynamic_cast<const layout::DesignLabel*>(l))
        text.replace(QLatin1Char(' '), QChar(0x2002));
    return text;
}

} // namespace

std::optional<Fit> captionFit(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->text().isEmpty())
            return std::nullopt;
        const QString text = drawn(l);
        // The text reported is the label's own, while the width is that of the text as painted.
        return Fit{l->text(), l->fontMetrics().horizontalAdvance(text), l->contentsRect().width()};
    }
    if (auto* c = qobject_cast<const QCheckBox*>(w)) {
        const QStyle* s = c->style();
        // The style decides both parts: an indicator of 13 and a spacing of 6 make an 80 pixel
        // caption need 99 of the widget's full width.
        const int indicator = s->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, c) +
                              s->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, c);
        return Fit{c->text(), indicator + c->fontMetrics().horizontalAdvance(c->text()), c->width()};
    }
    if (auto* b = qobject_cast<const QPushButton*>(w)) {
        if (b->text().isEmpty())
            return std::nullopt;
        // The text is drawn into the button's contents rectangle, inside its frame and margins.
        QStyleOptionButton option;
        // Gives the option the button's rectangle and state, from which the style works out the
        // contents rectangle.
        option.initFrom(b);
        option.text = b->text();
        const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
        return Fit{b->text(), b->fontMetrics().horizontalAdvance(b->text()), contents.width()};
    }
    if (auto* g = qobject_cast<const QGroupBox*>(w)) {
        if (g->title().isEmpty())
            return std::nullopt;
        // The title starts a margin in from the frame's left edge and must end as far in from its right.
        QStyleOptionGroupBox option;
        option.initFrom(g);
        option.text = g->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect label =
            g->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, g);
        // The left margin counts twice: a title starting at 9 and 100 wide needs 118.
        return Fit{g->title(), 2 * label.left() + g->fontMetrics().horizontalAdvance(g->title()), g->width()};
    }
    return std::nullopt;
}

QString labelRunsInto(const QWidget* w) {
    auto* l = qobject_cast<const QLabel*>(w);
    if (!l || l->text().isEmpty() || !l->parentWidget() || !l->isVisible())
        return {};
    QString words = drawn(l);
    // Only a run of two blanks cuts the words, so a single space between words stays. A caption
    // that begins with the run is measured whole.
    if (const qsizetype blanks = words.indexOf(QString(2, QChar(0x2002))); blanks > 0)
        words.truncate(blanks);
    // In the parent's coordinates, as the siblings' geometry is.
    const int end = l->x() + l->contentsRect().left() + l->fontMetrics().horizontalAdvance(words);
    for (const QObject* o : l->parentWidget()->children()) {
        auto* s = qobject_cast<const QWidget*>(o);
        const bool box = qobject_cast<const QLineEdit*>(o) || qobject_cast<const QComboBox*>(o) ||
                         qobject_cast<const QAbstractButton*>(o);
        if (!box || !s->isVisible())
            continue;
        const QRect g = s->geometry();
        // A box counts when its left edge lies between the label's start and the end of the words,
        // and the two overlap in height.
        if (g.left() >= l->x() && g.left() < end && g.top() < l->geometry().bottom() &&
            g.bottom() > l->geometry().top())
            return s->objectName();
    }
    return {};
}

QStringList ownTexts(const QWidget* w) {
    QStringList out;
    if (w->isWindow())
        out << w->windowTitle();
    out << w->toolTip();
    if (auto* l = qobject_cast<const QLabel*>(w))
        out << l->text();
    else if (auto* b = qobject_cast<const QAbstractButton*>(w))
        out << b->text();
    else if (auto* g = qobject_cast<const QGroupBox*>(w))
        out << g->title();
    else if (auto* e = qobject_cast<const QLineEdit*>(w))
        out << e->placeholderText();
    else if (auto* c = qobject_cast<const QComboBox*>(w))
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
    // A null QString equals an empty one, so unset tooltips and titles drop out here.
    out.removeAll(QString());
    return out;
}

QString addressGapProblem(const frmMain& w) {
    const QLabel* label = w.Label2[7];
    const QString text = drawn(label);
    const QFontMetrics m = label->fontMetrics();
    // The blanks: the first run of two or more.
    const qsizetype gap = text.indexOf(QString(2, QChar(0x2002)));
    // Covers both -1, no run of blanks, and 0, no words in front of it.
    if (gap <= 0)
        return QStringLiteral("no blanks in \"%1\"").arg(label->text());
    qsizetype after = gap;
    while (after < text.size() && text[after] == QChar(0x2002))
        ++after;
    const int left = label->x() + label->contentsRect().left();
    const int wordsEnd = left + m.horizontalAdvance(text.left(gap));
    // Measured over the whole prefix, blanks included: with left at 10, words of 60 and blanks of
    // 80, the words end at 70 and the tail starts at 150.
    const int tailStart = left + m.horizontalAdvance(text.left(after));
    const int tailEnd = left + m.horizontalAdvance(text);
    const QRect first = w.txtSetID[0]->geometry();
    const QRect second = w.txtSetID[1]->geometry();
    if (wordsEnd > first.left())
        return QStringLiteral("\"%1\" runs into the first box (%2 > %3)")
            .arg(text.left(gap))
            .arg(wordsEnd)
            .arg(first.left());
    if (after == text.size())
        return {};
    // QRect::right() is the last column inside the box, so a tail starting on it still overlaps.
    if (tailStart <= first.right())
        return QStringLiteral("\"%1\" starts under the first box (%2 <= %3)")
            .arg(text.mid(after))
            .arg(tailStart)
            .arg(first.right());
    if (tailEnd > second.left())
        return QStringLiteral("\"%1\" runs into the second box (%2 > %3)")
            .arg(text.mid(after))
            .arg(tailEnd)
            .arg(second.left());
    return {};
}

} // namespace rv::test
