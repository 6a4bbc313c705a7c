/*
 * Starts the live application: sets up Qt and the widget kit, shows the styled main window and
 * runs the event loop until it quits.
 */
#include "CrashReportBinding.h"
#include "QMainFrameWindow.h"
#include "WidgetKit.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Must precede the QApplication, whose construction reads it.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);

    QApplication app(argc, argv);
    ZRUI::InitWidgetKit();
    QCoreApplication::setApplicationName(QStringLiteral("ParlaneLive"));

    ZRASR::QMainFrameWindow window;
    window.LoadStyleSheet(QStringLiteral("style.qss"));
    window.show();

    InitCrashReporter(QStringLiteral("ParlaneLive"));

    return app.exec();
}
