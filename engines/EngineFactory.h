#pragma once

#include "ISREngine.h"

#include <QString>

#include <memory>

class QObject;

// A new engine for the id: "PQASR", "ZRRAW", or the "ZRASR" engine for any
// other id. The parent is passed on to the engine.
std::unique_ptr<ZRASR::ISREngine> CreateEngine(const QString &id, QObject *parent = nullptr);
