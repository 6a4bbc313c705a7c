#pragma once

#include "QSREngineObject.h"

#include <QString>

#include <memory>

class QObject;

// A new engine for the id: "PQASR", "ZRRAW", or the "ZRASR" engine for any
// other id. The parent is passed on to the engine. The engine comes with its
// signals (an owning pointer to the interface converts from it).
std::unique_ptr<ZRASR::QSREngineObject> CreateEngine(const QString &id, QObject *parent = nullptr);
