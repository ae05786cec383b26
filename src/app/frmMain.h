#pragma once
// The main window, the window layer over the widget-free core: it owns every control and the shared
// state fields; its handlers read the boxes, call the core, write the boxes and hand frames to the
// sensor link. frmMain.cpp builds it; frmMain_<subject>.cpp hold its handlers, one file per subject.

#include "app/design_timer.h"
#include "link/slot_table.h"
#include "protocol/frame.h"
#include "protocol/framing.h"
#include "protocol/receiver.h"
#include "protocol/request.h"
#include "response/decoder.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace rv {

class SocketControl;

inline constexpr std::int16_t kMaxSlots = 32767;
// Bounds that keep a long run's memory flat while sensors come and go: the receive box keeps its last
// lines, and the sensor list drops its oldest stale entries first.
inline constexpr int kReceiveBoxLines = 10000;
inline constexpr int kSensorListEntries = 65536;

class frmMain : public QWidget {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // ---- Seams (tests replace them before Form_Load) ----
    // Shows one message box with one OK button; title empty means the application title.
    std::function<void(const QString& text, const QString& title)> messageBoxHook;
    // Produces the interface list for FillLocalIP ("address;netmask" texts); defaults to GetLocalIPs.
    std::function<std::int32_t(QStringList& list)> localIPsSource;
    // Ends the program when the window is closed; defaults to ending the process at once.
    std::function<void()> endProgram;
    // Highest number of connection slots (32767 in use; tests lower it).
    std::int16_t slotLimit = kMaxSlots;
    // Most entries of the sensor list (tests lower it).
    int listEntryLimit = kSensorListEntries;
    // Most lines the receive box keeps (tests lower it).
    void setReceiveLineLimit(int lines);

    // ---- Message boxes, start-up, small control operations (frmMain.cpp) ----
    void MsgBox(const QString& text, const QString& title = QString());
    bool messageBoxOpen() const { return modalDepth_ > 0; }

    void Form_Load();

    // ---- Connection server, target and sending, local addresses (frmMain_link.cpp) ----
    void CmdListen_Click();
    void cmdStopSock_Click();
    void tcpserver_ConnectionRequest(qintptr requestID);
    // A connection refused because only the reserve of descriptors was left.
    void tcpserver_Refused(const QString& peer);
    void tcpclient_Close(int Index);
    void tcpclient_Error(int Index, const QString& Description);
    SocketControl* FindTarget();
    void senddata(SocketControl* w, const Frame& Sbyte);
    void FillLocalIP();
    // Peer address of a slot: RemoteHostIP ":" RemotePort.
    static QString peerAddress(const SocketControl& slot);
    // Creates slot `index` of tcpclient (the next one) and wires its events (frmMain.cpp).
    SocketControl* loadClient(int index);

    // ---- Commands (frmMain_commands.cpp) ----
    // Kept for the design, though nothing calls it: the builders seal their own frames.
    void Crc16(const Frame& cmdstring, std::int16_t j);
    void comDoOnce_Click();
    void cmdREAD_Click(int Index);
    void cmdSet_Click(int Index);
    void cmdSetKey_Click();
    void Timer1_Timer();
    void cmdReadAdd_Click();
    void cmdChangeID_Click();

    // ---- Receive path and decoder (frmMain_receive.cpp) ----
    void tcpclient_DataArrival(int Index, qint64 bytesTotal);
    QString parsedata(SocketControl* w);
    // `slot`: the tcpclient index the chunk came from, whose framing it continues.
    void doWithData(const QByteArray& inx, int slot);
    // Decodes one intact frame and applies it; returns the writes it applied, in order.
    std::vector<response::Write> DoData(const protocol::Reply& reply);

    // ---- Cyclic query (frmMain_cyclic.cpp) ----
    void cmdOneM_Click();
    void Timer2_Timer();
    void cmdStopOnce_Click();

    // ---- Shared state ----
    // Kept for the design, though nothing in the tool reads them: the CRC bytes of the frame last sent
    // by a command, as Crc16 leaves them (HiByte the CRC's low 8 bits, sent first; LoByte its high 8).
    std::uint8_t HiByte = 0;
    std::uint8_t LoByte = 0;
    QString CmdText;          // the sent-frame text of the frame last handed to senddata
    std::int16_t CmdKind = 0; // a protocol::CommandKind: the kind of the command last sent (0: none yet)
    std::int16_t ReadIndex = 0;
    std::int16_t KeyStep = 0;
    std::int32_t FaultCount = 0;
    std::int16_t ClientCount = 1;

