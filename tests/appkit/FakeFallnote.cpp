// Stand-in for the crash-report library: every export appends one line,
// "<name> <arguments>", to the file named by FAKE_FALLNOTE_LOG.
// FAKE_FALLNOTE_INIT sets what the initialiser returns (default 1).
// Built once complete and once without FlnCleanup (FAKE_FALLNOTE_NO_CLEANUP).

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Converts UTF-16 text to UTF-8 for the log, one code unit at a time. A null pointer gives an
// empty string, since the loop tests the pointer before reading.
std::string Narrow(const char16_t *text)
{
    std::string out;
    for (; text && *text; ++text) {
        const char16_t c = *text;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // Two bytes: U+00E9 becomes C3 A9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            // Three bytes: U+4E2D becomes E4 B8 AD.
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Opens, appends and closes on every call, so the lines stand in call order and are already
// written if the process dies later. Without the variable, or if the file cannot be opened, the
// call is dropped silently.
void Record(const std::string &line)
{
    const char *path = std::getenv("FAKE_FALLNOTE_LOG");
    if (!path)
        return;
    if (FILE *file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

} // namespace

extern "C" {

// Default visibility with C linkage exports the plain name, so it can be looked up at run time
// even in a build that hides symbols.
__attribute__((visibility("default"))) int FlnInitializeWithDefaultSettings()
{
    Record("InitializeWithDefaultSettings");
    return 1;
}

__attribute__((visibility("default"))) int FlnInitializeWithSilenceSettings()
{
    Record("InitializeWithSilenceSettings");
    return 1;
}

__attribute__((visibility("default"))) int FlnInitializeWithDefaultSettingsWithVersion(const char16_t *version)
{
    Record("InitializeWithDefaultSettingsWithVersion " + Narrow(version));
    // Read after the call is logged, so a simulated failure leaves its line too. Text that is not
    // a number counts as 0.
    const char *result = std::getenv("FAKE_FALLNOTE_INIT");
    return result ? std::atoi(result) : 1;
}

__attribute__((visibility("default"))) int FlnSetMonitorPath(const char16_t *path)
{
    Record("SetMonitorPath " + Narrow(path));
    return 1;
}

#ifndef FAKE_FALLNOTE_NO_CLEANUP
__attribute__((visibility("default"))) void FlnCleanup()
{
    Record("Cleanup");
}
#endif

__attribute__((visibility("default"))) int FlnMessagePrintWithOptions(const char16_t *message, int option)
{
    // The option goes last because the message may contain spaces: it is whatever follows the
    // final one.
    Record("MessagePrintWithOptions " + Narrow(message) + " " + std::to_string(option));
    return 1;
}

__attribute__((visibility("default"))) void FlnSetVendor(const char16_t *vendor)
{
    Record("SetVendor " + Narrow(vendor));
}

__attribute__((visibility("default"))) void FlnSetUserId(const char16_t *userId)
{
    Record("SetUserId " + Narrow(userId));
}

__attribute__((visibility("default"))) void FlnSetExeName(const char16_t *exeName)
{
    Record("SetExeName " + Narrow(exeName));
}

__attribute__((visibility("default"))) void FlnSetVersion(const char16_t *version)
{
    Record("SetVersion " + Narrow(version));
}

} // extern "C"
