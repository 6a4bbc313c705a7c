#pragma once

#include <QString>

// Protection of the login token while it rests in the login history.
//
// The token is sealed with AES-256-GCM under a random key that lives in a
// per-user key file (mode 0600) in the user's configuration folder, apart
// from the data folder that holds the history. A sealed token reads
// "p1:" followed by Base64 of nonce, ciphertext and tag, so it holds no TAB
// and no line end. A copy of the history is useless without the key file.

// Prefix that marks a sealed token.
inline constexpr char kProtectedTokenPrefix[] = "p1:";

// Folder of the key file: $XDG_CONFIG_HOME/Vesker/Parlane/.
QString TokenKeyFolder();
QString TokenKeyFile();

// True when the text carries the sealed-token prefix.
bool IsProtectedToken(const QString &text);

// True when something has the key file's name but cannot be read as a key
// (unreadable, of the wrong size, not a file). Such a file is never
// replaced; the error is reported.
bool TokenKeyUnusable();

// Seals the token, creating the key file when none exists. False when no key
// could be read or created or the cipher failed; *sealed is left empty then.
bool ProtectToken(const QString &token, QString *sealed);

// Opens a sealed token. False when the text is not a sealed token, the key
// file is missing or the text does not decrypt and authenticate under it.
bool UnprotectToken(const QString &sealed, QString *token);
