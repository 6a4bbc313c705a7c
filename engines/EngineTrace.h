#pragma once

#include <QString>

namespace ZRASR {

// The recognizer engines' trace "log.txt" in the working folder: one writer
// for the whole process. Each new engine empties the file; every line is
// appended as UTF-8 and flushed at once. The file is readable by its owner
// only, since it holds what the user said, and a link or anything else but
// a plain file at its name is never opened (nothing is traced then).
//
// Bounded: when a line would take the file past engines/trace_max_bytes,
// the file moves to "log.txt.1" (replacing the one before) and a new one
// starts. Sent audio packets are traced at a summary rate: a packet's line
// is written when engines/trace_packet_summary_ms has passed since the last
// packet line (0: every packet); the packets between are counted and their
// number follows as "send audio success (N packets)" before the next line
// of any kind, the next packet line or the engine's end.
class EngineTrace
{
public:
    // Empties (or creates) the file and holds it open for one more engine.
    static void Acquire();
    // One engine less; the file is closed when none is left.
    static void Release();
    // Appends the text and a line end; does nothing while the file is closed.
    static void WriteLine(const QString &line);
    // Traces one sent packet: "send audio success" or "send audio failed".
    static void WritePacket(bool success);

    static QString FileName();
    static QString RotatedFileName();
};

} // namespace ZRASR
