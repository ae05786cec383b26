// frmMain's receive path: what a connection delivers, shown, framed and decoded. In hexadecimal mode
// each slot's chunks go through its own framing, and only intact frames reach the decoder.
#include "app/frmMain.h"
#include "commands/texts.h"
#include "link/socket_control.h"
#include "link/tick.h"
#include "response/decoder.h"
#include "response/text.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <utility>

namespace rv {

void frmMain::tcpclient_DataArrival(int Index, qint64) {
    if (Index < 0 || static_cast<std::size_t>(Index) >= tcpclient.size())
        return;
    SocketControl* slot = tcpclient[static_cast<std::size_t>(Index)];
    const QString text = parsedata(slot);
    txtRecIP->setText(peerAddress(*slot) + texts::kPeerArrow + text + texts::kLineBreak);
}

QString frmMain::parsedata(SocketControl* w) {
    // The mode is read for every chunk, so toggling it takes effect from the next one.
    if (!Check1->isChecked()) {
        const QByteArray chunk = w->GetData();
        emit textChunkReceived(w->Index(), chunk);
        return response::chunkText(chunk);
    }
    const QByteArray bytes = w->GetData();
    doWithData(bytes, w->Index());
    txtUpload->setText(response::byteText(bytes));
    return {};
}

void frmMain::doWithData(const QByteArray& inx, int slot) {
    setStateText(receivedDataText(asBytes(inx)));
    // In the decoder's place: the frames this chunk completes, each intact one of the worked sensor
    // decoded by itself; a frame from another connection is shown, never put into the boxes.
    for (const protocol::Framed& frame : frameChunk(slot, inx)) {
        emit frameReceived(slot, frame);
        if (frame.verdict == protocol::FrameVerdict::Intact && fromWorkedSensor(slot)) {
            const std::vector<response::Write> writes = DoData(frame.bytes);
            emit replyDecoded(slot, frame.bytes, writes);
        }
    }
    imgConnected->raise();
}

void frmMain::wireReceivePath() {
    holdTimer_ = new QTimer(this);
    holdTimer_->setObjectName(QStringLiteral("holdTimer"));
    holdTimer_->setSingleShot(true);
    holdTimer_->setTimerType(Qt::PreciseTimer);
    connect(holdTimer_, &QTimer::timeout, this, [this] { holdTimer_Timer(); });
    // Leaving hexadecimal mode gives up what is held: text-mode chunks are never framed.
    connect(Check1, &QCheckBox::toggled, this, [this](bool hex) {
        if (!hex)
            endAllHeld(protocol::HoldEnd::TextMode);
    });
}

std::vector<protocol::Framed> frmMain::frameChunk(int slot, const QByteArray& inx) {
    const std::uint32_t now = GetTickCount();
    const auto it = holding_.find(slot);
    protocol::Framing fresh;
    protocol::Framing& framing = it != holding_.end() ? it->second : fresh;
    std::vector<protocol::Framed> items = framing.feed(inx, now, lastSentFrame_);
    if (const auto ms = framing.msUntilExpiry(now)) {
        if (it == holding_.end())
            holding_.emplace(slot, framing);
        armHoldTimer(now, *ms);
    } else if (it != holding_.end()) {
        holding_.erase(it);
        if (holding_.empty())
            holdTimer_->stop();
    }
    return items;
}

void frmMain::armHoldTimer(std::uint32_t now, std::uint32_t ms) {
    const std::uint32_t due = now + ms;
    // Only an earlier end moves the timer; one that fires early finds nothing due and re-arms.
    if (holdTimer_->isActive() && static_cast<std::int32_t>(due - holdDue_) >= 0)
        return;
    holdDue_ = due;
    holdTimer_->start(static_cast<int>(ms));
}

void frmMain::holdTimer_Timer() {
    const std::uint32_t now = GetTickCount();
    std::vector<std::pair<int, protocol::Framed>> given;
    std::optional<std::uint32_t> next;
    for (auto it = holding_.begin(); it != holding_.end();) {
        if (auto item = it->second.expire(now)) {
            given.emplace_back(it->first, std::move(*item));
            it = holding_.erase(it);
            continue;
        }
        const std::uint32_t ms = it->second.msUntilExpiry(now).value_or(0);
        next = next ? std::min(*next, ms) : ms;
        ++it;
    }
    if (next) {
        holdDue_ = now + *next;
        holdTimer_->start(static_cast<int>(*next));
    }
    // Given up, never decoded: only the observers hear of it, slot by slot.
    std::sort(given.begin(), given.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [slot, item] : given)
        emit frameReceived(slot, item);
}

void frmMain::endHeld(int slot, protocol::HoldEnd why) {
    const auto it = holding_.find(slot);
    if (it == holding_.end())
        return;
    std::optional<protocol::Framed> item = it->second.giveUp(why);
    holding_.erase(it);
    if (holding_.empty())
        holdTimer_->stop();
    if (item)
        emit frameReceived(slot, *item);
}

void frmMain::endAllHeld(protocol::HoldEnd why) {
    std::vector<int> held;
    held.reserve(holding_.size());
    for (const auto& [slot, framing] : holding_)
        held.push_back(slot);
    std::sort(held.begin(), held.end());
    for (int slot : held)
        endHeld(slot, why);
}

bool frmMain::fromWorkedSensor(int slot) {
    if (slot == sentSlot_)
        return true;
    const SocketControl* selected = FindTarget();
    return selected && selected->Index() == slot;
}

std::vector<response::Write> frmMain::DoData(const QByteArray& inx) {
    const response::DecoderState state{CmdKind, ReadIndex, txtStartID->text(), FaultCount,
                                       lblErrCounter->text()};
    using T = response::Write::Target;
    auto box = [](auto& boxes, int i) -> QLineEdit* {
        return i >= 0 && static_cast<std::size_t>(i) < boxes.size() ? boxes[static_cast<std::size_t>(i)]
                                                                    : nullptr;
    };
    std::vector<response::Write> writes = response::decode(asBytes(inx), state);
    for (const response::Write& w : writes) {
        switch (w.target) {
        case T::ValueText:
            if (QLineEdit* b = box(txtValue, w.index))
                b->setText(w.text);
            break;
        case T::ValueBlack:
            if (QLineEdit* b = box(txtValue, w.index))
                setTextColor(b, Qt::black);
            break;
        case T::FaultCount:
            FaultCount = w.count;
            break;
        case T::ErrCounter:
            lblErrCounter->setText(w.text);
            break;
        case T::SetValueText:
            if (QLineEdit* b = box(txtsetValue, w.index))
                b->setText(w.text);
            break;
        case T::WordsCaption:
            lblWords->setText(w.text);
            break;
        case T::SetID0Text:
            txtSetID[0]->setText(w.text);
            break;
        case T::StationIDText:
            txtStationID->setText(w.text);
            break;
        }
    }
    return writes;
}

} // namespace rv
