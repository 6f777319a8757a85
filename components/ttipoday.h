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

    QString AppName() const { return m_appName; }
    void SetAppName(const QString& v) { m_appName = v; }
    QString AppRegPath() const { return m_appRegPath; }
    void SetAppRegPath(const QString& v) { m_appRegPath = v; }
    QStringList Tips() const { return m_tips; }
    void SetTips(const QStringList& v) { m_tips = v; }

private:
    QString m_appName = QStringLiteral("My Program");
    QString m_appRegPath = QStringLiteral("Software\\My Company\\My Program");
    QStringList m_tips;
};
