// The picture of the main window after start-up, for the README, in the designed Chinese or in
// English: the window as the tool opens it (listening on loopback, no sensor yet), grabbed into a PNG.
//   window_shot --out DIR [--lang zh|en]    writes DIR/window.png, or DIR/window-en.png for en
#include "support.h"

#include "app/language.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>

using namespace rv;
using namespace rv::bench;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = optionValue(argc, argv, "--out", QStringLiteral("docs"));
    const QString lang = optionValue(argc, argv, "--lang", QStringLiteral("zh"));
    const std::optional<Language> language = parseLanguage(lang);
    if (!language || !installLanguage(*language)) {
        std::fprintf(stderr, "window_shot: no such language: %s\n", qPrintable(lang));
        return 2;
    }
    // The designed port where loopback has it free, else the free one the fixture found.
    Window win;
    const QString freePort = win.w().Text2->text();
    win.w().Text2->setText(QStringLiteral("8080"));
    if (!win.startShown()) {
        win.messages.clear();
        win.w().Text2->setText(freePort);
        win.w().CmdListen->click();
        if (!win.messages.isEmpty())
            return 1;
    }
    test::runEventsFor(300);
    QDir().mkpath(out);
    const QString name =
        *language == Language::English ? QStringLiteral("window-en.png") : QStringLiteral("window.png");
    const bool ok = win.w().grab().save(QDir(out).filePath(name));
    std::printf("%s %s\n", qPrintable(name), ok ? "written" : "NOT written");
    return ok ? 0 : 1;
}
