#include "profile_fields.h"

#include <QPlainTextEdit>
#include <QSpinBox>

QSpinBox* NewPortField(int value, QWidget* parent) {
    auto* field = new QSpinBox(parent);
    field->setRange(1, 65535);
    field->setValue(value);
    // Leaving the field with a value out of range puts the nearer bound in.
    field->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return field;
}

int PortFieldValue(const QSpinBox* field) {
    bool ok = false;
    const int value = field->cleanText().trimmed().toInt(&ok);
    if (!ok)
        return 1;
    return qBound(1, value, 65535);
}

QStringList MemoLines(const QPlainTextEdit* memo) {
    const QString text = memo->toPlainText();
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void SetMemoLines(QPlainTextEdit* memo, const QStringList& lines) {
    memo->setPlainText(lines.join(QLatin1Char('\n')));
}