    // ---- Controls, by their design names (built in frmMain.cpp) ----
    // Control arrays the handlers index: the parameter rows' buttons and boxes, the value boxes, the
    // address boxes, and the connection slots tcpclient(0 .. ClientCount - 1).
    std::array<QPushButton*, 8> cmdREAD{};
    std::array<QPushButton*, 7> cmdSet{};
    std::array<QLineEdit*, 8> txtsetValue{};
    std::array<QLineEdit*, 2> txtValue{};
    std::array<QLineEdit*, 2> txtSetID{};
    std::vector<SocketControl*> tcpclient;
    // Control arrays of captions and frames: not every index exists.
    std::array<QGroupBox*, 2> Frame1{};   // [1] "TCP/IP"; [0] "主动上传字符串", below Frame3's edge
    std::array<QLabel*, 20> Label2{};     // 19 in Frame1[1]; 0..6 in Frame7; 7 and 13 in Frame12
    std::array<QLabel*, 3> Label7{};      // 0 and 2 in Frame4; 1 in Frame1[0]
    std::array<QLabel*, 5> Label8{};      // 0..3 in Frame10; 4 in Frame11
    std::array<QLabel*, 6> lblDanWei{};   // 1 and 5, in Frame2
    std::array<QLabel*, 8> lblsetValue{}; // in Frame7
    // The other controls, per designed container. Frame1[1]: local address, port, start and stop
    QLabel* Label15 = nullptr;
    QComboBox* Combo1 = nullptr;
    QLineEdit* Text2 = nullptr;
    QPushButton* CmdListen = nullptr;
    QPushButton* cmdStopSock = nullptr;
    // The listening socket control
    SocketControl* tcpserver = nullptr;
    // Frame6: the status pictures (stacked in Picture2) and the counters
    QGroupBox* Frame6 = nullptr;
    QWidget* Picture2 = nullptr;
    QLabel* imgNotConnected = nullptr;
    QLabel* ImgYellow = nullptr;
    QLabel* imgConnected = nullptr;
    QLabel* lblErrCounter = nullptr;
    QWidget* Line1 = nullptr;
    QLabel* lblCounter = nullptr;
    // The connection list
    QListWidget* List1 = nullptr;
    // Frame4: the send box, the device box, the receive box, the hex mode
    QGroupBox* Frame4 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtCommand = nullptr;
    QLineEdit* txtRecIP = nullptr;
    QPlainTextEdit* txtState = nullptr;
    QCheckBox* Check1 = nullptr;
    // Frame3, the right area, holding the frames below. Frame2: the value boxes
    QGroupBox* Frame3 = nullptr;
    QGroupBox* Frame2 = nullptr;
    // Frame10: the MODBUS boxes
    QGroupBox* Frame10 = nullptr;
    QLineEdit* txtStationID = nullptr;
    QLineEdit* txtFunID = nullptr;
    QLineEdit* txtStartID = nullptr;
    QLineEdit* txtDataLength = nullptr;
    // Frame7: the parameter rows, the key row and the key steps' timer
    QGroupBox* Frame7 = nullptr;
    QPushButton* cmdSetKey = nullptr;
    QLabel* lblWords = nullptr;
    DesignTimer* Timer1 = nullptr;
    // Frame12: the address change and read
    QGroupBox* Frame12 = nullptr;
    QPushButton* cmdChangeID = nullptr;
    QPushButton* cmdReadAdd = nullptr;
    // Frame11: the data query, once or cyclic, and the cycle's timer
    QGroupBox* Frame11 = nullptr;
    QLineEdit* txtTimerSet = nullptr;
    QPushButton* comDoOnce = nullptr;
    QPushButton* cmdOneM = nullptr;
    QPushButton* cmdStopOnce = nullptr;
    DesignTimer* Timer2 = nullptr;
    // Frame1[0]: the upload text, never in sight. The footer, out of sight at the opening size.
    QLineEdit* txtUpload = nullptr;
    QLabel* Label4 = nullptr;

