#include "CrashReportBinding.h"
#include "QMainFrameWindow.h"
#include "WidgetKit.h"

#include <QApplication>

#include <unistd.h>

int main(int argc, char **argv)
{
    // Chromium refuses to run its sandbox as root; the login page still
    // has to load when the program is started that way.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    // No shared OpenGL context here: the web engine of the login page brings
    // its own when it is first loaded, which the main window need not wait for.

    QApplication app(argc, argv);
    ZRUI::InitWidgetKit();
    QCoreApplication::setApplicationName(QStringLiteral("Parlane"));

    ZRASR::QMainFrameWindow window;
    window.LoadStyleSheet(QStringLiteral("style.qss"));
    window.show();

    InitCrashReporter(QStringLiteral("Parlane"));

    return app.exec();
}
