// frmMain's command handlers: data query, parameter read and write, key write, address read and change.
#include "app/frmMain.h"
#include "commands/address.h"
#include "commands/parameters.h"
#include "commands/query.h"
#include "commands/texts.h"
#include "link/delay.h"
#include "protocol/command_kind.h"

#include <QLabel>
#include <QLineEdit>

namespace rv {

namespace {

// The value boxes' colour while the data query waits for its reply.
const QColor kWaiting(255, 0, 0);

// The CRC bytes the builder put at the end of the frame, kept where Crc16 leaves them.
void keepCrc(frmMain& w, const Frame& frame) {
    w.HiByte = frame[frame.size() - 2];
    w.LoByte = frame[frame.size() - 1];
}

// The end of every command: hand the frame to the selected connection, or log that there is none,
// then wait for the reply while events run.
void sendAndWait(frmMain& w, const Frame& frame) {
    if (SocketControl* target = w.FindTarget())
        w.senddata(target, frame);
    else
        w.appendState(texts::kNoTarget);
    Delay(kReplyWaitMs);
}

} // namespace

void frmMain::Crc16(const Frame& cmdstring, std::int16_t j) {
    rv::Crc16(cmdstring, j, HiByte, LoByte);
}

void frmMain::comDoOnce_Click() {
    const auto built = commands::buildQuery(
        {txtStationID->text(), txtFunID->text(), txtStartID->text(), txtDataLength->text()});
    if (!built.accepted()) {
        MsgBox(built.refusal);
        return;
    }
    setStateText(QString());
    setTextColor(txtValue[0], kWaiting);
    setTextColor(txtValue[1], kWaiting);
    keepCrc(*this, *built.frame);
    CmdKind = protocol::kDataQuery;
    sendAndWait(*this, *built.frame);
}

void frmMain::cmdREAD_Click(int Index) {
    setStateText(QString());
    ReadIndex = static_cast<std::int16_t>(Index);
    const Frame frame = commands::buildParameterRead(Index, txtStationID->text(), txtFunID->text());
    keepCrc(*this, frame);
    CmdKind = protocol::kParameterRead;
    sendAndWait(*this, frame);
}

void frmMain::cmdSet_Click(int Index) {
    const int box = commands::writeValueBox(Index);
    if (box < 0)
        return; // no button or key step passes such an index
    const auto built = commands::buildParameterWrite(Index, txtStationID->text(), txtsetValue[box]->text());
    if (!built.accepted()) {
        // A refused key step ends the sequence, so the message comes once, not at every tick.
        if (commands::isKeyStepIndex(Index))
            Timer1->setEnabled(false);
        MsgBox(built.refusal);
        return;
    }
    CmdKind = protocol::kParameterWrite;
    setStateText(QString());
    keepCrc(*this, *built.frame);
    sendAndWait(*this, *built.frame);
}

void frmMain::cmdSetKey_Click() {
    const qsizetype count = txtsetValue[commands::kParameterSlots[commands::kKeySlot].box]->text().size();
    lblWords->setText(QString::number(count));
    if (count < commands::kKeyMinLength) {
        MsgBox(texts::kKeyLength);
        return;
    }
    KeyStep = 0;
    Timer1->setEnabled(true);
}

void frmMain::Timer1_Timer() {
    if (KeyStep >= commands::kKeySteps) {
        Timer1->setEnabled(false);
        return;
    }
    // Counted before the write: a tick that falls due inside this step's wait then sends the next
    // step instead of repeating this one.
    const int step = KeyStep++;
    cmdSet_Click(commands::keyStepIndex(step));
}

void frmMain::cmdReadAdd_Click() {
    setStateText(QString());
    const Frame frame = commands::buildAddressRead();
    keepCrc(*this, frame);
    CmdKind = protocol::kAddressCommand;
    sendAndWait(*this, frame);
}

void frmMain::cmdChangeID_Click() {
    const auto built = commands::buildAddressChange(txtSetID[0]->text(), txtSetID[1]->text());
    if (!built.accepted()) {
        MsgBox(built.refusal);
        return;
    }
    setStateText(QString());
    keepCrc(*this, *built.frame);
    CmdKind = protocol::kAddressCommand;
    sendAndWait(*this, *built.frame);
}

} // namespace rv
