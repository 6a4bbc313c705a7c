/*
 * Picks the concrete recognizer engine by comparing the id exactly, case included. An empty or
 * unknown id falls through to the last line, so the result is never null.
 */
#include "EngineFactory.h"

#include "QOfflineSREngine.h"
#include "QPqSREngine.h"
#include "QZrRawSREngine.h"
#include "QZrSREngine.h"

std::unique_ptr<ZRASR::QSREngineObject> CreateEngine(const QString &id, QObject *parent)
{
    if (id == QLatin1String("PQASR"))
        return std::make_unique<ZRASR::QPqSREngine>(parent);
    if (id == QLatin1String("ZRRAW"))
        return std::make_unique<ZRASR::QZrRawSREngine>(parent);
    if (id == QLatin1String("OFFLINE"))
        return std::make_unique<ZRASR::QOfflineSREngine>(parent);
    return std::make_unique<ZRASR::QZrSREngine>(parent);
}
