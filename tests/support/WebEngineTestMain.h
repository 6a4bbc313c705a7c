#pragma once

#include "WidgetKit.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

// Runs a QtTest object in a program that starts Chromium (any window with a
// web view). The web engine's profile, caches and whatever else the test
// keeps per user go to a fresh temporary home, also when the test is run by
// hand outside ctest; the home must be set before the application starts.
template <typename TestObject>
int RunWebEngineTest(int argc, char **argv)
{
    const QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ZRUI::InitWidgetKit();
    TestObject test;
    return QTest::qExec(&test, argc, argv);
}

// Like QTEST_MAIN, for tests that start Chromium.
#define PARLANE_WEBENGINE_TEST_MAIN(TestObject)          \
    int main(int argc, char **argv)                      \
    {                                                    \
        return RunWebEngineTest<TestObject>(argc, argv); \
    }
