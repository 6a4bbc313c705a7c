// The set-up steps of the README's two commands, on a machine that lacks
// what they set up. Copies of scripts/setup.sh and scripts/test-services.sh
// run with stand-ins for the package tools and the test services first in
// PATH, and nothing else in it but the few real tools the scripts use: the
// package step is run both ways the commands call it (as the run command's
// script, and sourced and called where `set -e` does not apply, as the test
// command's steps are), and every failure must end the step with a non-zero
// status and a line that says what failed.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The real tools the scripts under test call besides the stand-ins.
const char* const kRealTools[] = {"bash", "cat", "chmod", "dirname", "env", "grep", "head", "mkdir", "mktemp",
    "nproc", "rm", "sed", "seq", "sleep", "tee", "tr"};

// The package list of the copied scripts.
const char kPackages[] = "# a comment\nalpha\nbeta\n\ngamma\ndelta\n";

// Stand-ins. Each records its call in $STUB_LOG/<name>.log.
const char kDpkgQuery[] = R"(#!/bin/sh
# Like the real one: a line for each package it knows, an error for the
# others, and exit status 1 when any package is not installed.
status=0
for a in "$@"; do
    case "$a" in -*) continue ;; esac
    case " $STUB_MISSING " in
    *" $a "*) echo "dpkg-query: no packages found matching $a" >&2; status=1 ;;
    *) echo "$a:install ok installed" ;;
    esac
done
exit $status
)";
const char kAptGet[] = R"(#!/bin/sh
echo "$*" >>"$STUB_LOG/apt-get.log"
[ "$1" = "$STUB_APT_FAILS" ] && exit 100
exit 0
)";
const char kSudo[] = R"(#!/bin/sh
echo "$1" >>"$STUB_LOG/sudo.log"
exec "$@"
)";
const char kId[] = R"(#!/bin/sh
echo "${STUB_UID:-0}"
)";
const char kCmake[] = R"(#!/bin/sh
echo "$*" >>"$STUB_LOG/cmake.log"
)";
// Test services: an X server that announces its display and waits, or one
// that dies at once; an xdpyinfo that always answers; a sound server that
// dies at once and a pactl that finds none.
const char kXvfbRuns[] = R"(#!/bin/sh
echo started >>"$STUB_LOG/Xvfb.log"
echo 99 >&3
exec sleep 30
)";
const char kXvfbDies[] = R"(#!/bin/sh
echo started >>"$STUB_LOG/Xvfb.log"
echo "Fatal server error: no screens" >&2
exit 1
)";
const char kSucceeds[] = "#!/bin/sh\nexit 0\n";
const char kPulseDies[] = R"(#!/bin/sh
echo started >>"$STUB_LOG/pulseaudio.log"
exit 1
)";
const char kFails[] = "#!/bin/sh\nexit 1\n";
const char kEpmd[] = R"(#!/bin/sh
echo started >>"$STUB_LOG/epmd.log"
exec sleep 30
)";

bool WriteFile(const QString& path, const QByteArray& text, bool executable = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        return false;
    }
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

QString ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class SetupScriptsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void packageStep_data();
    void packageStep();
    void testServices_data();
    void testServices();

private:
    // A stand-in named `name` first in PATH.
    void Stub(const QString& name, const QByteArray& script);
    // Runs `bash <arguments>` in the copied tree with the stand-ins' PATH and
    // `environment` added; returns the exit status (-1 when it did not end).
    int RunBash(const QStringList& arguments, const QStringList& environment);
    QString Log(const QString& stub) const { return ReadFile(m_logs + '/' + stub + ".log"); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QString m_stubs;
    QString m_tools;
    QString m_logs;
    QString m_stderr;
};

void SetupScriptsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString base = m_dir->path();
    m_root = base + "/tree";
    m_stubs = base + "/stubs";
    m_tools = base + "/tools";
    m_logs = base + "/logs";
    for (const QString& dir : {m_root + "/scripts", m_stubs, m_tools, m_logs}) {
        QVERIFY(QDir().mkpath(dir));
    }
    for (const char* script : {"setup.sh", "test-services.sh"}) {
        QVERIFY(QFile::copy(QStringLiteral(PARLANE_SCRIPTS_DIR "/") + script, m_root + "/scripts/" + script));
    }
    QVERIFY(WriteFile(m_root + "/scripts/packages.txt", kPackages));
    for (const char* tool : kRealTools) {
        const QString path = QStandardPaths::findExecutable(tool);
        QVERIFY2(!path.isEmpty(), tool);
        QVERIFY(QFile::link(path, m_tools + '/' + tool));
    }
    Stub("dpkg-query", kDpkgQuery);
    Stub("apt-get", kAptGet);
    Stub("id", kId);
    Stub("cmake", kCmake);
}

void SetupScriptsTest::Stub(const QString& name, const QByteArray& script)
{
    QVERIFY(WriteFile(m_stubs + '/' + name, script, true));
}

