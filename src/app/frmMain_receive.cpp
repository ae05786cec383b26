// frmMain's receive path: what a connection delivers, shown, framed and decoded. In hexadecimal mode
// each slot's chunks go through its own framing (the receiver's), and only intact frames reach the decoder.
#include "app/frmMain.h"
#include "app/painting.h"
#include "commands/texts.h"
#include "link/socket_control.h"
#include "link/tick.h"
#include "response/decoder.h"
#include "response/text.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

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
    // The caret is placed once the reply's values are in their boxes: placing it lays the box out.
    const bool caretDue = replaceStateText(receivedDataText(asBytes(inx)));
    // In the decoder's place: the frames this chunk completes, each intact one of the worked sensor
    // decoded by itself; a frame from another connection is shown, never put into the boxes.
    bool decoded = false;
    for (const protocol::Framed& frame : receiver_->feed(slot, inx, GetTickCount(), lastSentFrame_)) {
        emit frameReceived(slot, frame);
        if (frame.verdict == protocol::FrameVerdict::Intact && fromWorkedSensor(slot)) {
            const std::vector<response::Write> writes = DoData(*frame.reply);
            emit replyDecoded(slot, frame.bytes, writes);
            decoded = true;
        }
    }
    if (caretDue)
        txtState->moveCursor(QTextCursor::Start);
    // The reply the step waited for is in: what it and the step changed paint now, together.
    if (decoded)
        paintAtEndOfPass(this);
    imgConnected->raise();
}

void frmMain::wireReceivePath() {
    receiver_ = new protocol::Receiver(&GetTickCount, this);
    // Given up, never decoded: only the observers hear of it.
    connect(receiver_, &protocol::Receiver::given, this, &frmMain::frameReceived);
    // Leaving hexadecimal mode gives up what is held: text-mode chunks are never framed.
    connect(Check1, &QCheckBox::toggled, this, [this](bool hex) {
        if (!hex)
            receiver_->endAll(protocol::HoldEnd::TextMode);
    });
}

bool frmMain::fromWorkedSensor(int slot) {
    if (slot == sentSlot_)
        return true;
    const SocketControl* selected = FindTarget();
    return selected && selected->Index() == slot;
}

std::vector<response::Write> frmMain::DoData(const protocol::Reply& reply) {
    const response::DecoderState state{CmdKind, ReadIndex, txtStartID->text(), FaultCount,
                                       lblErrCounter->text()};
    using T = response::Write::Target;
    auto box = [](auto& boxes, int i) -> QLineEdit* {
        return i >= 0 && static_cast<std::size_t>(i) < boxes.size() ? boxes[static_cast<std::size_t>(i)]
                                                                    : nullptr;
    };
    std::vector<response::Write> writes = response::format(reply, state);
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
