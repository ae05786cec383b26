#include "app/painting.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionFrame>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <vector>

namespace rv {

void limitPaintHelpers() {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(1);
    // A thread needs descriptors when it starts (its event wake-up); one started later, after an idle
    // helper expired, may find none left while sensors hold them all. So the helper starts now and
    // never expires.
    pool->setExpiryTimeout(-1);
    pool->start([] {});
}

namespace {

const char* const kBackdropName = "rv_backdrop";
const char* const kPacerName = "rv_pacer";

// The copy of what lies under one box, and the watch over what it was taken from.
class Backdrop : public QObject {
public:
    explicit Backdrop(QWidget* box) : QObject(box), box_(box) {
        setObjectName(QLatin1String(kBackdropName));
        box->setAttribute(Qt::WA_OpaquePaintEvent);
        box->installEventFilter(this);
        for (QWidget* w = box->parentWidget(); w; w = w->parentWidget())
            watch(w);
    }
    ~Backdrop() override {
        for (const QPointer<QWidget>& w : watched_)
            if (w)
                w->removeEventFilter(this);
        if (box_) {
            box_->removeEventFilter(this);
            box_->setAttribute(Qt::WA_OpaquePaintEvent, false);
            box_->update();
        }
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o != box_) {
            // What is under the box painted there (it changed, or was shown or uncovered): take it again.
            if (e->type() == QEvent::Paint && !taking_ &&
                static_cast<QPaintEvent*>(e)->region().intersects(rectIn(static_cast<QWidget*>(o))))
                stale_ = true;
            return false;
        }
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ParentChange:
            stale_ = true;
            break;
        case QEvent::Paint: {
            if (stale_ || copy_.isNull())
                take();
            // A line edit drawing its panel through the panel style paints the copy with the panel.
            if (!panelStyled()) {
                QPainter p(box_);
                p.drawPixmap(0, 0, copy_);
            }
            break;
        }
        default:
            break;
        }
        return false;
    }

public:
    // The box's panel over the copy, as `base` draws it for `option`: drawn once over the copy and kept
    // for as long as the copy and what the panel is drawn from stay the same.
    void drawPanel(const QStyle* base, const QStyleOption* option, QPainter* painter) {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (!frame || copy_.isNull() || option->rect != box_->rect()) {
            painter->drawPixmap(0, 0, copy_);
            base->drawPrimitive(QStyle::PE_PanelLineEdit, option, painter, box_);
            return;
        }
        PanelKey key(*frame);
        if (panel_.isNull() || panelFrom_ != copies_ || !(key == panelKey_)) {
            panel_ = copy_;
            QPainter p(&panel_);
            base->drawPrimitive(QStyle::PE_PanelLineEdit, option, &p, box_);
            p.end();
            panelKey_ = std::move(key);
            panelFrom_ = copies_;
        }
        painter->drawPixmap(0, 0, panel_);
    }

private:
    // What a line edit's panel is drawn from: all of its style option but the text's colour, which
    // the panel does not show and the handlers change.
    struct PanelKey {
        PanelKey() = default;
        explicit PanelKey(const QStyleOptionFrame& o)
            : size(o.rect.size()), state(o.state), direction(o.direction), lineWidth(o.lineWidth),
              midLineWidth(o.midLineWidth), features(o.features), shape(o.frameShape), palette(o.palette) {
            for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                palette.setColor(group, QPalette::Text, Qt::black);
        }
        bool operator==(const PanelKey&) const = default;
        QSize size;
        QStyle::State state;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        int lineWidth = 0;
        int midLineWidth = 0;
        QStyleOptionFrame::FrameFeatures features;
        QFrame::Shape shape = QFrame::NoFrame;
        QPalette palette;
    };

    bool panelStyled() const;

    void watch(QWidget* w) {
        for (const QPointer<QWidget>& known : watched_)
            if (known == w)
                return;
        watched_.emplace_back(w);
        w->installEventFilter(this);
    }

    // The box's rectangle in the coordinates of `w`, a widget of the same window.
    QRect rectIn(const QWidget* w) const {
        return {box_->mapTo(box_->window(), QPoint()) - w->mapTo(w->window(), QPoint()), box_->size()};
    }

