// frmMain's receive path: what a connection delivers, shown and decoded.
#include "app/frmMain.h"
#include "commands/texts.h"
#include "link/socket_control.h"
#include "response/decoder.h"
#include "response/text.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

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
    doWithData(bytes);
    txtUpload->setText(response::byteText(bytes));
    return {};
}

void frmMain::doWithData(const QByteArray& inx) {
    setStateText(receivedDataText(asBytes(inx)));
    DoData(inx);
    imgConnected->raise();
}

void frmMain::DoData(const QByteArray& inx) {
    const response::DecoderState state{CmdKind, ReadIndex, txtStartID->text(), FaultCount,
                                       lblErrCounter->text()};
    using T = response::Write::Target;
    auto box = [](auto& boxes, int i) -> QLineEdit* {
        return i >= 0 && static_cast<std::size_t>(i) < boxes.size() ? boxes[static_cast<std::size_t>(i)]
                                                                    : nullptr;
    };
    for (const response::Write& w : response::decode(asBytes(inx), state)) {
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
}

} // namespace rv
