// The window as designed, before the start-up runs.
#include "app/frmMain.h"
#include "commands/texts.h"
#include "link/socket_control.h"
#include "support/constants.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using rv::frmMain;
namespace texts = rv::texts;

// Builds a main window for each test but the last and checks its designed state: start values,
// which controls show, captions, object names, and the hooks for message boxes and program end.
// designedContents reads a window that was never shown, while the test of the parameter rows shows
// it first. captions looks a control up by object name, with a new window for each data row. The
// last test drives a DesignTimer by itself.
class TstWindow : public QObject {
    Q_OBJECT
private slots:
    void designedContents() {
        frmMain w;
        QCOMPARE(w.windowTitle(), texts::kWindowTitle);
        QVERIFY(!w.windowIcon().isNull());
        QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(w.txtStationID->text(), QStringLiteral("2"));
        QCOMPARE(w.txtFunID->text(), QStringLiteral("3"));
        QCOMPARE(w.txtStartID->text(), QStringLiteral("0"));
        QCOMPARE(w.txtDataLength->text(), QStringLiteral("3"));
        QCOMPARE(w.txtValue[0]->text(), QStringLiteral("0"));
        QCOMPARE(w.txtValue[1]->text(), QStringLiteral("0"));
        QCOMPARE(w.lblCounter->text(), QStringLiteral("0"));
        QCOMPARE(w.lblErrCounter->text(), QStringLiteral("0"));
        QVERIFY(w.Check1->isChecked());
        QCOMPARE(w.Check1->text(), texts::kHexCaption);
        QVERIFY(w.txtCommand->text().isEmpty());
        QVERIFY(w.stateText().isEmpty());
        QVERIFY(w.txtRecIP->text().isEmpty());
        QVERIFY(w.txtUpload->text().isEmpty());
        QCOMPARE(w.frontPicture(), w.imgNotConnected);
        // Timer1 has its interval but is off; Timer2 is on but has interval 0. A DesignTimer needs
        // both to tick, so Timer2 can be set going by giving it an interval alone.
        QVERIFY(!w.Timer1->Enabled());
        QCOMPARE(w.Timer1->Interval(), 400);
        QVERIFY(w.Timer2->Enabled());
        QCOMPARE(w.Timer2->Interval(), 0);
        QVERIFY(!w.Timer2->isTicking());
        QVERIFY(w.CmdListen->isEnabled());
        QVERIFY(!w.cmdStopSock->isEnabled());
        QCOMPARE(w.Text2->text(), QStringLiteral("8080"));
        QCOMPARE(w.txtTimerSet->text(), QStringLiteral("1000"));
        QCOMPARE(w.txtSetID[0]->text(), QStringLiteral("1"));
        QCOMPARE(w.txtSetID[1]->text(), QStringLiteral("1"));
        QCOMPARE(w.List1->count(), 0);
        QCOMPARE(w.Combo1->count(), 0);
        QCOMPARE(w.lblWords->text(), QStringLiteral("0"));
        // The casts give both arguments of QCOMPARE one 16-bit type, as a bare 0 is an int.
        QCOMPARE(w.CmdKind, std::int16_t(0));
        QCOMPARE(w.ReadIndex, std::int16_t(0));
        QCOMPARE(w.KeyStep, std::int16_t(0));
        QCOMPARE(w.FaultCount, 0);
        // One client exists from construction on: the count of 1 agrees with the single element of
        // tcpclient, in state 0.
        QCOMPARE(w.ClientCount, std::int16_t(1));
        QCOMPARE(int(w.tcpclient.size()), 1);
        QCOMPARE(w.tcpclient[0]->State(), std::int16_t(0));
    }

