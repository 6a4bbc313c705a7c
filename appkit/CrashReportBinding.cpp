/*
 * Binds a C library at run time and forwards calls to it through typed function pointers. Every
 * forwarding method goes through Load(), which resolves all the exports or leaves the object
 * unbound, so no caller has to load first or test a pointer. The free functions at the end pass
 * their calls to one process-wide instance. InitCrashReporter runs the start-up sequence, in which
 * the settings are sent only after the library's initialization has returned non-zero.
 */
#include "CrashReportBinding.h"

#include "AppUtils.h"

#include <QCoreApplication>

namespace {

const char kLibraryName[] = "libFallnote.so";

// The result points into the QString's own buffer, so it is valid only while that string lives
// unchanged. The callers pass their own parameter, which outlives the library call; a pointer the
// library kept would not be covered.
const char16_t *Utf16(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

} // namespace

CrashReportBinding::CrashReportBinding(const QString &libraryPath)
    : m_library(libraryPath)
{
}

CrashReportBinding::~CrashReportBinding() = default;

// The order is a contract with Load(), which binds by index: entry 6, "_FlnSetVendor@4", has to
// end up in m_setVendor. A new name needs a matching slot and cast there, and a larger array.
QStringList CrashReportBinding::ExportNames()
{
    return {
        QStringLiteral("_FlnInitializeWithDefaultSettings@0"),
        QStringLiteral("_FlnInitializeWithSilenceSettings@0"),
        QStringLiteral("_FlnInitializeWithDefaultSettingsWithVersion@4"),
        QStringLiteral("_FlnSetMonitorPath@4"),
        QStringLiteral("_FlnCleanup@0"),
        QStringLiteral("_FlnMessagePrintWithOptions@8"),
        QStringLiteral("_FlnSetVendor@4"),
        QStringLiteral("_FlnSetUserId@4"),
        QStringLiteral("_FlnSetExeName@4"),
        QStringLiteral("_FlnSetVersion@4"),
    };
}

QString CrashReportBinding::PlainName(const QString &decorated)
{
    QString name = decorated;
    // "_FlnSetVendor@4" has its '@' at index 13, which leaves "_FlnSetVendor" and then, without
    // the underscore, "FlnSetVendor". A name with neither mark comes back unchanged.
    const int at = name.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        name.truncate(at);
    if (name.startsWith(QLatin1Char('_')))
        name.remove(0, 1);
    return name;
}

QFunctionPointer CrashReportBinding::Resolve(const QString &decorated)
{
    QFunctionPointer fn = m_library.resolve(decorated.toLatin1().constData());
    if (!fn)
        fn = m_library.resolve(PlainName(decorated).toLatin1().constData());
    return fn;
}

// Clears the function pointers but not m_bound, which Load() sets only after a complete binding.
void CrashReportBinding::Forget()
{
    m_initDefault = nullptr;
    m_initSilence = nullptr;
    m_initWithVersion = nullptr;
    m_setMonitorPath = nullptr;
    m_cleanup = nullptr;
    m_message = nullptr;
    m_setVendor = nullptr;
    m_setUserId = nullptr;
    m_setExeName = nullptr;
    m_setVersion = nullptr;
}

// Once bound, further calls return at once. A failure is not remembered, so the next call tries
// the whole load again.
bool CrashReportBinding::Load()
{
    if (m_bound)
        return true;
    if (!m_library.load())
        return false;

    const QStringList names = ExportNames();
    // Addresses are gathered here first, so the members are assigned only when the set is
    // complete.
    QFunctionPointer found[10] = {};
    bool complete = true;
    for (int i = 0; i < names.size(); ++i) {
        found[i] = Resolve(names.at(i));
        if (!found[i]) {
            complete = false;
            break;
        }
    }
    if (!complete) {
        m_library.unload();
        Forget();
        return false;
    }

    // The casts follow the index order of ExportNames(). The compiler cannot check them against
    // the library, so a wrong signature would show up only when the call is made.
    m_initDefault = reinterpret_cast<InitFn>(found[0]);
    m_initSilence = reinterpret_cast<InitFn>(found[1]);
    m_initWithVersion = reinterpret_cast<InitWithVersionFn>(found[2]);
    m_setMonitorPath = reinterpret_cast<IntStringFn>(found[3]);
    m_cleanup = reinterpret_cast<VoidFn>(found[4]);
    m_message = reinterpret_cast<MessageFn>(found[5]);
    m_setVendor = reinterpret_cast<VoidStringFn>(found[6]);
    m_setUserId = reinterpret_cast<VoidStringFn>(found[7]);
    m_setExeName = reinterpret_cast<VoidStringFn>(found[8]);
    m_setVersion = reinterpret_cast<VoidStringFn>(found[9]);

    DisableCallbackExceptionFilter();
    // Set last, because the forwarding methods call through the pointers without testing them once
    // Load() returns true.
    m_bound = true;
    return true;
}

// A 0 can mean that binding failed or that the library itself returned 0; the caller cannot tell
// them apart.
int CrashReportBinding::Initialize(const QString &version)
{
    return Load() ? m_initWithVersion(Utf16(version)) : 0;
}

int CrashReportBinding::SetMonitorPath(const QString &path)
{
    return Load() ? m_setMonitorPath(Utf16(path)) : 0;
}

void CrashReportBinding::SetVendor(const QString &vendor)
{
    if (Load())
        m_setVendor(Utf16(vendor));
}

void CrashReportBinding::SetUserId(const QString &userId)
{
    if (Load())
        m_setUserId(Utf16(userId));
}

void CrashReportBinding::SetExeName(const QString &exeName)
{
    if (Load())
        m_setExeName(Utf16(exeName));
}

void CrashReportBinding::SetVersion(const QString &version)
{
    if (Load())
        m_setVersion(Utf16(version));
}

int CrashReportBinding::Message(const QString &message, int option)
{
    return Load() ? m_message(Utf16(message), option) : 0;
}

CrashReportBinding &ProcessCrashReporter()
{
    // Constructed on the first call, which also fixes the path. The file name is appended without
    // a separator, so the folder string has to end with one.
    static CrashReportBinding binding(GetApplicationFolder() + QLatin1String(kLibraryName));
    return binding;
}

bool LoadCrashReporter()
{
    return ProcessCrashReporter().Load();
}

void InitCrashReporter(CrashReportBinding &binding, const QString &exeName)
{
    if (!binding.Load())
        return;
    const QString version = GetFileVersion();
    // A 0 ends the sequence here, so no path, identity or message is sent to a library that did
    // not initialize.
    if (binding.Initialize(version) == 0)
        return;
    binding.SetMonitorPath(GetApplicationFolder());
    binding.SetVendor(QStringLiteral("unknown"));
    binding.SetUserId(GetDeviceId());
    binding.SetExeName(exeName);
    binding.SetVersion(version);
    binding.Message(QStringLiteral("Product: Brevel; appVer: %1").arg(GetFileVersion()), 3);
}

void InitCrashReporter(const QString &exeName)
{
    InitCrashReporter(ProcessCrashReporter(), exeName);
}

int CrashReportInitialize(const QString &version) { return ProcessCrashReporter().Initialize(version); }
int CrashReportSetMonitorPath(const QString &path) { return ProcessCrashReporter().SetMonitorPath(path); }
void CrashReportSetVendor(const QString &vendor) { ProcessCrashReporter().SetVendor(vendor); }
void CrashReportSetUserId(const QString &userId) { ProcessCrashReporter().SetUserId(userId); }
void CrashReportSetExeName(const QString &exeName) { ProcessCrashReporter().SetExeName(exeName); }
void CrashReportSetVersion(const QString &version) { ProcessCrashReporter().SetVersion(version); }
int CrashReportMessage(const QString &message, int option) { return ProcessCrashReporter().Message(message, option); }

void DisableCallbackExceptionFilter()
{
}
