#include "app/placement.h"

#include <algorithm>
#include <optional>
#include <tuple>

namespace rv {

namespace {

qint64 area(const QRect& r) {
    return r.isEmpty() ? 0 : qint64(r.width()) * r.height();
}

qint64 overlap(const QRect& a, const QRect& b) {
    return area(a & b);
}

int clampTo(int v, int lo, int hi) {
    return std::max(lo, std::min(v, hi));
}

// The largest step in [0, most] for which `grown(step)` covers no more of `main` than step 0 does
// (the covered part only grows with the step, so a bisection finds it).
template <class Grown> int freeGrowth(int most, const QRect& main, Grown grown) {
    const qint64 base = overlap(grown(0), main);
    int lo = 0;
    int hi = std::max(0, most);
    while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        if (overlap(grown(mid), main) == base)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// `r` grown inside `room`, up to `preferred`, on each side as far as it covers no more of `main`.
QRect grownAway(QRect r, const QRect& room, QSize preferred, const QRect& main) {
    int d = freeGrowth(std::min(preferred.width() - r.width(), room.right() - r.right()), main,
                       [&](int s) { return r.adjusted(0, 0, s, 0); });
    r.adjust(0, 0, d, 0);
    d = freeGrowth(std::min(preferred.width() - r.width(), r.left() - room.left()), main,
                   [&](int s) { return r.adjusted(-s, 0, 0, 0); });
    r.adjust(-d, 0, 0, 0);
    d = freeGrowth(std::min(preferred.height() - r.height(), room.bottom() - r.bottom()), main,
                   [&](int s) { return r.adjusted(0, 0, 0, s); });
    r.adjust(0, 0, 0, d);
    d = freeGrowth(std::min(preferred.height() - r.height(), r.top() - room.top()), main,
                   [&](int s) { return r.adjusted(0, -s, 0, 0); });
    r.adjust(0, -d, 0, 0);
    return r;
}

} // namespace

MonitorPlacement placeMonitor(const QRect& mainFrame, const QRect& available, QSize preferred,
                              const QList<QRect>& keepClear, QSize smallest, QSize minimum) {
    using Side = MonitorPlacement::Side;
    const QRect& avail = available;
    const QSize least = minimum.expandedTo(smallest).boundedTo(avail.size());
    const QSize most = preferred.expandedTo(least).boundedTo(avail.size());

    auto clear = [&](const QRect& r) {
        return std::none_of(keepClear.begin(), keepClear.end(),
                            [&](const QRect& k) { return r.intersects(k); });
    };
    auto roomy = [&](const QRect& free) {
        return free.width() >= least.width() && free.height() >= least.height();
    };

    // 1. Beside: the free strip between the main window and the screen's edge.
    {
        const QRect right =
            QRect(QPoint(mainFrame.right() + 1 + kMonitorGap, avail.top()), avail.bottomRight()) & avail;
        if (roomy(right)) {
            const QSize s = most.boundedTo(right.size());
            const QRect r(right.left(),
                          clampTo(mainFrame.top(), right.top(), right.bottom() + 1 - s.height()), s.width(),
                          s.height());
            if (clear(r))
                return {r, Side::Right};
        }
        const QRect left =
            QRect(avail.topLeft(), QPoint(mainFrame.left() - 1 - kMonitorGap, avail.bottom())) & avail;
        if (roomy(left)) {
            const QSize s = most.boundedTo(left.size());
            const QRect r(left.right() + 1 - s.width(),
                          clampTo(mainFrame.top(), left.top(), left.bottom() + 1 - s.height()), s.width(),
                          s.height());
            if (clear(r))
                return {r, Side::Left};
        }
        const QRect below =
            QRect(QPoint(avail.left(), mainFrame.bottom() + 1 + kMonitorGap), avail.bottomRight()) & avail;
        if (roomy(below)) {
            const QSize s = most.boundedTo(below.size());
            const QRect r(clampTo(mainFrame.left(), below.left(), below.right() + 1 - s.width()), below.top(),
                          s.width(), s.height());
            if (clear(r))
                return {r, Side::Below};
        }
    }

    // Lower is better: the shortfall below the minimum size (or the covered part of the kept-clear
    // rectangles), then the covered part of the main window, then larger, further right, higher.
    using Score = std::tuple<qint64, qint64, qint64, int, int>;
    auto score = [&](qint64 first, const QRect& r) {
        return Score{first, overlap(r, mainFrame), -area(r), -(r.left() + r.right()), r.top() + r.bottom()};
    };
    std::optional<std::pair<Score, QRect>> best;
    auto consider = [&](const Score& s, const QRect& r) {
        if (!best || s < best->first)
            best.emplace(s, r);
    };

    // 2 and 3. Over the main window: every free room between the kept-clear rectangles and the screen's
    // edges (their edges bound the maximal ones), a monitor in each of its corners, grown away. A room
    // smaller than the minimum serves when no other does, down to half the minimum.
    const QSize floor = (minimum / 2).expandedTo(smallest).boundedTo(least);
    QList<int> lefts{avail.left()}, rights{avail.right()}, tops{avail.top()}, bottoms{avail.bottom()};
    for (const QRect& b : keepClear) {
        lefts.append(b.right() + 1);
        rights.append(b.left() - 1);
        tops.append(b.bottom() + 1);
        bottoms.append(b.top() - 1);
    }
    for (int l : lefts)
        for (int r : rights)
            for (int t : tops)
                for (int b : bottoms) {
                    const QRect room = QRect(QPoint(l, t), QPoint(r, b)) & avail;
                    if (room.width() < floor.width() || room.height() < floor.height() || !clear(room))
                        continue;
                    const QSize small = least.boundedTo(room.size());
                    const QSize large = most.boundedTo(room.size());
                    const qint64 shortfall = area(QRect(QPoint(), least)) - area(QRect(QPoint(), small));
                    for (int w : {small.width(), large.width()})
                        for (int h : {small.height(), large.height()})
                            for (int x : {room.left(), room.right() + 1 - w})
                                for (int y : {room.top(), room.bottom() + 1 - h}) {
                                    const QRect m = grownAway(QRect(x, y, w, h), room, most, mainFrame);
                                    consider(score(shortfall, m), m);
                                }
                }
    if (best)
        return {best->second, std::get<0>(best->first) == 0 ? Side::Over : Side::Squeezed};

    // 4. No clear room of half the minimum: the minimum size where it covers least of the kept-clear
    // rectangles.
    QList<int> xs{avail.left(), avail.right() + 1 - least.width(),
                  mainFrame.left() - kMonitorGap - least.width(), mainFrame.right() + 1 + kMonitorGap};
    QList<int> ys{avail.top(), avail.bottom() + 1 - least.height(),
                  mainFrame.top() - kMonitorGap - least.height(), mainFrame.bottom() + 1 + kMonitorGap};
    for (const QRect& b : keepClear) {
        xs << b.right() + 1 << b.left() - least.width();
        ys << b.bottom() + 1 << b.top() - least.height();
    }
    for (int x : xs)
        for (int y : ys) {
            const QRect m(clampTo(x, avail.left(), avail.right() + 1 - least.width()),
                          clampTo(y, avail.top(), avail.bottom() + 1 - least.height()), least.width(),
                          least.height());
            qint64 kept = 0;
            for (const QRect& k : keepClear)
                kept += overlap(m, k);
            consider(score(kept, m), m);
        }
    return {best->second, Side::Covering};
}

} // namespace rv