int SetupScriptsTest::RunBash(const QStringList& arguments, const QStringList& environment)
{
    QProcess bash;
    QProcessEnvironment env;
    env.insert("PATH", m_stubs + ':' + m_tools);
    env.insert("HOME", m_dir->path());
    env.insert("TMPDIR", m_dir->path());
    env.insert("STUB_LOG", m_logs);
    env.insert("PARLANE_POLICY_RC_D", m_dir->path() + "/policy-rc.d");
    for (const QString& pair : environment) {
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    }
    bash.setProcessEnvironment(env);
    bash.setWorkingDirectory(m_root);
    bash.start(m_tools + "/bash", arguments);
    if (!bash.waitForFinished(60000)) {
        bash.kill();
        bash.waitForFinished();
        return -1;
    }
    m_stderr = QString::fromUtf8(bash.readAllStandardError());
    return bash.exitStatus() == QProcess::NormalExit ? bash.exitCode() : -1;
}

void SetupScriptsTest::packageStep_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("withSudo");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("aptCalls");
    QTest::addColumn<QString>("message");

    const QString install = "update -q\ninstall -y -q --no-install-recommends beta delta\n";
    struct Case
    {
        const char* name;
        QStringList environment;
        bool withSudo;
        bool succeeds;
        QString aptCalls;
        QString message;
    };
    const Case cases[] = {{"two missing", {"STUB_MISSING=beta delta"}, false, true, install, {}},
        {"nothing missing", {}, false, true, {}, {}},
        {"installer fails", {"STUB_MISSING=beta delta", "STUB_APT_FAILS=install"}, false, false, install,
            "setup: apt-get could not install: beta delta"},
        {"archive unreachable", {"STUB_MISSING=beta delta", "STUB_APT_FAILS=update"}, false, false,
            "update -q\n", "setup: apt-get update failed: check the network"},
        {"not root, sudo", {"STUB_MISSING=beta delta", "STUB_UID=1000"}, true, true, install, {}},
        {"not root, no sudo", {"STUB_MISSING=beta delta", "STUB_UID=1000"}, false, false, {},
            "run this command as root, or install sudo"}};
    for (const char* way : {"script", "sourced"}) {
        for (const Case& c : cases) {
            QTest::addRow("%s: %s", way, c.name)
                << way << c.environment << c.withSudo << c.succeeds << c.aptCalls << c.message;
        }
    }
}

// Missing packages are installed, exactly those, and the set-up goes on;
// nothing missing asks the installer nothing; every failure ends the step
// with its own message, and the script builds nothing after it.
void SetupScriptsTest::packageStep()
{
    QFETCH(QString, way);
    QFETCH(QStringList, environment);
    QFETCH(bool, withSudo);
    QFETCH(bool, succeeds);
    QFETCH(QString, aptCalls);
    QFETCH(QString, message);

    if (withSudo) {
        Stub("sudo", kSudo);
    }
    const QStringList arguments = way == "script"
        ? QStringList{"scripts/setup.sh", m_dir->path() + "/build", "parlane_base"}
        : QStringList{"-c",
            "set -euo pipefail; source scripts/setup.sh; status=0; "
            "install_packages || status=$?; exit \"$status\""};
    const int status = RunBash(arguments, environment);

    QCOMPARE(status == 0, succeeds);
    QCOMPARE(Log("apt-get"), aptCalls);
    if (message.isEmpty()) {
        QVERIFY2(!m_stderr.contains("setup:"), qPrintable(m_stderr));
    } else {
        QVERIFY2(m_stderr.contains(message), qPrintable(m_stderr));
    }
    if (withSudo) {
        QCOMPARE(Log("sudo").count("env\n"), aptCalls.count('\n'));
    }
    // The policy hook the step writes while it installs is gone afterwards.
    QVERIFY(!QFile::exists(m_dir->path() + "/policy-rc.d"));
    if (way == "script") {
        // Configured and built after the packages, never after a failure.
        QCOMPARE(Log("cmake").count('\n'), succeeds ? 2 : 0);
    }
}

void SetupScriptsTest::testServices_data()
{
    QTest::addColumn<QByteArray>("xvfb");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("notStarted");

    QTest::newRow("X server does not start") << QByteArray(kXvfbDies) << QString("Xvfb did not start") << QStringList{"pulseaudio", "epmd"};
    QTest::newRow("sound server does not start") << QByteArray(kXvfbRuns) << QString("PulseAudio did not start") << QStringList{"epmd"};
}

// The first service that does not start ends the step, says which it was,
// and the services after it are not started.
void SetupScriptsTest::testServices()
{
    QFETCH(QByteArray, xvfb);
    QFETCH(QString, message);
    QFETCH(QStringList, notStarted);

    Stub("Xvfb", xvfb);
    Stub("xdpyinfo", kSucceeds);
    Stub("pulseaudio", kPulseDies);
    Stub("pactl", kFails);
    Stub("epmd", kEpmd);
    const int status = RunBash({"-c",
                                   "set -euo pipefail; source scripts/test-services.sh; status=0; "
                                   "start_test_services || status=$?; stop_test_services; exit \"$status\""},
        {});

    QVERIFY(status > 0);
    QVERIFY2(m_stderr.contains(message), qPrintable(m_stderr));
    QCOMPARE(Log("Xvfb"), QString("started\n"));
    for (const QString& service : notStarted) {
        QVERIFY2(Log(service).isEmpty(), qPrintable(service));
    }
}

QTEST_GUILESS_MAIN(SetupScriptsTest)
#include "tst_setupscripts.moc"
