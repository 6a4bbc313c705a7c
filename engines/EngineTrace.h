#pragma once

#include <QString>

namespace ZRASR {

// The recognizer engines' trace "log.txt" in the working folder: one writer
// for the whole process. Each new engine empties the file; every line is
// appended as UTF-8 and flushed at once. The file is readable by its owner
// only, since it holds what the user said.
class EngineTrace
{
public:
    // Empties (or creates) the file and holds it open for one more engine.
    static void Acquire();
    // One engine less; the file is closed when none is left.
    static void Release();
    // Appends the text and a line end; does nothing while the file is closed.
    static void WriteLine(const QString &line);

    static QString FileName();
};

} // namespace ZRASR