    void parameterRows() {
        frmMain w;
        // isVisible is true only once the window itself is shown, so without this the checks for
        // the shown slots would fail.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const char* values[] = {"0", "0", "1", "1", "1", "1", "0"};
        for (int s = 0; s < 8; ++s) {
            QCOMPARE(w.cmdREAD[s]->text(), texts::kReadCaption);
            // Slots 4 to 7 are laid out but never shown.
            QCOMPARE(w.cmdREAD[s]->isVisible(), s < 4);
            QCOMPARE(w.txtsetValue[s]->isVisible(), s < 4);
            // Slot 7 holds the key: its box is checked in keyBoxDefault and its set button is
            // cmdSetKey, so values has seven elements and must not be read at 7.
            if (s < 7) {
                QCOMPARE(w.txtsetValue[s]->text(), QString::fromLatin1(values[s]));
                QCOMPARE(w.cmdSet[s]->isVisible(), s < 4);
            }
        }
        QVERIFY(!w.cmdSetKey->isVisible());
        QVERIFY(!w.lblWords->isVisible());
        // These are label indexes, not slots. Labels 0, 7, 4 and 5 belong to slots 0 to 3 and are
        // shown; labels 1, 2, 3 and 6 belong to slots 4 to 7.
        for (int i : {1, 2, 3, 6})
            QVERIFY2(!w.lblsetValue[i]->isVisible(), qPrintable(w.lblsetValue[i]->text()));
        for (int i : {0, 4, 5, 7})
            QVERIFY2(w.lblsetValue[i]->isVisible(), qPrintable(w.lblsetValue[i]->text()));
        QCOMPARE(w.lblsetValue[0]->text(), texts::kSlotCaptions[0]);
        QCOMPARE(w.lblsetValue[6]->text(), texts::kSlotCaptions[7]);
        QCOMPARE(w.Label2[1]->text(), texts::kUploadModeRange);
        // The upload frame lies below Frame3's bottom edge: inside the window, never on screen.
        QVERIFY(w.Frame1[0]->geometry().top() >= w.Frame3->height());
        // visibleRegion takes clipping by the parents into account, which isVisible does not: a
        // shown box outside its parent's area has an empty region.
        QVERIFY(w.txtUpload->visibleRegion().isEmpty());
        // The footer is out of sight at the opening size.
        QVERIFY(w.Label4->geometry().top() >= w.height());
    }

