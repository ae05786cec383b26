#pragma once
// The operator port: the one place where a batch works the designed window, and only as an operator
// would. It reads the window's state a batch may not start in, selects a sensor's list entry as a click
// would, types a step's texts into the designed boxes and runs the step's designed handler, one
// command at a time; the message boxes that handler raises go to the step (MessageCapture, for that
// call only). Around a batch it keeps the boxes the batch touches and the list's selection, and puts
// them back as the operator left them.

#include "batch/batch.h"

#include <QColor>
#include <QString>
#include <functional>
#include <vector>

class QLineEdit;

namespace rv {

class frmMain;

class BatchOperator {
public:
    explicit BatchOperator(frmMain& window);

    // What the window is doing now, as far as a batch may start.
    batch::Conditions conditions() const;
    // Shows a message box of the designed window's own.
    void tell(const QString& text) const;

    // Keeps the boxes a batch of `op` types into or that its replies write, and the selected entry.
    void keep(batch::Operation op);
    // Puts back what keep() kept; nothing when nothing is kept.
    void putBack();

    // Runs one step: its peer's entry selected, its boxes typed, its handler run. The handler's message
    // boxes go to `message`. False, and nothing done, when the list has no entry for the peer.
    bool run(const batch::Step& step, const std::function<void(const QString& text)>& message);

private:
    QLineEdit* boxOf(const batch::BoxRef& ref) const;

    struct Kept {
        QLineEdit* box;
        QString text;
        QColor color;
    };
    frmMain& window_;
    std::vector<Kept> kept_;
    QString selected_; // the entry selected before the batch; empty: none
    bool keeping_ = false;
};

} // namespace rv
