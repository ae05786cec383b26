// frmMain as designed: every control at its twip position, one build function per designed container;
// the event wiring, the message box, the start-up and the small control operations the handlers use.
#include "app/frmMain.h"

#include "app/layout.h"
#include "app/painting.h"
#include "commands/parameters.h"
#include "commands/texts.h"
#include "link/socket_control.h"
#include "monitor/texts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cstdlib>
#include <limits>

namespace rv {

using layout::place;
using layout::placeAutoSize;

namespace {

const QString kDefaultKey = QStringLiteral("5b21a9d04f3e8c67a1d2b09e4f6a3c87");
const QColor kBackground(224, 224, 224);
const QColor kRangeRed(255, 0, 0);

QPixmap statusPixmap(const QColor& color) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color.darker(160), 1));
    QRadialGradient g(6, 6, 9);
    g.setColorAt(0, color.lighter(160));
    g.setColorAt(1, color);
    p.setBrush(g);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    return pm;
}

QLabel* label(QWidget* parent, const QString& name, const QString& text) {
    auto* l = new layout::DesignLabel(text, parent);
    l->setObjectName(name);
    return l;
}

QLineEdit* textBox(QWidget* parent, const QString& name, const QString& text, bool centred = false) {
    auto* t = new QLineEdit(text, parent);
    t->setObjectName(name);
    // A text box takes any length: replies and chunks must never be cut silently.
    t->setMaxLength(std::numeric_limits<int>::max());
    if (centred)
        t->setAlignment(Qt::AlignCenter);
    return t;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

QGroupBox* frame(QWidget* parent, const QString& name, const QString& caption) {
    auto* f = new QGroupBox(caption, parent);
    f->setObjectName(name);
    return f;
}

QString indexed(const char* base, int i) {
    return QStringLiteral("%1_%2").arg(QLatin1String(base)).arg(i);
}

void setRed(QLabel* l) {
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, kRangeRed);
    l->setPalette(pal);
}

} // namespace

frmMain::frmMain(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmMain"));
    endProgram = [] { std::_Exit(0); };
    buildWindow();
    wireEvents();
}

frmMain::~frmMain() = default;

void frmMain::buildWindow() {
    // In the designed order, which is also the order of stacking and of the focus chain.
    buildForm();
    buildTcpIpFrame();
    buildSockets();
    buildStatusFrame();
    buildConnectionList();
    buildCommandWindow();
    buildRightArea();
    buildFooter();
    // The boxes the handlers write and the operator types into, and the counters, change alone: each
    // paints over a copy of the frames under it instead of having them repainted.
    for (QLineEdit* box : findChildren<QLineEdit*>())
        paintOverBackdrop(box);
    // The counters keep their designed size, fixed, so that a new count asks their frame for no layout.
    for (QLabel* counter : {lblErrCounter, lblCounter}) {
        paintOverBackdrop(counter);
        counter->setFixedSize(counter->size());
    }
    // A query's changes and its reply's, on a near sensor, paint together.
    paceUpdates(this);
}

void frmMain::buildForm() {
    setWindowTitle(shown(texts::kWindowTitle));
    setWindowIcon(QIcon(QStringLiteral(":/rv4836-tool.png")));
    // Sizable, with a minimize button and no maximize button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(layout::designFont({QStringLiteral("宋体"), QStringLiteral("SimSun")}, 9));

    // The designed outer size is 15180 x 8115 twips; the client area shows everything down to Frame3's
    // bottom edge and keeps the footer just out of sight until the window is made taller.
    resize(layout::px(15180), layout::px(7920));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        move(avail.center() - rect().center());
    }
}