    // Every caption, frame title and tooltip of the window is its entry in the designed catalogue, found
    // by the control's design name: none typed again, none taken from a neighbour's entry.
    void captions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("text");
        const auto row = [](const char* name, const char* property, const QString& text) {
            QTest::newRow(name) << QString::fromLatin1(name) << QByteArray(property) << text;
        };
        row("Frame1_1", "title", texts::kTcpIpFrame);
        row("Label15", "text", texts::kLocalIPCaption);
        row("Label2_19", "text", texts::kPortCaption);
        row("CmdListen", "text", texts::kListenCaption);
        row("cmdStopSock", "text", texts::kStopCaption);
        row("Frame6", "title", texts::kStatusFrame);
        for (const char* picture : {"imgConnected", "ImgYellow", "imgNotConnected"})
            row(picture, "toolTip", texts::kStatusTip);
        row("lblErrCounter", "toolTip", texts::kResponseCounterTip);
        row("lblCounter", "toolTip", texts::kSendCounterTip);
        row("Frame4", "title", texts::kCommandFrame);
        row("Label1", "text", texts::kSendCaption);
        row("Label7_0", "text", texts::kReceiveDeviceCaption);
        row("Label7_2", "text", texts::kReceiveCaption);
        row("Check1", "text", texts::kHexCaption);
        row("Frame2", "title", texts::kValueFrame);
        row("lblDanWei_1", "text", texts::kTemperatureCaption);
        row("lblDanWei_5", "text", texts::kHumidityCaption);
        row("Frame10", "title", texts::kModbusFrame);
        row("Label8_0", "text", texts::kStationCaption);
        row("Label8_3", "text", texts::kFunctionCaption);
        row("Label8_1", "text", texts::kStartCaption);
        row("Label8_2", "text", texts::kLengthCaption);
        row("Frame7", "title", texts::kParameterFrame);
        // The slots' captions and range texts by their designed indexes, in slot order.
        const char* captions[8] = {"lblsetValue_0", "lblsetValue_7", "lblsetValue_4", "lblsetValue_5",
                                   "lblsetValue_1", "lblsetValue_2", "lblsetValue_3", "lblsetValue_6"};
        // The array maps a slot to its label: s = 1 checks lblsetValue_7 against kSlotCaptions[1].
        for (int s = 0; s < 8; ++s)
            row(captions[s], "text", texts::kSlotCaptions[s]);
        row("Label2_1", "text", texts::kUploadModeRange);
        row("Label2_0", "text", texts::kIntervalRange);
        row("Label2_4", "text", texts::kCorrectionRange);
        row("Label2_2", "text", texts::kCorrectionRange);
        for (const char* range : {"Label2_3", "Label2_6", "Label2_5"})
            row(range, "text", texts::kCodeRange);
        for (const char* read : {"cmdREAD_0", "cmdREAD_3", "cmdREAD_7"})
            row(read, "text", texts::kReadCaption);
        for (const char* set : {"cmdSet_0", "cmdSet_6", "cmdSetKey"})
            row(set, "text", texts::kSetCaption);
        row("Frame12", "title", texts::kAddressFrame);
        row("Label2_7", "text", texts::kChangeAddressCaption);
        row("Label2_13", "text", texts::kAddressRange);
        row("cmdChangeID", "text", texts::kChangeCaption);
        row("cmdReadAdd", "text", texts::kReadAddressCaption);
        row("Frame11", "title", texts::kQueryFrame);
        row("Label8_4", "text", texts::kPeriodCaption);
        row("comDoOnce", "text", texts::kOnceCaption);
        row("cmdOneM", "text", texts::kCyclicCaption);
        row("cmdStopOnce", "text", texts::kStopCaption);
        row("Frame1_0", "title", texts::kUploadFrame);
        row("Label7_1", "text", texts::kReceiveCaption);
    }
    void captions() {
        QFETCH(QString, name);
        QFETCH(QByteArray, property);
        QFETCH(QString, text);
        frmMain w;
        const QList<QWidget*> found = w.findChildren<QWidget*>(name);
        // Exactly one match is required: two controls with one name would make the lookup
        // ambiguous, and first() must not be called on an empty list. A failed QCOMPARE returns
        // from the slot before that.
        QCOMPARE(found.size(), 1);
        // An unknown property reads as an invalid QVariant, whose string is empty, so a wrong
        // property name fails against the caption.
        QCOMPARE(found.first()->property(property.constData()).toString(), text);
    }

    void keyBoxDefault() {
        // Cleared first so that a variable set in the shell cannot change the default. The box has
        // its text once a window is built, so each case sets the variable and then makes a new
        // window.
        qunsetenv("RV4836_APPKEY");
        {
            frmMain w;
            QCOMPARE(w.txtsetValue[7]->text(), rv::test::kKey);
        }
        // The key is a setting: a non-empty RV4836_APPKEY gives the box's start text.
        qputenv("RV4836_APPKEY", "0123456789abcdef0123456789abcdef");
        {
            frmMain w;
            QCOMPARE(w.txtsetValue[7]->text(), QStringLiteral("0123456789abcdef0123456789abcdef"));
        }
        // Set but empty counts as unset: the box falls back to the default.
        qputenv("RV4836_APPKEY", "");
        {
            frmMain w;
            QCOMPARE(w.txtsetValue[7]->text(), rv::test::kKey);
        }
        qunsetenv("RV4836_APPKEY");
    }

    void objectNamesAreDesignNames() {
        frmMain w;
        for (const char* name :
             {"txtStationID", "cmdREAD_3", "txtValue_0", "txtValue_1", "Label2_19", "Frame1_1",
              "imgConnected", "List1", "Combo1", "comDoOnce", "txtsetValue_7", "cmdSet_6"})
            QVERIFY2(w.findChild<QWidget*>(QLatin1String(name)), name);
    }

    void valueBoxesShowTheWidestReading() {
        frmMain w;
        for (QLineEdit* box : w.txtValue) {
            const QFontMetrics m(box->font());
            const QRect inner = box->contentsRect();
            // The text may fill the inner width less 4 pixels: a reading 56 pixels wide needs an
            // inner width of at least 60. The box's own font is measured, so a larger font or a
            // narrower box can fail here.
            QVERIFY2(m.horizontalAdvance(QStringLiteral("-455.35")) <= inner.width() - 4,
                     qPrintable(box->font().toString()));
        }
    }

    void messageBoxesGoThroughOneFunction() {
        frmMain w;
        QList<QPair<QString, QString>> seen;
        // The hook gets the text and the title in that order. Called without a title, MsgBox
        // passes the application title.
        w.messageBoxHook = [&](const QString& text, const QString& title) { seen.append({text, title}); };
        w.MsgBox(QStringLiteral("a"));
        w.MsgBox(QStringLiteral("b"), rv::texts::kSendFailedTitle);
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].second, rv::texts::kAppTitle);
        QCOMPARE(seen[1].second, rv::texts::kSendFailedTitle);
    }

    void closingEndsAtOnceWithoutAQuestion() {
        frmMain w;
        int ended = 0;
        // Puts a count in place of ending the program, so the test goes on after close() and sees
        // exactly one call.
        w.endProgram = [&] { ++ended; };
        // Timer2 is enabled by design, so the interval alone sets it ticking: the window is closed
        // with a timer running.
        w.Timer2->setInterval(50);
        w.show();
        QVERIFY(w.close());
        QCOMPARE(ended, 1);
    }

    void timerTicksOnlyWhenEnabledWithInterval() {
        rv::DesignTimer t;
        QSignalSpy ticks(&t, &rv::DesignTimer::Timer);
        t.setEnabled(true); // interval 0: no ticks
        // A plain QTimer with interval 0 would fire on each pass of the event loop; here 0 means
        // off.
        QCoreApplication::processEvents();
        QVERIFY(!t.isTicking());
        t.setInterval(20);
        QVERIFY(t.isTicking());
        // Two ticks show that the timer repeats. The check polls until they come or its time is
        // up.
        QTRY_VERIFY(ticks.count() >= 2);
        t.setEnabled(false);
        QVERIFY(!t.isTicking());
    }
};

// Widgets need a QApplication, which this macro makes before the tests run.
QTEST_MAIN(TstWindow)
#include "tst_window.moc"
