// SPDX-License-Identifier: MIT
// TTipODay: holds an application name, its settings path and a list of tips. Nothing in the
// program reads them or shows a tip; the main window merely carries one, configured.
#pragma once

#include <QObject>
#include <QStringList>

class TTipODay : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString AppName READ AppName WRITE SetAppName)
    Q_PROPERTY(QString AppRegPath READ AppRegPath WRITE SetAppRegPath)
    Q_PROPERTY(QStringList Tips READ Tips WRITE SetTips)

public:
    explicit TTipODay(QObject* owner = nullptr) : QObject(owner) {}

    QString AppName() const { return appName_; }
    void SetAppName(const QString& v) { appName_ = v; }
    QString AppRegPath() const { return appRegPath_; }
    void SetAppRegPath(const QString& v) { appRegPath_ = v; }
    QStringList Tips() const { return tips_; }
    void SetTips(const QStringList& v) { tips_ = v; }

private:
    QString appName_ = QStringLiteral("My Program");
    QString appRegPath_ = QStringLiteral("Software\\My Company\\My Program");
    QStringList tips_;
};
