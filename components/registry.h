// SPDX-License-Identifier: MIT
// Registry paths of the original design as QSettings: user scope, INI text;
// "Software\Company\Program\Sub" is the file "$XDG_CONFIG_HOME/Company/Program.conf" with the
// group "Sub".
#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// Opens the settings for a key path under the user's registry, inside the key's group.
std::unique_ptr<QSettings> OpenUserKey(const QString& path);

// Once: when the settings of to hold nothing and those of from something, every key of from
// is copied to to. from is left as it was, for an older version of the program.
void MoveUserKeys(const QString& from, const QString& to);
