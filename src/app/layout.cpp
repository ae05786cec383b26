/*
 * Turns designed positions and captions into Qt widgets at pixel positions. Twip values pass
 * through px() on their way to a widget, while fonts and label sizes are worked out from the
 * families installed on the running system. The label measures and paints the same widened
 * caption, so a label sized by placeAutoSize() holds what it draws. A line is a small transparent
 * widget whose bounding box comes from makeLine() and whose diagonal is chosen when it paints.
 */
#include "app/layout.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace rv::layout {

void place(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(px(left), px(top), px(width), px(height));
}

// The size is taken at this moment from sizeHint(), so text, font and margin must be set before
// the call; a later change does not resize the widget.
void placeAutoSize(QWidget* w, int left, int top) {
    w->adjustSize();
    w->move(px(left), px(top));
}

namespace {
const QStringList& cjkFallbacks() {
    static const QStringList list = {QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"),
                                     QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UMing CN"),
                                     QStringLiteral("Droid Sans Fallback")};
    return list;
}
} // namespace

QFont designFont(const QStringList& families, double pointSize, bool bold) {
    const QStringList installed = QFontDatabase::families();
    QStringList chosen;
    for (const QString& f : families)
        if (installed.contains(f, Qt::CaseInsensitive))
            chosen << f;
    // The fallbacks are added even when a requested family was found, so Qt can take a CJK glyph
    // from them that the first family lacks. With nothing installed from either list, the default
    // font's family stays.
    for (const QString& f : cjkFallbacks())
        if (installed.contains(f, Qt::CaseInsensitive))
            chosen << f;
    QFont font;
    if (!chosen.isEmpty())
        font.setFamilies(chosen);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

// Goes down in half points and stops at the first size that fits, or once the size is 6 points or
// less, even if the sample is still too big there. A font sized in pixels reports -1 points and
// comes back unchanged.
QFont fitFont(QFont font, const QString& sample, int width, int height) {
    while (font.pointSizeF() > 6.0) {
        const QFontMetrics m(font);
        if (m.horizontalAdvance(sample) <= width && m.height() <= height)
            break;
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    return font;
}

namespace {
class LineWidget : public QWidget {
public:
    LineWidget(QWidget* parent, bool descendingLeft) : QWidget(parent), descendingLeft_(descendingLeft) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 1));
        // Takes back the extra pixel makeLine() adds. A level line gets a widget 2 pixels high, so
        // this rectangle is 1 high, its top and bottom coincide and the line stays level.
        const QRect r = rect().adjusted(0, 0, -1, -1);
        if (descendingLeft_)
            p.drawLine(r.topRight(), r.bottomLeft());
        else
            p.drawLine(r.topLeft(), r.bottomRight());
    }

private:
    bool descendingLeft_;
};
} // namespace

DesignLabel::DesignLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

QString DesignLabel::shownText() const {
    QString shown = text();
    shown.replace(QLatin1Char(' '), QChar(0x2002));
    return shown;
}

QSize DesignLabel::sizeHint() const {
    if (!pixmap().isNull())
        return QLabel::sizeHint();
    const int m = 2 * margin();
    return fontMetrics().size(Qt::TextSingleLine, shownText()) + QSize(m, m);
}

// Keeps a Qt layout from squeezing the label below its full caption.
QSize DesignLabel::minimumSizeHint() const {
    return sizeHint();
}

void DesignLabel::paintEvent(QPaintEvent* event) {
    if (!pixmap().isNull() || text().isEmpty()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    style()->drawItemText(&p, contentsRect().adjusted(margin(), margin(), -margin(), -margin()), alignment(),
                          palette(), isEnabled(), shownText(), foregroundRole());
}

QWidget* makeLine(QWidget* parent, int x1, int y1, int x2, int y2) {
    // True when exactly one axis runs backwards. From (300, 0) to (0, 300) x falls and y grows, so
    // the line runs from top right to bottom left; swapping the two ends gives the same answer.
    const bool descendingLeft = (x2 < x1) != (y2 < y1);
    auto* line = new LineWidget(parent, descendingLeft);
    const int left = std::min(x1, x2), top = std::min(y1, y2);
    line->setGeometry(px(left), px(top), std::max(1, px(std::abs(x2 - x1))) + 1,
                      std::max(1, px(std::abs(y2 - y1))) + 1);
    return line;
}

} // namespace rv::layout