// Frame1(1), top strip left: the local address, the port, start and stop.
void frmMain::buildTcpIpFrame() {
    Frame1[1] = frame(this, indexed("Frame1", 1), texts::kTcpIpFrame);
    place(Frame1[1], 240, 0, 9285, 735);
    Label15 = label(Frame1[1], QStringLiteral("Label15"), shown(texts::kLocalIPCaption));
    placeAutoSize(Label15, 300, 280);
    Combo1 = new QComboBox(Frame1[1]);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setEditable(false);
    Combo1->setFont(
        layout::designFont({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans")}, 8.25));
    place(Combo1, 900, 240, 3375, 315);
    Label2[19] = label(Frame1[1], indexed("Label2", 19), shown(texts::kPortCaption));
    placeAutoSize(Label2[19], 4440, 300);
    Text2 = textBox(Frame1[1], QStringLiteral("Text2"), QStringLiteral("8080"));
    place(Text2, 5040, 240, 615, 270);
    CmdListen = button(Frame1[1], QStringLiteral("CmdListen"), shown(texts::kListenCaption));
    place(CmdListen, 6360, 240, 1215, 375);
    cmdStopSock = button(Frame1[1], QStringLiteral("cmdStopSock"), shown(texts::kStopCaption));
    place(cmdStopSock, 7920, 240, 1215, 375);
    cmdStopSock->setEnabled(false);
}

// The listening socket control and the first connection slot, tcpclient(0).
void frmMain::buildSockets() {
    tcpserver = new SocketControl(-1, this);
    tcpserver->setObjectName(QStringLiteral("tcpserver"));
    loadClient(0);
}

// Frame6, top strip right: the status pictures and the two counters.
void frmMain::buildStatusFrame() {
    Frame6 = frame(this, QStringLiteral("Frame6"), shown(texts::kStatusFrame));
    place(Frame6, 9600, 120, 5535, 615);
    Picture2 = new QWidget(Frame6);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    place(Picture2, 120, 240, 900, 255);
    auto picture = [&](const QString& name, const QColor& color, int width) {
        auto* img = label(Picture2, name, QString());
        img->setPixmap(statusPixmap(color));
        img->setScaledContents(true);
        img->setToolTip(shown(texts::kStatusTip));
        place(img, 360, 0, width, 240);
        return img;
    };
    // Created back to front: green at the back, yellow behind red, red in front.
    imgConnected = picture(QStringLiteral("imgConnected"), QColor(0, 200, 0), 240);
    ImgYellow = picture(QStringLiteral("ImgYellow"), QColor(240, 210, 0), 240);
    imgNotConnected = picture(QStringLiteral("imgNotConnected"), QColor(230, 0, 0), 225);

    lblErrCounter = label(Frame6, QStringLiteral("lblErrCounter"), QStringLiteral("0"));
    lblErrCounter->setAlignment(Qt::AlignCenter);
    lblErrCounter->setToolTip(shown(texts::kResponseCounterTip));
    place(lblErrCounter, 1800, 240, 1095, 255);
    Line1 = layout::makeLine(Frame6, 3480, 240, 3360, 480);
    Line1->setObjectName(QStringLiteral("Line1"));
    lblCounter = label(Frame6, QStringLiteral("lblCounter"), QStringLiteral("0"));
    lblCounter->setAlignment(Qt::AlignCenter);
    lblCounter->setToolTip(shown(texts::kSendCounterTip));
    place(lblCounter, 3720, 240, 1215, 255);
}

// List1, left column: the connection list.
void frmMain::buildConnectionList() {
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setUniformItemSizes(true);
    place(List1, 240, 840, 2055, 1860);
}

// Frame4, left column: the send box, the device box, the receive box and the hex mode.
void frmMain::buildCommandWindow() {
    Frame4 = frame(this, QStringLiteral("Frame4"), shown(texts::kCommandFrame));
    place(Frame4, 240, 3000, 2055, 4815);
    Label1 = label(Frame4, QStringLiteral("Label1"), shown(texts::kSendCaption));
    place(Label1, 120, 360, 855, 255);
    txtCommand = textBox(Frame4, QStringLiteral("txtCommand"), QString());
    place(txtCommand, 120, 720, 1815, 315);
    Label7[0] = label(Frame4, indexed("Label7", 0), shown(texts::kReceiveDeviceCaption));
    place(Label7[0], 120, 1200, 855, 255);
    txtRecIP = textBox(Frame4, QStringLiteral("txtRecIP"), QString());
    place(txtRecIP, 120, 1440, 1815, 270);
    Label7[2] = label(Frame4, indexed("Label7", 2), shown(texts::kReceiveCaption));
    place(Label7[2], 120, 1800, 855, 255);
    txtState = new QPlainTextEdit(Frame4);
    txtState->setObjectName(QStringLiteral("txtState"));
    // Every text the box takes sets its scroll bar's steps again; the same steps repaint nothing.
    txtState->setVerticalScrollBar(quietScrollBar());
    txtState->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtState->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    place(txtState, 120, 2040, 1815, 2415);
    // The box keeps no undo history: it only ever grows at its end and is cut at its start.
    txtState->setUndoRedoEnabled(false);
    Check1 = new QCheckBox(shown(texts::kHexCaption), Frame4);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setChecked(true);
    place(Check1, 120, 4440, 1575, 255);
}

// Frame3, the right area, and the frames inside it.
void frmMain::buildRightArea() {
    Frame3 = frame(this, QStringLiteral("Frame3"), QString());
    place(Frame3, 2400, 840, 12735, 6975);
    buildValueFrame();
    buildModbusFrame();
    buildParameterFrame();
    buildAddressFrame();
    buildQueryFrame();
    buildUploadFrame();
}

// Frame2: the temperature and humidity boxes with their captions.
void frmMain::buildValueFrame() {
    Frame2 = frame(Frame3, QStringLiteral("Frame2"), shown(texts::kValueFrame));
    place(Frame2, 120, 240, 4815, 3495);
    const QFont unitFont = layout::designFont({QStringLiteral("Perpetua Titling MT")}, 18);
    const QFont valueFont = layout::designFont({QStringLiteral("宋体"), QStringLiteral("SimSun")}, 36);
    // Both captions take one font: the one that fits the wider caption into the narrower label (1455
    // twips; the other overlaps its box). The designed captions are equally wide.
    const QString captions[2] = {shown(texts::kTemperatureCaption), shown(texts::kHumidityCaption)};
    QString drawn[2] = {captions[0], captions[1]};
    for (QString& d : drawn)
        d.replace(QLatin1Char(' '), QChar(0x2002)); // as DesignLabel draws it
    const QFontMetrics unitMetrics(unitFont);
    const QString& wider = unitMetrics.horizontalAdvance(drawn[0]) >= unitMetrics.horizontalAdvance(drawn[1])
                               ? drawn[0]
                               : drawn[1];
    const QFont captionFont = layout::fitFont(unitFont, wider, layout::px(1455), layout::px(495));
    auto unitLabel = [&](int i, const QString& text, int top, int w, int h) {
        lblDanWei[i] = label(Frame2, indexed("lblDanWei", i), text);
        lblDanWei[i]->setFont(captionFont);
        QPalette p = lblDanWei[i]->palette();
        p.setColor(QPalette::WindowText, Qt::black);
        lblDanWei[i]->setPalette(p);
        lblDanWei[i]->setAttribute(Qt::WA_TranslucentBackground);
        place(lblDanWei[i], 480, top, w, h);
    };
    unitLabel(1, captions[0], 840, 1455, 495);
    unitLabel(5, captions[1], 2040, 1695, 615);
    for (int i = 0; i < 2; ++i) {
        txtValue[i] = textBox(Frame2, indexed("txtValue", i), QStringLiteral("0"), true);
        // The substitute must show the widest reading whole; margins and frame take about 10 px.
        txtValue[i]->setFont(layout::fitFont(valueFont, QStringLiteral("-455.35"), layout::px(2175) - 12,
                                             layout::px(780) - 4));
        place(txtValue[i], 2040, i == 0 ? 720 : 1920, 2175, 780);
    }
}

// Frame10: the four MODBUS boxes of the data query.
void frmMain::buildModbusFrame() {
    Frame10 = frame(Frame3, QStringLiteral("Frame10"), shown(texts::kModbusFrame));
    place(Frame10, 5040, 240, 7575, 735);
    struct ModbusBox {
        int labelIndex;
        const QString* caption;
        int labelLeft, labelWidth;
        QLineEdit** box;
        const char* name;
        int boxLeft;
        const char* text;
    };
    // clang-format off
    const ModbusBox modbus[] = {
        {0, &texts::kStationCaption,  120,  855, &txtStationID,  "txtStationID",  840,  "2"},
        {3, &texts::kFunctionCaption, 1680, 855, &txtFunID,      "txtFunID",      2400, "3"},
        {1, &texts::kStartCaption,    3000, 855, &txtStartID,    "txtStartID",    3720, "0"},
        {2, &texts::kLengthCaption,   4560, 735, &txtDataLength, "txtDataLength", 5400, "3"},
    };
    // clang-format on
    for (const ModbusBox& m : modbus) {
        Label8[m.labelIndex] = label(Frame10, indexed("Label8", m.labelIndex), shown(*m.caption));
        place(Label8[m.labelIndex], m.labelLeft, 360, m.labelWidth, 255);
        *m.box = textBox(Frame10, QString::fromLatin1(m.name), QString::fromLatin1(m.text), true);
        place(*m.box, m.boxLeft, 360, 495, 270);
    }
}

namespace {

// One row of Frame7 (its caption is the slot's): caption width, range text (none for the key) and
// value box, with their widths in twips.
struct ParameterRow {
    int labelIndex;
    int labelWidth;
    int rangeIndex;
    const QString* range;
    int rangeWidth;
    const char* value;
    int valueWidth;
};

// clang-format off
const ParameterRow kParameterRows[8] = {
    {0, 975,  1,  &texts::kUploadModeRange, 3015, "0", 855},
    {7, 975,  0,  &texts::kIntervalRange,   2655, "0", 855},
    {4, 975,  4,  &texts::kCorrectionRange, 2655, "1", 855},
    {5, 1095, 2,  &texts::kCorrectionRange, 2655, "1", 855},
    {1, 1095, 3,  &texts::kCodeRange,       2895, "1", 855},
    {2, 1575, 6,  &texts::kCodeRange,       1695, "1", 975},
    {3, 975,  5,  &texts::kCodeRange,       1695, "0", 975},
    {6, 1695, -1, nullptr,                  0,    "",  3255},
};
// clang-format on

// The key box's start text: RV4836_APPKEY when set and not empty, else the designed key.
QString startKey() {
    const QByteArray fromEnvironment = qgetenv("RV4836_APPKEY");
    return fromEnvironment.isEmpty() ? kDefaultKey : QString::fromLocal8Bit(fromEnvironment);
}

} // namespace

// Frame7: the parameter rows, the key row and Timer1, which sends the key steps.
void frmMain::buildParameterFrame() {
    Frame7 = frame(Frame3, QStringLiteral("Frame7"), shown(texts::kParameterFrame));
    place(Frame7, 5040, 1080, 7575, 4215);
    for (int s = 0; s < 8; ++s)
        buildParameterRow(s);
    Timer1 = new DesignTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(400);
    Timer1->setEnabled(false);
}

// Row `s` of Frame7. The code rows and the key row are laid out but never shown.
void frmMain::buildParameterRow(int s) {
    const ParameterRow& r = kParameterRows[s];
    const int top = 360 + 480 * s;
    const bool key = s == commands::kKeySlot;
    QList<QWidget*> rowWidgets;
    lblsetValue[r.labelIndex] =
        label(Frame7, indexed("lblsetValue", r.labelIndex), shown(texts::kSlotCaptions[s]));
    place(lblsetValue[r.labelIndex], 120, top, r.labelWidth, 255);
    rowWidgets << lblsetValue[r.labelIndex];
    if (r.range) {
        Label2[r.rangeIndex] = label(Frame7, indexed("Label2", r.rangeIndex), shown(*r.range));
        setRed(Label2[r.rangeIndex]);
        place(Label2[r.rangeIndex], 4200, top + 120, r.rangeWidth, 255);
        rowWidgets << Label2[r.rangeIndex];
    }
    const QString value = key ? startKey() : QString::fromLatin1(r.value);
    txtsetValue[s] = textBox(Frame7, indexed("txtsetValue", s), value, true);
    place(txtsetValue[s], key ? 1440 : 1200, top, r.valueWidth, 270);
    cmdREAD[s] = button(Frame7, indexed("cmdREAD", s), shown(texts::kReadCaption));
    place(cmdREAD[s], key ? 4800 : 2280, top, 855, 375);
    rowWidgets << txtsetValue[s] << cmdREAD[s];
    if (!key) {
        cmdSet[s] = button(Frame7, indexed("cmdSet", s), shown(texts::kSetCaption));
        place(cmdSet[s], 3240, top, 855, 375);
        rowWidgets << cmdSet[s];
    } else {
        cmdSetKey = button(Frame7, QStringLiteral("cmdSetKey"), shown(texts::kSetCaption));
        place(cmdSetKey, 5760, top, 855, 375);
        lblWords = label(Frame7, QStringLiteral("lblWords"), QStringLiteral("0"));
        lblWords->setAlignment(Qt::AlignCenter);
        lblWords->setAttribute(Qt::WA_TranslucentBackground);
        place(lblWords, 840, top, 375, 255);
        rowWidgets << cmdSetKey << lblWords;
    }
    const bool shown = s < 4;
    if (!shown)
        for (QWidget* w : rowWidgets)
            w->hide();
}

// Frame12: the address change and the address read.
void frmMain::buildAddressFrame() {
    Frame12 = frame(Frame3, QStringLiteral("Frame12"), shown(texts::kAddressFrame));
    place(Frame12, 120, 3840, 4695, 1455);
    Label2[7] = label(Frame12, indexed("Label2", 7), shown(texts::kChangeAddressCaption));
    place(Label2[7], 360, 360, 1575, 255);
    txtSetID[0] = textBox(Frame12, indexed("txtSetID", 0), QStringLiteral("1"));
    place(txtSetID[0], 960, 360, 435, 270);
    txtSetID[1] = textBox(Frame12, indexed("txtSetID", 1), QStringLiteral("1"));
    place(txtSetID[1], 2040, 360, 555, 270);
    Label2[13] = label(Frame12, indexed("Label2", 13), shown(texts::kAddressRange));
    setRed(Label2[13]);
    place(Label2[13], 2640, 480, 1815, 255);
    cmdChangeID = button(Frame12, QStringLiteral("cmdChangeID"), shown(texts::kChangeCaption));
    place(cmdChangeID, 840, 840, 1215, 495);
    cmdReadAdd = button(Frame12, QStringLiteral("cmdReadAdd"), shown(texts::kReadAddressCaption));
    place(cmdReadAdd, 2640, 840, 1215, 495);
}

// Frame11: the data query, once or cyclic, and Timer2, which runs the cycle.
void frmMain::buildQueryFrame() {
    Frame11 = frame(Frame3, QStringLiteral("Frame11"), shown(texts::kQueryFrame));
    place(Frame11, 120, 5400, 12495, 1215);
    Label8[4] = label(Frame11, indexed("Label8", 4), shown(texts::kPeriodCaption));
    place(Label8[4], 960, 480, 1215, 255);
    txtTimerSet = textBox(Frame11, QStringLiteral("txtTimerSet"), QStringLiteral("1000"));
    place(txtTimerSet, 2400, 480, 615, 270);
    const QFont queryFont =
        layout::designFont({QStringLiteral("宋体"), QStringLiteral("SimSun")}, 14.25, true);
    comDoOnce = button(Frame11, QStringLiteral("comDoOnce"), shown(texts::kOnceCaption));
    cmdOneM = button(Frame11, QStringLiteral("cmdOneM"), shown(texts::kCyclicCaption));
    cmdStopOnce = button(Frame11, QStringLiteral("cmdStopOnce"), shown(texts::kStopCaption));
    for (QPushButton* b : {comDoOnce, cmdOneM, cmdStopOnce})
        b->setFont(queryFont);
    place(comDoOnce, 4320, 360, 1680, 600);
    place(cmdOneM, 6840, 360, 1920, 600);
    place(cmdStopOnce, 9600, 360, 1800, 600);
    Timer2 = new DesignTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(0);
    Timer2->setEnabled(true);
}

// Frame1(0): the upload text, below Frame3's bottom edge, so never seen.
void frmMain::buildUploadFrame() {
    Frame1[0] = frame(Frame3, indexed("Frame1", 0), shown(texts::kUploadFrame));
    place(Frame1[0], 120, 7080, 12495, 1335);
    Label7[1] = label(Frame1[0], indexed("Label7", 1), shown(texts::kReceiveCaption));
    place(Label7[1], 120, 720, 855, 255);
    txtUpload = textBox(Frame1[0], QStringLiteral("txtUpload"), QString());
    place(txtUpload, 1080, 360, 11295, 855);
}

// Label4: the footer, out of sight at the opening size.
void frmMain::buildFooter() {
    Label4 = label(this, QStringLiteral("Label4"),
                   shown(texts::kWindowTitle) +
                       monitor::texts::kFooterVersion.arg(QStringLiteral(RV4836_VERSION)));
    place(Label4, 240, 7920, 14895, 255);
}

void frmMain::wireEvents() {
    connect(CmdListen, &QPushButton::clicked, this, [this] { CmdListen_Click(); });
    connect(cmdStopSock, &QPushButton::clicked, this, [this] { cmdStopSock_Click(); });
    connect(tcpserver, &SocketControl::ConnectionRequest, this,
            [this](qintptr requestID) { tcpserver_ConnectionRequest(requestID); });
    connect(tcpserver, &SocketControl::Refused, this,
            [this](const QString& peer) { tcpserver_Refused(peer); });
    // Not a designed event: only observers hear of it.
    connect(tcpserver, &SocketControl::AcceptError, this,
            [this](const QString& description) { emit acceptFailed(QString(), description); });
    connect(comDoOnce, &QPushButton::clicked, this, [this] { comDoOnce_Click(); });
    for (int s = 0; s < 8; ++s)
        connect(cmdREAD[s], &QPushButton::clicked, this, [this, s] { cmdREAD_Click(s); });
    for (int s = 0; s < 7; ++s)
        connect(cmdSet[s], &QPushButton::clicked, this, [this, s] { cmdSet_Click(s); });
    connect(cmdSetKey, &QPushButton::clicked, this, [this] { cmdSetKey_Click(); });
    connect(cmdReadAdd, &QPushButton::clicked, this, [this] { cmdReadAdd_Click(); });
    connect(cmdChangeID, &QPushButton::clicked, this, [this] { cmdChangeID_Click(); });
    connect(cmdOneM, &QPushButton::clicked, this, [this] { cmdOneM_Click(); });
    connect(cmdStopOnce, &QPushButton::clicked, this, [this] { cmdStopOnce_Click(); });
    // Ticks that fall due while a message box is open are dropped, not stacked.
    connect(Timer1, &DesignTimer::Timer, this, [this] {
        if (!messageBoxOpen())
            Timer1_Timer();
    });
    connect(Timer2, &DesignTimer::Timer, this, [this] {
        if (!messageBoxOpen())
            Timer2_Timer();
    });
    wireReceivePath();
}

SocketControl* frmMain::loadClient(int index) {
    auto* slot = new SocketControl(index, this);
    slot->setObjectName(indexed("tcpclient", index));
    tcpclient.push_back(slot);
    wireSlot(slot);
    return slot;
}

void frmMain::wireSlot(SocketControl* slot) {
    connect(slot, &SocketControl::DataArrival, this,
            [this](int Index, qint64 bytesTotal) { tcpclient_DataArrival(Index, bytesTotal); });
    connect(slot, &SocketControl::Closed, this, [this](int Index) { tcpclient_Close(Index); });
    connect(slot, &SocketControl::Error, this,
            [this](int Index, const QString& Description) { tcpclient_Error(Index, Description); });
}

void frmMain::MsgBox(const QString& text, const QString& title) {
    const QString shownTitle = title.isEmpty() ? texts::kAppTitle : title;
    // A hook gets the texts as given, a handler's as their source (a batch keeps them as a row's
    // result); the box shows them.
    if (messageBoxHook) {
        messageBoxHook(text, shownTitle);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, shown(shownTitle), shown(text), QMessageBox::Ok, this);
    ++modalDepth_;
    box.exec();
    --modalDepth_;
}

void frmMain::Form_Load() {
    txtStationID->setText(QStringLiteral("1"));
    FillLocalIP();
    ClientCount = 1;
    CmdListen_Click();
}

void frmMain::setTextColor(QLineEdit* box, const QColor& color) {
    QPalette p = box->palette();
    p.setColor(QPalette::Text, color);
    box->setPalette(p);
}

QColor frmMain::textColor(const QLineEdit* box) const {
    return box->palette().color(QPalette::Text);
}

QWidget* frmMain::frontPicture() const {
    // Stacking order is the order of Picture2's children: the last one is in front.
    QWidget* front = nullptr;
    for (QObject* o : Picture2->children())
        if (auto* w = qobject_cast<QWidget*>(o))
            front = w;
    return front;
}

namespace {
QString lineBreaks(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}
} // namespace

void frmMain::setStateText(const QString& text) {
    if (replaceStateText(text))
        txtState->moveCursor(QTextCursor::Start);
}

bool frmMain::replaceStateText(const QString& text) {
    QTextDocument* doc = txtState->document();
    // Clearing a box that is already empty changes nothing on screen: no new layout, no repaint (a
    // query clears it before it is sent, also when the last one had no answer).
    if (text.isEmpty() && doc->isEmpty())
        return false;
    // The old text replaced in one edit: one change for the box to lay out, not a clear and a rebuild.
    QTextCursor all(doc);
    all.beginEditBlock();
    all.select(QTextCursor::Document);
    all.insertText(lineBreaks(text));
    all.endEditBlock();
    keepReceiveBound();
    // As a new text is: shown from its first line, the caret before it. In a box left empty the caret
    // is there already.
    txtState->verticalScrollBar()->setValue(0);
    return !text.isEmpty();
}

void frmMain::appendState(const QString& text) {
    // Inserted at the end, so that a long log grows in linear time.
    QTextCursor cursor(txtState->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(lineBreaks(text));
    keepReceiveBound();
}

void frmMain::setReceiveLineLimit(int lines) {
    receiveLines_ = std::max(lines, 1);
    keepReceiveBound();
}

void frmMain::keepReceiveBound() {
    // One block more than lines: the empty one after the last line break. The oldest lines are cut once
    // at the end of the pass, in one edit, however many came in it: cutting one line per line logged
    // costs the box a layout of its new first line each time.
    QTextDocument* doc = txtState->document();
    if (receiveTrimDue_ || doc->blockCount() <= receiveLines_ + 1)
        return;
    receiveTrimDue_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, doc] {
            receiveTrimDue_ = false;
            const int excess = doc->blockCount() - (receiveLines_ + 1);
            if (excess <= 0)
                return;
            QTextCursor cut(doc);
            cut.beginEditBlock();
            cut.setPosition(doc->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
            cut.removeSelectedText();
            cut.endEditBlock();
        },
        Qt::QueuedConnection);
}

QString frmMain::stateText() const {
    return txtState->toPlainText();
}

void frmMain::closeEvent(QCloseEvent* event) {
    event->accept();
    // No question and nothing saved: the program ends at once, whatever runs.
    if (endProgram)
        endProgram();
}

} // namespace rv
