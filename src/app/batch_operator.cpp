/*
 * Works the designed window on behalf of a batch. A batch calls keep() first, then run() for each
 * step, then putBack(); kept_, selected_ and keeping_ carry the saved state from the first to the
 * last. keep() and run() both turn the batch's box references into widgets through boxOf(). What a
 * step achieved is not in run()'s return value, which tells only whether the peer was found in the
 * list.
 */
#include "app/batch_operator.h"

#include "app/frmMain.h"
#include "app/message_capture.h"
#include "batch/batch.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>

namespace rv {

BatchOperator::BatchOperator(frmMain& window) : window_(window) {}

batch::Conditions BatchOperator::conditions() const {
    // Timer2 counts only with a positive interval, Timer1 by its enabled state alone. The values
    // are filled in by position, so their order must match the fields of batch::Conditions.
    return {window_.Timer2->Enabled() && window_.Timer2->Interval() > 0, window_.Timer1->Enabled(),
            window_.Check1->isChecked()};
}

void BatchOperator::tell(const QString& text) const {
    window_.MsgBox(text);
}

QLineEdit* BatchOperator::boxOf(const batch::BoxRef& ref) const {
    // A negative index turns into a huge unsigned one, fails the size checks below and gives null,
    // which the callers skip.
    const auto i = static_cast<std::size_t>(ref.index);
    switch (ref.box) {
    case batch::Box::StationID:
        return window_.txtStationID;
    case batch::Box::FunID:
        return window_.txtFunID;
    case batch::Box::StartID:
        return window_.txtStartID;
    case batch::Box::DataLength:
        return window_.txtDataLength;
    case batch::Box::SetValue:
        return i < window_.txtsetValue.size() ? window_.txtsetValue[i] : nullptr;
    case batch::Box::SetID:
        return i < window_.txtSetID.size() ? window_.txtSetID[i] : nullptr;
    case batch::Box::Value:
        return i < window_.txtValue.size() ? window_.txtValue[i] : nullptr;
    }
    return nullptr;
}

void BatchOperator::keep(batch::Operation op) {
    kept_.clear();
    for (const batch::BoxRef& ref : batch::boxesTouched(op))
        if (QLineEdit* box = boxOf(ref))
            kept_.push_back({box, box->text(), window_.textColor(box)});
    // A value box may already be in the list from the loop above. The second copy does no harm, as
    // both are read before a step types anything.
    for (QLineEdit* box : window_.txtValue)
        kept_.push_back({box, box->text(), window_.textColor(box)});
    const QList<QListWidgetItem*> selected = window_.List1->selectedItems();
    // Kept as text rather than as an item pointer, since the entry may leave the list while the
    // batch runs.
    selected_ = selected.isEmpty() ? QString() : selected.first()->text();
    keeping_ = true;
}

void BatchOperator::putBack() {
    if (!keeping_)
        return;
    // Cleared first, so that a further call without a new keep() changes nothing.
    keeping_ = false;
    for (const Kept& k : kept_) {
        k.box->setText(k.text);
        window_.setTextColor(k.box, k.color);
    }
    kept_.clear();
    const QList<QListWidgetItem*> back = selected_.isEmpty()
                                             ? QList<QListWidgetItem*>{}
                                             : window_.List1->findItems(selected_, Qt::MatchExactly);
    // If the operator's entry has gone, or there was none, nothing stays selected, rather than the
    // sensor of the batch's last step.
    if (back.isEmpty()) {
        window_.List1->clearSelection();
        window_.List1->setCurrentItem(nullptr);
    } else {
        window_.List1->setCurrentItem(back.first(), QItemSelectionModel::ClearAndSelect);
    }
}

bool BatchOperator::run(const batch::Step& step, const std::function<void(const QString& text)>& message) {
    const QList<QListWidgetItem*> found = window_.List1->findItems(step.peer, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    // As a click on the entry: it becomes current and the only one selected.
    window_.List1->setCurrentItem(found.first(), QItemSelectionModel::ClearAndSelect);
    for (const batch::BoxText& b : step.boxes)
        if (QLineEdit* box = boxOf(b.ref))
            box->setText(b.text);
    // The message boxes of this step's handler are its result; none outlives the step.
    const MessageCapture capture(window_, message);
    // step.index picks the parameter for the read and write handlers; the other three take no
    // index.
    switch (step.handler) {
    case batch::Handler::AddressRead:
        window_.cmdReadAdd_Click();
        break;
    case batch::Handler::AddressChange:
        window_.cmdChangeID_Click();
        break;
    case batch::Handler::ParameterRead:
        window_.cmdREAD_Click(step.index);
        break;
    case batch::Handler::ParameterWrite:
        window_.cmdSet_Click(step.index);
        break;
    case batch::Handler::DataQuery:
        window_.comDoOnce_Click();
        break;
    }
    // Also true when the handler raised an error box: that text has gone to `message`, and judging
    // it is up to the batch.
    return true;
}

} // namespace rv
