// The language as chosen at the start, with the default: the designed Chinese and no translator at
// all, not even Qt's own; the change-address caption keeps its boxes in its blanks.
#include "app/language.h"
#include "commands/texts.h"
#include "support/fixture.h"
#include "support/shown_texts.h"

#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using rv::Language;
namespace texts = rv::texts;

namespace {

// Counts the language changes the application hears of: each installed translator sends one.
class LanguageChanges : public QObject {
public:
    LanguageChanges() { qApp->installEventFilter(this); }
    ~LanguageChanges() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::LanguageChange)
            ++count;
        return false;
    }
};

} // namespace

class TstLanguage : public QObject {
    Q_OBJECT
private slots:
    void chosen_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<int>("expected"); // -1: refused
        // clang-format off
        QTest::newRow("nothing: the design")     << ""     << ""   << int(Language::Chinese);
        QTest::newRow("--lang zh")               << "zh"   << ""   << int(Language::Chinese);
        QTest::newRow("--lang en")               << "en"   << ""   << int(Language::English);
        QTest::newRow("RV4836_LANG=en")          << ""     << "en" << int(Language::English);
        QTest::newRow("the option before it")    << "zh"   << "en" << int(Language::Chinese);
        QTest::newRow("--lang xx")               << "xx"   << ""   << -1;
        QTest::newRow("RV4836_LANG=EN")          << ""     << "EN" << -1;
        QTest::newRow("--lang zh_CN")            << "zh_CN" << ""  << -1;
        // clang-format on
    }
    void chosen() {
        QFETCH(QString, option);
        QFETCH(QString, environment);
        QFETCH(int, expected);
        const QByteArray saved = qgetenv("RV4836_LANG");
        qputenv("RV4836_LANG", environment.toUtf8());
        QString error;
        const std::optional<Language> language = rv::chooseLanguage(option, &error);
        qputenv("RV4836_LANG", saved);
        if (expected < 0) {
            QVERIFY(!language);
            QVERIFY2(error.contains(option.isEmpty() ? environment : option), qPrintable(error));
        } else {
            QVERIFY(language);
            QCOMPARE(int(*language), expected);
            QVERIFY(error.isEmpty());
        }
    }

    void autoFollowsTheSystemLocale() {
        const bool chinese = QLocale::system().language() == QLocale::Chinese;
        QCOMPARE(rv::parseLanguage(u"auto"), chinese ? Language::Chinese : Language::English);
    }

    // The default installs nothing: no language change is sent, the catalogues show their sources and
    // Qt's own button says what it says without a translator.
    void defaultInstallsNoTranslator() {
        qunsetenv("RV4836_LANG");
        LanguageChanges changes;
        const std::optional<Language> language = rv::chooseLanguage(QString());
        QVERIFY(language);
        QVERIFY(rv::installLanguage(*language));
        QCoreApplication::processEvents();
        QCOMPARE(changes.count, 0);
        QCOMPARE(rv::shown(texts::kPortCaption), texts::kPortCaption);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("OK"));
        QMessageBox box(QMessageBox::NoIcon, texts::kAppTitle, texts::kBindFailed, QMessageBox::Ok);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
        rv::test::WindowFixture f;
        QCOMPARE(f.w().CmdListen->text(), texts::kListenCaption);
    }

    void addressCaptionKeepsItsGap() {
        rv::test::WindowFixture f;
        QCOMPARE(rv::test::addressGapProblem(f.w()), QString());
    }
};

QTEST_MAIN(TstLanguage)
#include "tst_language.moc"
