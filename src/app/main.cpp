#include "app/frmMain.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rv4836-tool"));
    QApplication::setApplicationVersion(QStringLiteral(RV4836_VERSION));
    rv::frmMain window;
    window.Form_Load();
    window.show();
    return QApplication::exec();
}
