#pragma once
// The main window: owns every control and the shared state fields; its handlers read the boxes, call
// the core, write the boxes and hand frames to the sensor link.

#include "app/design_timer.h"
#include "commands/frame.h"
#include "link/slot_table.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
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

    // ---- Message boxes ----
    void MsgBox(const QString& text, const QString& title = QString());
    bool messageBoxOpen() const { return modalDepth_ > 0; }

    // ---- Start-up ----
    void Form_Load();

    // ---- Connection server, target and sending ----
    void CmdListen_Click();
    void cmdStopSock_Click();
    void tcpserver_ConnectionRequest(qintptr requestID);
    void tcpclient_Close(int Index);
    void tcpclient_Error(int Index, const QString& Description);
    SocketControl* FindTarget();
    void senddata(SocketControl* w, const Frame& Sbyte);
    void FillLocalIP();
    // Creates slot `index` of tcpclient (the next one) and wires its events.
    SocketControl* loadClient(int index);
    // Peer address of a slot: RemoteHostIP ":" RemotePort.
    static QString peerAddress(const SocketControl& slot);

    // ---- Commands ----
    void Crc16(const Frame& cmdstring, std::int16_t j);
    void comDoOnce_Click();
    void cmdREAD_Click(int Index);
    void cmdSet_Click(int Index);
    void cmdSetKey_Click();
    void Timer1_Timer();
    void cmdReadAdd_Click();
    void cmdChangeID_Click();

    // ---- Receive path and decoder ----
    void tcpclient_DataArrival(int Index, qint64 bytesTotal);
    QString parsedata(SocketControl* w);
    void doWithData(const QByteArray& inx);
    void DoData(const QByteArray& inx);

    // ---- Cyclic query ----
    void cmdOneM_Click();
    void Timer2_Timer();
    void cmdStopOnce_Click();

    // ---- Shared state ----
    std::uint8_t HiByte = 0;
    std::uint8_t LoByte = 0;
    QString CmdText;
    std::int16_t CmdKind = 0;
    std::int16_t ReadIndex = 0;
    std::int16_t KeyStep = 0;
    std::int32_t FaultCount = 0;
    std::int16_t ClientCount = 1;

    // ---- Controls, by their design names ----
    // Top strip: TCP/IP
    std::array<QGroupBox*, 2> Frame1{}; // Frame1[1] "TCP/IP", Frame1[0] "主动上传字符串"
    QLabel* Label15 = nullptr;
    QComboBox* Combo1 = nullptr;
    std::array<QLabel*, 20> Label2{}; // 0..7, 13, 19 exist
    QLineEdit* Text2 = nullptr;
    QPushButton* CmdListen = nullptr;
    QPushButton* cmdStopSock = nullptr;
    SocketControl* tcpserver = nullptr;
    std::vector<SocketControl*> tcpclient;
    // Top strip: status
    QGroupBox* Frame6 = nullptr;
    QWidget* Picture2 = nullptr;
    QLabel* imgNotConnected = nullptr;
    QLabel* ImgYellow = nullptr;
    QLabel* imgConnected = nullptr;
    QLabel* lblErrCounter = nullptr;
    QWidget* Line1 = nullptr;
    QLabel* lblCounter = nullptr;
    // Left column
    QListWidget* List1 = nullptr;
    QGroupBox* Frame4 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtCommand = nullptr;
    std::array<QLabel*, 3> Label7{};
    QLineEdit* txtRecIP = nullptr;
    QPlainTextEdit* txtState = nullptr;
    QCheckBox* Check1 = nullptr;
    // Right area
    QGroupBox* Frame3 = nullptr;
    QGroupBox* Frame2 = nullptr;
    std::array<QLabel*, 6> lblDanWei{}; // 1 and 5 exist
    std::array<QLineEdit*, 2> txtValue{};
    QGroupBox* Frame10 = nullptr;
    std::array<QLabel*, 5> Label8{};
    QLineEdit* txtStationID = nullptr;
    QLineEdit* txtFunID = nullptr;
    QLineEdit* txtStartID = nullptr;
    QLineEdit* txtDataLength = nullptr;
    QGroupBox* Frame7 = nullptr;
    std::array<QLabel*, 8> lblsetValue{};
    std::array<QLineEdit*, 8> txtsetValue{};
    std::array<QPushButton*, 8> cmdREAD{};
    std::array<QPushButton*, 7> cmdSet{};
    QPushButton* cmdSetKey = nullptr;
    QLabel* lblWords = nullptr;
    DesignTimer* Timer1 = nullptr;
    QGroupBox* Frame12 = nullptr;
    std::array<QLineEdit*, 2> txtSetID{};
    QPushButton* cmdChangeID = nullptr;
    QPushButton* cmdReadAdd = nullptr;
    QGroupBox* Frame11 = nullptr;
    QLineEdit* txtTimerSet = nullptr;
    QPushButton* comDoOnce = nullptr;
    QPushButton* cmdOneM = nullptr;
    QPushButton* cmdStopOnce = nullptr;
    DesignTimer* Timer2 = nullptr;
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

    SlotTable slotTable_;
    int modalDepth_ = 0;
};

} // namespace rv
