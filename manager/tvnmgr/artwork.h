// SPDX-License-Identifier: MIT
// The program's own pictures, drawn at run time: the window icon and the wizard's picture.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

QImage TolvaneIconImage(int size);
QIcon TolvaneIcon();
QIcon WizardIcon();
QPixmap WizardPicture(int size);
