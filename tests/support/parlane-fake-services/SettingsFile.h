#pragma once

#include <QString>

struct ServiceConfig;

// Writes the settings file that points Parlane at the fake services
// (for PARLANE_SETTINGS): every endpoint, the keys the services accept and
// the update key, with plain http to loopback allowed for the updater.
bool WriteSettingsFile(const ServiceConfig &config, const QString &path);
