#pragma once
// Checks shared by the tests of windows with one-line boxes.

#include <QLineEdit>
#include <QString>
#include <QtTest>

namespace qorvel::test {

// Every one-line box of the window (the edit boxes of its combo boxes too)
// keeps a text longer than Qt's default limit of 32,767 characters whole.
inline void CheckBoxesKeepLongText(QWidget* window) {
    const QString longText(40000, QLatin1Char('x'));
    const QList<QLineEdit*> boxes = window->findChildren<QLineEdit*>();
    QVERIFY(!boxes.isEmpty());
    for (QLineEdit* box : boxes) {
        const QString name = box->objectName().isEmpty() && box->parentWidget()
                                 ? box->parentWidget()->objectName()
                                 : box->objectName();
        const QString before = box->text();
        const bool blocked = box->blockSignals(true);
        box->setText(longText);
        QVERIFY2(box->text().size() == longText.size(), qPrintable(name));
        box->setText(before);
        box->blockSignals(blocked);
    }
}

} // namespace qorvel::test
