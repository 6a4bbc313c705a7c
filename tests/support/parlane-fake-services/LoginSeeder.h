#pragma once

#include <QString>

struct ServiceConfig;

// Puts the configured user, with automatic login and the token the account
// service accepts, first in the login history of this environment
// (XDG_DATA_HOME, and the token key in XDG_CONFIG_HOME), the way a web
// login would. Returns the history file's path, empty on failure.
QString SeedLoginHistory(const ServiceConfig &config);
