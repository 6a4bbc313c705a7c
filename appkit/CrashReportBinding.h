#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>

// Binding to the optional crash-report library Fallnote ("libFallnote.so"
// beside the executable), loaded at run time. Each export is looked up by its
// decorated name ("_FlnSetVendor@4") and then by its plain name
// ("FlnSetVendor"); strings travel as NUL-terminated UTF-16. When the library
// or any one of its ten exports is missing, crash reporting is off.
class CrashReportBinding
{
public:
    explicit CrashReportBinding(const QString &libraryPath);
    ~CrashReportBinding();

    CrashReportBinding(const CrashReportBinding &) = delete;
    CrashReportBinding &operator=(const CrashReportBinding &) = delete;

    bool Load();
    bool IsBound() const { return m_bound; }

    int Initialize(const QString &version);
    int SetMonitorPath(const QString &path);
    void SetVendor(const QString &vendor);
    void SetUserId(const QString &userId);
    void SetExeName(const QString &exeName);
    void SetVersion(const QString &version);
    int Message(const QString &message, int option);

    // The ten exports, decorated, in the order they are bound.
    static QStringList ExportNames();
    static QString PlainName(const QString &decorated);

private:
    using InitFn = int (*)();
    using InitWithVersionFn = int (*)(const char16_t *);
    using IntStringFn = int (*)(const char16_t *);
    using VoidFn = void (*)();
    using MessageFn = int (*)(const char16_t *, int);
    using VoidStringFn = void (*)(const char16_t *);

    QFunctionPointer Resolve(const QString &decorated);
    void Forget();

    QLibrary m_library;
    bool m_bound = false;
    InitFn m_initDefault = nullptr;
    InitFn m_initSilence = nullptr;
    InitWithVersionFn m_initWithVersion = nullptr;
    IntStringFn m_setMonitorPath = nullptr;
    VoidFn m_cleanup = nullptr;
    MessageFn m_message = nullptr;
    VoidStringFn m_setVendor = nullptr;
    VoidStringFn m_setUserId = nullptr;
    VoidStringFn m_setExeName = nullptr;
    VoidStringFn m_setVersion = nullptr;
};

// The process-wide binding used by the programs, and its wrappers. A wrapper
// binds the library first when needed; when binding fails, the wrappers with
// a result return 0 and the others do nothing.
CrashReportBinding &ProcessCrashReporter();
bool LoadCrashReporter();
void InitCrashReporter(const QString &exeName);
void InitCrashReporter(CrashReportBinding &binding, const QString &exeName);
int CrashReportInitialize(const QString &version);
int CrashReportSetMonitorPath(const QString &path);
void CrashReportSetVendor(const QString &vendor);
void CrashReportSetUserId(const QString &userId);
void CrashReportSetExeName(const QString &exeName);
void CrashReportSetVersion(const QString &version);
int CrashReportMessage(const QString &message, int option);

// Windows clears its callback exception filter here; Linux has no such
// policy, so there is nothing to do.
void DisableCallbackExceptionFilter();