    // ---- Small control operations the handlers use ----
    void setTextColor(QLineEdit* box, const QColor& color);
    QColor textColor(const QLineEdit* box) const;
    // The picture in front of the status pictures.
    QWidget* frontPicture() const;
    // The receive box: replace or append text; a CRLF is stored as one line break ("\n").
    void setStateText(const QString& text);
    void appendState(const QString& text);
    QString stateText() const;

signals:
    // ---- For observers beside the designed window (the monitor, the recording) ----
    // Raised where the designed steps send, receive and see connections change; never in place of a
    // designed step and without changing their order. `slot` is the index of tcpclient.
    // A frame handed to a slot (slot -1: none found), with the request it carries; `delivered` false
    // when the send failed (raised before the failure's message box).
    void frameSent(int slot, const QByteArray& bytes, const rv::protocol::Request& request, bool delivered);
    // A chunk read in text mode, as it came.
    void textChunkReceived(int slot, const QByteArray& bytes);
    // Each item the framing gives for a chunk read in hexadecimal mode.
    void frameReceived(int slot, const rv::protocol::Framed& frame);
    // An intact frame was decoded into the window with these writes.
    void replyDecoded(int slot, const QByteArray& frame, const std::vector<rv::response::Write>& writes);
    void connectionAccepted(int slot, const QString& peer);
    void connectionClosed(int slot);
    void connectionError(int slot, const QString& description);
    // A request that no slot took, or whose accept failed; or taking connections failed (peer empty).
    void acceptFailed(const QString& peer, const QString& description);
    // A connection refused at the descriptor reserve: raised for every one, not one a second.
    void connectionRefused(const QString& peer);
    void serverStarted(const QString& address);
    void serverStopped();
    void listenFailed(const QString& description);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The window as designed, one function per designed container (frmMain.cpp).
    void buildWindow();
    void buildForm();
    void buildTcpIpFrame();
    void buildSockets();
    void buildStatusFrame();
    void buildConnectionList();
    void buildCommandWindow();
    void buildRightArea();
    void buildValueFrame();
    void buildModbusFrame();
    void buildParameterFrame();
    void buildParameterRow(int s);
    void buildAddressFrame();
    void buildQueryFrame();
    void buildUploadFrame();
    void buildFooter();
    void wireEvents();
    void wireSlot(SocketControl* slot);
    // tcpclient(0 .. ClientCount - 1): the slots the server hands requests to and looks targets up in.
    SlotTable::Slots slotsInUse() const;

    // Makes room in the sensor list for one more entry: drops the oldest stale one, never the selected.
    void dropStaleEntry();
    void forgetPeer(const QString& peer);

    // The receive path's framing (frmMain_receive.cpp): the receiver's holds and the Check1 toggle.
    void wireReceivePath();
    // Whether an intact frame from `slot` is the worked sensor's: the connection the last command was
    // sent to, or the one of the selected entry. Only those reach the designed decoder.
    bool fromWorkedSensor(int slot);

    SlotTable slotTable_;
    int modalDepth_ = 0;
    // How many connected (or failed, not yet stopped) slots carry each peer address: an entry whose
    // text has none is stale.
    QHash<QString, int> livePeers_;
    // When the device box last named a refused peer (tick counter), so that a storm shows one a second.
    std::uint32_t lastRefusedTick_ = 0;
    bool refusedShown_ = false;

    // Every slot's framing and its hold. What a hold gives up (it ran out, or was ended on close, error,
    // stop, a new connection, text mode) goes to the observers as frameReceived, never decoded.
    protocol::Receiver* receiver_ = nullptr;
    // The slot the last command was sent to, while it holds that connection (-1: none).
    int sentSlot_ = -1;
    // The frame last handed to senddata and what it asks.
    Frame lastSentFrame_;
    // The receive box's bound, and whether the lines past it are due to be cut at the end of this pass.
    int receiveLines_ = kReceiveBoxLines;
    bool receiveTrimDue_ = false;
    void keepReceiveBound();
    // The receive box's text replaced; true when the caret is then due at its start.
    bool replaceStateText(const QString& text);
    protocol::Request lastRequest_;
};

} // namespace rv

Q_DECLARE_METATYPE(rv::protocol::Request)
Q_DECLARE_METATYPE(std::vector<rv::response::Write>)
