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
