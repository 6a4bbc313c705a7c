// The baseline of the start-up and idle benchmarks: a bare Qt window, built
// by the same build with the same Qt, shown the way Parlane shows its own.

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    window.resize(832, 632);
    window.show();
    return app.exec();
}
