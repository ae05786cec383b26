#pragma once
// Places controls at their designed positions, given in twips (15 twips are one pixel at 96 dpi).

#include <QFont>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace rv::layout {

constexpr int kTwipsPerPixel = 15;
constexpr int px(int twips) {
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}

// Left, top, width, height in twips, within the parent.
void place(QWidget* w, int left, int top, int width, int height);
// Left, top in twips; the widget keeps the size of its contents (labels sized to their text).
void placeAutoSize(QWidget* w, int left, int top);

// A font from the first family of `families` that the system has, else the first CJK family found.
QFont designFont(const QStringList& families, double pointSize, bool bold = false);
// Shrinks `font` until `sample` fits into `width` x `height` pixels (for substitutes wider than the design).
QFont fitFont(QFont font, const QString& sample, int width, int height);

// A label that shows each blank of its caption half a CJK character wide, as the designed font did,
// so that captions aligned with blanks ("将地址       改为", "温     度") keep their look with any
// substitute font. text() is the caption unchanged.
class DesignLabel : public QLabel {
public:
    explicit DesignLabel(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString shownText() const;
};

// A straight line from (x1, y1) to (x2, y2), twips in the parent.
QWidget* makeLine(QWidget* parent, int x1, int y1, int x2, int y2);

} // namespace rv::layout