    // Paints the box's rectangle as the window would without the box and what is above it: each
    // ancestor from the window down, and at every level the visible siblings below the way down.
    void take() {
        taking_ = true;
        const qreal ratio = box_->devicePixelRatioF();
        QPixmap copy(box_->size() * ratio);
        copy.setDevicePixelRatio(ratio);
        // Opaque, as the window's background under it is: the box then paints the copy as a plain
        // copy of pixels instead of blending it.
        copy.fill(box_->window()->palette().color(QPalette::Window));
        QPainter p(&copy);
        // `w`'s part of the box's rectangle, painted where it lies in the box.
        auto paint = [&](QWidget* w, QWidget::RenderFlags flags) {
            const QRect under = rectIn(w);
            const QRect part = under & w->rect();
            if (!part.isEmpty())
                w->render(&p, part.topLeft() - under.topLeft(), QRegion(part), flags);
        };
        std::vector<QWidget*> chain; // box_, its parent, ..., the window
        for (QWidget* w = box_; w; w = w->isWindow() ? nullptr : w->parentWidget())
            chain.push_back(w);
        for (std::size_t level = chain.size() - 1; level > 0; --level) {
            QWidget* ancestor = chain[level];
            QWidget* next = chain[level - 1];
            paint(ancestor, ancestor->isWindow() ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
            const QRect under = rectIn(ancestor);
            for (QObject* o : ancestor->children()) {
                if (o == next)
                    break;
                auto* sibling = qobject_cast<QWidget*>(o);
                if (!sibling || sibling->isWindow() || !sibling->isVisible() ||
                    !sibling->geometry().intersects(under))
                    continue;
                watch(sibling);
                paint(sibling, QWidget::DrawChildren);
            }
        }
        p.end();
        copy_ = copy;
        ++copies_;
        stale_ = false;
        taking_ = false;
    }

    QPointer<QWidget> box_;
    std::vector<QPointer<QWidget>> watched_;
    QPixmap copy_;
    int copies_ = 0; // copies taken so far
    QPixmap panel_;  // the copy with the box's panel over it
    PanelKey panelKey_;
    int panelFrom_ = -1; // the copy it was drawn over
    bool stale_ = true;
    bool taking_ = false;
};

const char* const kPanelStyleName = "rv_panel_style";

// The application's style for the line edits that paint over a backdrop, but for their panel, which
// comes from the backdrop: the style draws a line edit's rounded frame anew on every paint, and its
// text is all that changes.
class PanelStyle : public QProxyStyle {
public:
    explicit PanelStyle(QStyle* base) : QProxyStyle(base) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        Backdrop* backdrop =
            element == PE_PanelLineEdit && widget
                ? widget->findChild<Backdrop*>(QLatin1String(kBackdropName), Qt::FindDirectChildrenOnly)
                : nullptr;
        if (backdrop)
            backdrop->drawPanel(baseStyle(), option, painter);
        else
            QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

bool Backdrop::panelStyled() const {
    return qobject_cast<QLineEdit*>(box_) && box_->style()->objectName() == QLatin1String(kPanelStyleName);
}

// The window's panel style, made with its first line edit (null when the application's style cannot
// be made again, or style sheets style the widgets).
QStyle* panelStyleFor(QWidget* window) {
    if (auto* made = window->findChild<QStyle*>(QLatin1String(kPanelStyleName), Qt::FindDirectChildrenOnly))
        return made;
    if (!qApp->styleSheet().isEmpty())
        return nullptr;
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    if (!base)
        return nullptr;
    auto* style = new PanelStyle(base);
    style->setObjectName(QLatin1String(kPanelStyleName));
    style->setParent(window);
    return style;
}

class QuietScrollBar : public QScrollBar {
public:
    QuietScrollBar() : QScrollBar(Qt::Vertical) {}

protected:
    void sliderChange(SliderChange change) override {
        // The steps show only in the slider's length; over an empty range the slider fills the groove.
        if (change == SliderStepsChange && minimum() == maximum())
            return;
        QScrollBar::sliderChange(change);
    }
};

// Holds back the window's update requests and sends one when the delay ends.
class UpdatePacer : public QObject {
public:
    explicit UpdatePacer(QWidget* window) : QObject(window), window_(window) {
        setObjectName(QLatin1String(kPacerName));
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] {
            releasing_ = true;
            released_.start();
            QEvent update(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(window_, &update);
            releasing_ = false;
        });
        window->installEventFilter(this);
    }

    void releaseAtEndOfPass() {
        // A zero timer is due in the next pass, after what this pass still has to do.
        if (timer_.isActive() && (!released_.isValid() || released_.hasExpired(kPaintDelayMs)))
            timer_.start(0);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != window_ || e->type() != QEvent::UpdateRequest || releasing_)
            return false;
        if (!timer_.isActive())
            timer_.start(kPaintDelayMs);
        return true;
    }

private:
    QWidget* window_;
    QTimer timer_;
    QElapsedTimer released_; // since the last paint it let through
    bool releasing_ = false;
};

} // namespace

void paceUpdates(QWidget* window) {
    new UpdatePacer(window);
}

void paintAtEndOfPass(QWidget* window) {
    if (auto* pacer = window->findChild<UpdatePacer*>(QLatin1String(kPacerName), Qt::FindDirectChildrenOnly))
        pacer->releaseAtEndOfPass();
}

void paintOverBackdrop(QWidget* box) {
    if (box->findChild<Backdrop*>(QLatin1String(kBackdropName), Qt::FindDirectChildrenOnly))
        return;
    new Backdrop(box);
    if (qobject_cast<QLineEdit*>(box) && !box->testAttribute(Qt::WA_SetStyle))
        if (QStyle* style = panelStyleFor(box->window()))
            box->setStyle(style);
}

void removeBackdrop(QWidget* box) {
    auto* backdrop = box->findChild<Backdrop*>(QLatin1String(kBackdropName), Qt::FindDirectChildrenOnly);
    if (!backdrop)
        return;
    if (box->style()->objectName() == QLatin1String(kPanelStyleName))
        box->setStyle(nullptr);
    delete backdrop;
}

QScrollBar* quietScrollBar() {
    return new QuietScrollBar;
}

} // namespace rv
